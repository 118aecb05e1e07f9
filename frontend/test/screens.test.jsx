// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../src/ui/App.jsx';
import { fakeHost } from './fake-host.js';

function bridge(overrides = {}) {
  const node = { running: true };
  const host = fakeHost({
    IsAuthenticated: () => true,
    IsSDKRunning: () => node.running,
    StartSDK: () => true,
    StopSDK: () => {
      node.running = false;
    },
    Earnings: () => new Promise(() => {}), // no figures yet
    StatusDailyReward: () => ({ status: 'locked' }),
    ReferralLink: () => 'http://id.test/r/abc',
    IsAutoStartEnabled: () => false,
    EnableAutoStart: () => null,
    Logout: () => null,
    LogoutURL: () => '#/',
    ...overrides,
  });
  return { host, node };
}

const text = () => document.body.textContent;
const button = (label) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

describe('screens', () => {
  let root;
  beforeEach(() => {
    vi.useFakeTimers();
    window.location.hash = '';
    root = document.createElement('div');
    document.body.append(root);
  });
  afterEach(() => {
    render(null, root);
    root.remove();
    vi.useRealTimers();
  });

  it('moves a signed-in user from the sign-in screen to the home screen', async () => {
    const { host } = bridge();
    await act(() => render(<App host={host} />, root));
    expect(button('Login')).toBeTruthy();
    expect(button('Sign up')).toBeTruthy();
    await settle();
    expect(window.location.hash).toBe('#/home');
    // The DOM reports the hash change on a timer of its own (not a faked one): wait for it in real time.
    await vi.waitFor(async () => {
      await settle(200);
      expect(text()).toContain('Claim Daily Boost');
    }, { timeout: 10000 });
  });

  it('stays on the sign-in screen when not signed in, and Login opens the sign-in page', async () => {
    const { host } = bridge({ IsAuthenticated: () => false, AuthLink: () => 'http://id.test/auth' });
    await act(() => render(<App host={host} />, root));
    await settle();
    expect(window.location.hash).toBe('');
    button('Login').click();
    await settle();
    expect(host.navigated).toEqual(['http://id.test/auth']);
  });

  it('shows the home screen figures and follows DISCONNECT', async () => {
    const { host } = bridge();
    window.location.hash = '#/home';
    await act(() => render(<App host={host} />, root));
    await settle(200);
    expect(text()).toContain('Connected');
    expect(text()).toContain('Network quality:75%');
    expect(text()).toContain('Earnings:0');
    expect(text()).toContain('Uptime:N/A');
    expect(text()).toContain('Unlock in 10 min');
    expect(document.querySelector('.wifi img')).toBeTruthy();

    await act(() => button('DISCONNECT').click());
    await settle();
    expect(text()).toContain('Disconnected manually');
    expect(text()).toContain('Connect to the internet to restart earning.');
    expect(button('CONNECT')).toBeTruthy();
    expect(document.querySelector('.wifi img')).toBeNull();
    expect(host.count('StopSDK')).toBe(1);
  });

  it('closes the menu 3 seconds after the pointer leaves, and Logout signs out', async () => {
    const { host } = bridge();
    window.location.hash = '#/home';
    await act(() => render(<App host={host} />, root));
    await settle(200);
    await act(() => document.querySelector('[aria-label="Menu"]').click());
    const menu = document.querySelector('.menu');
    expect(menu.textContent).toContain('Autostart');
    await act(() => menu.dispatchEvent(new MouseEvent('mouseleave')));
    await settle(2999);
    expect(document.querySelector('.menu')).toBeTruthy();
    await settle(1);
    expect(document.querySelector('.menu')).toBeNull();

    await act(() => document.querySelector('[aria-label="Menu"]').click());
    await act(() => document.querySelector('.menu-logout').click());
    await settle();
    expect(host.lines).toContain('info: Logout clicked');
    expect(host.count('Logout')).toBe(1);
    expect(host.navigated).toEqual(['#/']);
  });

  it('leaves no timer running once the home screen closes', async () => {
    const { host } = bridge();
    window.location.hash = '#/home';
    await act(() => render(<App host={host} />, root));
    await settle(200);
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    await act(() => render(null, root));
    await settle();
    expect(vi.getTimerCount()).toBe(0);
  });
});
