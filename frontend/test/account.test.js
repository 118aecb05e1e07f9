import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Autostart, goToLink, isAuthenticated, logout, openDashboard, Referral } from '../src/account.js';
import { fakeHost } from './fake-host.js';

describe('start-at-login switch', () => {
  it('shows the stored setting', async () => {
    const host = fakeHost({ IsAutoStartEnabled: () => true });
    const a = new Autostart(host);
    await a.load();
    expect(a.state.enabled).toBe(true);
    expect(host.lines).toEqual(['info: Autostart status: true']);
  });

  it('logs a failed look-up and stays off', async () => {
    const host = fakeHost({ IsAutoStartEnabled: () => Promise.reject('reg query: exit status 1') });
    const a = new Autostart(host);
    await a.load();
    expect(a.state.enabled).toBe(false);
    expect(host.lines).toEqual(['error: Fetch autostart status: reg query: exit status 1']);
  });

  it.each([
    [false, 'EnableAutoStart', 'info: Autostart enabled', 'error: Enable autostart: denied'],
    [true, 'DisableAutoStart', 'info: Autostart disabled', 'error: Disable autostart: denied'],
  ])('flipping from %s', async (from, method, okLine, failLine) => {
    const host = fakeHost({ [method]: () => null });
    const a = new Autostart(host);
    a.set({ enabled: from });
    const done = a.toggle();
    expect(a.state.enabled).toBe(!from); // moves at once
    await done;
    expect(a.state.enabled).toBe(!from);
    expect(host.take()).toEqual([okLine]);

    host.handlers[method] = () => Promise.reject('denied');
    a.set({ enabled: from });
    await a.toggle();
    expect(a.state.enabled).toBe(from); // moved back
    expect(host.take()).toEqual([failLine]);
  });
});

describe('referral link', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('copies the link and says "Copied" for 2 seconds', async () => {
    const host = fakeHost({ ReferralLink: () => 'http://id.test/register?ref=abc' });
    const r = new Referral(host);
    await r.load();
    await r.copy();
    expect(host.clipboard).toEqual(['http://id.test/register?ref=abc']);
    expect(host.lines).toEqual(['info: Copying to clipboard: http://id.test/register?ref=abc']);
    expect(r.state.copied).toBe(true);
    await vi.advanceTimersByTimeAsync(1999);
    expect(r.state.copied).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.state.copied).toBe(false);
    r.stop();
  });

  it('keeps the link when the answer is not a text', async () => {
    const host = fakeHost({ ReferralLink: () => 'http://id.test/register?ref=abc' });
    const r = new Referral(host);
    await r.load();
    host.handlers.ReferralLink = () => null;
    await r.load();
    expect(r.state.link).toBe('http://id.test/register?ref=abc');
    expect(host.lines).toEqual(['error: Get referral link: unexpected answer: null']);
  });

  it('does not claim a failed copy succeeded', async () => {
    const host = fakeHost({ ReferralLink: () => Promise.reject('referral client: 401') });
    const r = new Referral(host);
    await r.load();
    host.clipboardError = 'clipboard busy';
    await r.copy();
    expect(host.lines).toEqual([
      'error: Get referral link: referral client: 401',
      'info: Copying to clipboard: ',
      'error: Clipboard: clipboard busy',
    ]);
    expect(r.state.copied).toBe(false);
  });
});

describe('links and sign-out', () => {
  it('opens the dashboard in the system browser', async () => {
    const host = fakeHost({ DashboardLink: () => 'http://app.test/dashboard' });
    await openDashboard(host);
    expect(host.opened).toEqual(['http://app.test/dashboard']);
  });

  it('sends the web view to the sign-in and registration pages', async () => {
    const host = fakeHost({ AuthLink: () => 'http://id.test/auth?state=1', RegisterLink: () => 'http://id.test/reg' });
    await goToLink(host, 'AuthLink');
    await goToLink(host, 'RegisterLink');
    expect(host.navigated).toEqual(['http://id.test/auth?state=1', 'http://id.test/reg']);
  });

  it('reads a failed authentication check as signed out', async () => {
    const host = fakeHost({ IsAuthenticated: () => Promise.reject(': bridge gone') });
    expect(await isAuthenticated(host)).toBe(false);
    expect(host.lines).toEqual(['error: Authentication check failed: bridge gone']);
  });

  it('clears the token before leaving for the logout page', async () => {
    const order = [];
    const host = fakeHost({
      Logout: () => order.push('Logout'),
      LogoutURL: () => {
        order.push('LogoutURL');
        return 'http://id.test/logout';
      },
    });
    const toSignIn = vi.fn();
    await logout(host, toSignIn);
    expect(order).toEqual(['Logout', 'LogoutURL']);
    expect(host.navigated).toEqual(['http://id.test/logout']);
    expect(host.lines).toEqual(['info: Logout clicked']);
    expect(toSignIn).not.toHaveBeenCalled();
  });

  it('stays signed in when clearing the token fails', async () => {
    const host = fakeHost({ Logout: () => Promise.reject('remove token: busy'), LogoutURL: () => 'x' });
    const toSignIn = vi.fn();
    await logout(host, toSignIn);
    expect(host.navigated).toEqual([]);
    expect(host.count('LogoutURL')).toBe(0);
    expect(toSignIn).not.toHaveBeenCalled();
    expect(host.lines).toContain('error: Logout: remove token: busy');
  });

  it('falls back to the sign-in screen when the logout page is unknown', async () => {
    const host = fakeHost({ Logout: () => null, LogoutURL: () => Promise.reject('no url') });
    const toSignIn = vi.fn();
    await logout(host, toSignIn);
    expect(toSignIn).toHaveBeenCalledOnce();
  });
});
