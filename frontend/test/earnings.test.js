import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Earnings, refreshTooltip } from '../src/earnings.js';
import { fakeHost } from './fake-host.js';

const RECORD = { today_earnings: 120.4, epoch_earnings: 1_234_567.2, uptime: 90_000, uptime_today: 61 };

describe('earnings', () => {
  let model;
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    model?.stop();
    vi.useRealTimers();
  });

  it('fetches on opening and every 30 minutes, keeping the old figures when a fetch fails', async () => {
    const host = fakeHost({ Earnings: () => RECORD });
    model = new Earnings(host);
    model.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(model.state.record).toEqual(RECORD);
    expect(host.take()).toEqual(['info: Got the points: 120.4']);

    host.handlers.Earnings = () => Promise.reject('dashboard client: status 502');
    await vi.advanceTimersByTimeAsync(30 * 60 * 1000 - 1);
    expect(host.count('Earnings')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.count('Earnings')).toBe(2);
    expect(model.state.record).toEqual(RECORD);
    expect(host.take()).toEqual(['error: Get points: dashboard client: status 502']);
  });

  it.each([null, undefined, '', [RECORD]])('keeps the figures when the answer is not a record (%o)', async (answer) => {
    // A failed call whose error text is empty resolves instead of rejecting.
    const host = fakeHost({ Earnings: () => RECORD });
    model = new Earnings(host);
    await model.fetch();
    host.take();
    host.handlers.Earnings = () => answer;
    await model.fetch();
    expect(model.state.record).toEqual(RECORD);
    expect(host.take()).toEqual([`error: Get points: unexpected answer: ${JSON.stringify(answer) ?? 'undefined'}`]);
  });

  it('cools the refresh button down for 6 minutes after a manual refresh', async () => {
    const host = fakeHost({ Earnings: () => RECORD });
    model = new Earnings(host);
    model.start();
    await vi.advanceTimersByTimeAsync(0);
    host.take();
    expect(refreshTooltip(model.state)).toEqual({ icon: 'refresh', text: 'Click to refresh' });

    model.refresh();
    expect(model.state).toMatchObject({ refreshDisabled: true, refreshing: true });
    expect(refreshTooltip(model.state)).toEqual({ icon: 'clock', text: '6:00' });
    await vi.advanceTimersByTimeAsync(0);
    expect(host.take()).toEqual(['info: Manually refreshing data', 'info: Got the points: 120.4']);
    expect(host.count('Earnings')).toBe(2);

    await vi.advanceTimersByTimeAsync(1000);
    expect(model.state.refreshing).toBe(false);
    expect(refreshTooltip(model.state).text).toBe('5:59');

    // Pressed again during the cool-down: nothing happens.
    model.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.count('Earnings')).toBe(2);
    expect(host.take()).toEqual([]);

    await vi.advanceTimersByTimeAsync(6 * 60 * 1000 - 2000); // 5:59 after the press
    expect(refreshTooltip(model.state).text).toBe('0:01');
    expect(model.state.refreshDisabled).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(model.state.refreshDisabled).toBe(false);
    expect(refreshTooltip(model.state)).toEqual({ icon: 'refresh', text: 'Click to refresh' });

    model.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.count('Earnings')).toBe(3);
  });

  it('keeps no timer ticking every second while no cool-down runs', async () => {
    const host = fakeHost({ Earnings: () => RECORD });
    model = new Earnings(host);
    model.start();
    await vi.advanceTimersByTimeAsync(0);
    // Only the half-hourly fetch is left.
    expect(vi.getTimerCount()).toBe(1);

    model.refresh();
    await vi.advanceTimersByTimeAsync(1000);
    expect(refreshTooltip(model.state).text).toBe('5:59');
    await vi.advanceTimersByTimeAsync(6 * 60 * 1000 - 1000);
    expect(model.state.refreshDisabled).toBe(false);
    expect(vi.getTimerCount()).toBe(1);
  });
});
