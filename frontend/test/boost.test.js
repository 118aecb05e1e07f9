import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Boost, boostButton } from '../src/boost.js';
import { fakeHost } from './fake-host.js';

const MIN = 60 * 1000;

function setup(status = 'locked') {
  const service = { status };
  const host = fakeHost({ StatusDailyReward: () => ({ status: service.status }) });
  const boost = new Boost(host);
  return { service, host, boost, text: () => boostButton(boost.state).text };
}

describe('daily boost card', () => {
  let boost;
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    boost?.stop();
    vi.useRealTimers();
  });

  it('counts down from 10 minutes and then asks for the status, without starting over while still locked', async () => {
    const t = setup('locked');
    boost = t.boost;
    boost.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.text()).toBe('Unlock in 10 min');
    expect(t.host.take()).toEqual(['info: Reward status: locked']);

    await vi.advanceTimersByTimeAsync(9 * MIN);
    expect(t.text()).toBe('Unlock in 1 min');
    const asked = t.host.count('StatusDailyReward'); // opening, 4 and 8 minutes
    expect(asked).toBe(3);

    await vi.advanceTimersByTimeAsync(MIN);
    expect(t.text()).toBe('Unlocking soon...');
    expect(t.host.count('StatusDailyReward')).toBe(4);

    await vi.advanceTimersByTimeAsync(30 * MIN);
    expect(t.text()).toBe('Unlocking soon...');
    expect(t.host.count('StatusDailyReward')).toBe(5); // the 12-minute fetch only
  });

  it('asks at 0, 4, 8 and 12 minutes, then once a day (and once more when the first countdown ends)', async () => {
    const t = setup('not_claimed');
    boost = t.boost;
    const at = [];
    for (let m = 0; m <= 24 * 60 + 1; m++) {
      const before = t.host.count('StatusDailyReward');
      if (m === 0) boost.start();
      await vi.advanceTimersByTimeAsync(m === 0 ? 0 : MIN);
      if (t.host.count('StatusDailyReward') > before) at.push(m);
    }
    expect(at).toEqual([0, 4, 8, 10, 12, 24 * 60]);
    expect(t.text()).toBe('Claim Now');
  });

  it.each([
    ['locked', { locked: false, claimed: true }, { locked: true, claimed: false }],
    ['claimed', { locked: true, claimed: false }, { locked: false, claimed: true }],
    ['not_claimed', { locked: true, claimed: true }, { locked: false, claimed: false }],
    ['expired', { locked: false, claimed: true }, { locked: false, claimed: true }],
  ])('status %s', async (status, before, after) => {
    const t = setup(status);
    boost = t.boost;
    boost.set(before);
    await boost.fetchStatus();
    expect(boost.state).toMatchObject(after);
    expect(t.host.lines).toEqual([`info: Reward status: ${status}`]);
  });

  it('logs a failed status fetch and changes nothing', async () => {
    const t = setup();
    boost = t.boost;
    t.host.handlers.StatusDailyReward = () => Promise.reject('pointsservice client: timeout');
    await boost.fetchStatus();
    expect(t.host.lines).toEqual(['error: Fetch reward status: pointsservice client: timeout']);
    expect(boost.state.locked).toBe(true);
  });

  it('keeps the card as it is when the status or claim answer is not a record', async () => {
    const t = setup();
    boost = t.boost;
    boost.set({ locked: false, claimed: false });
    t.host.handlers.StatusDailyReward = () => null;
    await boost.fetchStatus();
    t.host.handlers.ClaimDailyReward = () => null;
    await boost.claim();
    expect(t.host.lines).toEqual([
      'error: Fetch reward status: unexpected answer: null',
      'error: Claim reward: unexpected answer: null',
    ]);
    expect(t.text()).toBe('Claim Now');
  });

  it('restarts the countdown when the card locks again', async () => {
    const t = setup('not_claimed');
    boost = t.boost;
    boost.start();
    await vi.advanceTimersByTimeAsync(3 * MIN);
    expect(t.text()).toBe('Claim Now');
    t.service.status = 'locked';
    await vi.advanceTimersByTimeAsync(MIN); // the 4-minute fetch finds it locked
    expect(t.text()).toBe('Unlock in 10 min');
    await vi.advanceTimersByTimeAsync(9 * MIN);
    expect(t.text()).toBe('Unlock in 1 min');
  });

  it('shows the boost after a claim and ends it after its duration', async () => {
    const t = setup('not_claimed');
    boost = t.boost;
    boost.start();
    await vi.advanceTimersByTimeAsync(0);
    t.host.take();
    t.host.handlers.ClaimDailyReward = () => ({ special_reward: true, boost_duration_in_seconds: 7200 });
    t.service.status = 'claimed';

    await boost.claim();
    expect(t.text()).toBe('Enjoy X1.2 for 2 hrs');
    expect(t.host.take()).toEqual(['info: Got boost: 7200', 'info: Reward claimed']);

    await vi.advanceTimersByTimeAsync(7200 * 1000 - 1);
    expect(t.text()).toBe('Enjoy X1.2 for 2 hrs');
    const asked = t.host.count('StatusDailyReward');
    await vi.advanceTimersByTimeAsync(1);
    expect(t.host.count('StatusDailyReward')).toBe(asked + 1);
    expect(t.text()).toBe('See you tomorrow');
  });

  it('keeps a boost longer than a timer can hold until its end', async () => {
    const t = setup('claimed');
    boost = t.boost;
    const days30 = 30 * 24 * 3600;
    t.host.handlers.ClaimDailyReward = () => ({ special_reward: true, boost_duration_in_seconds: days30 });
    boost.set({ locked: false });
    await boost.claim();
    await vi.advanceTimersByTimeAsync(25 * 24 * 3600 * 1000);
    expect(boost.state.boosted).toBe(true);
    await vi.advanceTimersByTimeAsync(5 * 24 * 3600 * 1000);
    expect(boost.state.boosted).toBe(false);
  });

  it.each([
    ['no special reward', { special_reward: false }, 'See you tomorrow'],
    ['special reward', { special_reward: true }, 'Enjoy X1.2 for 0 min'],
  ])('a claim answer without a duration: %s', async (_, answer, text) => {
    const t = setup('claimed');
    boost = t.boost;
    boost.set({ locked: false });
    t.host.handlers.ClaimDailyReward = () => answer;
    await boost.claim();
    expect(t.host.lines).toEqual(['info: Got boost: undefined', 'info: Reward claimed']);
    await vi.advanceTimersByTimeAsync(48 * 3600 * 1000);
    expect(t.text()).toBe(text);
  });

  it('logs a failed claim and stays claimable', async () => {
    const t = setup();
    boost = t.boost;
    boost.set({ locked: false });
    t.host.handlers.ClaimDailyReward = () => Promise.reject('pointsservice client: already claimed');
    await boost.claim();
    expect(t.host.lines).toEqual(['error: Claim reward: pointsservice client: already claimed']);
    expect(t.text()).toBe('Claim Now');
  });
});

describe('boostButton', () => {
  it.each([
    [{ locked: true, countdown: 7 }, 'locked', 'Unlock in 7 min'],
    [{ locked: true, countdown: 0 }, 'locked', 'Unlocking soon...'],
    [{ locked: false, claimed: true, boosted: true, boostSeconds: 90061 }, 'boosted', 'Enjoy X1.2 for 1 day, 1 hr, 1 min'],
    [{ locked: false, claimed: true, boosted: false }, 'tomorrow', 'See you tomorrow'],
    [{ locked: false, claimed: false, boosted: false }, 'claim', 'Claim Now'],
  ])('%o', (state, kind, text) => {
    expect(boostButton(state)).toMatchObject({ kind, text });
  });
});
