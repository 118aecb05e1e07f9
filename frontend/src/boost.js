// The daily boost card: reward status, the unlock countdown, claiming, and the boost that follows a claim.
import { Store, Timers } from './store.js';
import { durationText, errorText, isRecord, unexpectedAnswer } from './format.js';

export const MINUTE_MS = 60 * 1000;
export const UNLOCK_COUNTDOWN_MIN = 10;
// After the first fetch the status is asked three more times, at 4, 8 and 12 minutes, then once a day.
export const EARLY_STATUS_FETCHES_MS = [4, 8, 12].map((m) => m * MINUTE_MS);
export const DAILY_STATUS_MS = 24 * 60 * MINUTE_MS;

export class Boost extends Store {
  constructor(host) {
    super({
      locked: true,
      boosted: false,
      claimed: false,
      countdown: UNLOCK_COUNTDOWN_MIN,
      boostSeconds: 0,
    });
    this.host = host;
    this.timers = new Timers();
    this.countdownTimer = null;
  }

  changed(prev) {
    if (this.state.locked && !prev.locked) this.startCountdown();
  }

  start() {
    // The card starts locked, so its countdown starts with the screen.
    this.startCountdown();
    this.fetchStatus();
    for (const ms of EARLY_STATUS_FETCHES_MS) this.timers.after(ms, () => this.fetchStatus());
    this.timers.every(DAILY_STATUS_MS, () => this.fetchStatus());
  }

  stop() {
    this.timers.stop();
  }

  startCountdown() {
    this.timers.cancel(this.countdownTimer);
    this.set({ countdown: UNLOCK_COUNTDOWN_MIN });
    this.countdownTimer = this.timers.every(MINUTE_MS, () => {
      if (this.state.countdown <= 1) {
        this.timers.cancel(this.countdownTimer);
        this.countdownTimer = null;
        this.set({ countdown: 0 });
        this.fetchStatus();
      } else {
        this.set({ countdown: this.state.countdown - 1 });
      }
    });
  }

  async fetchStatus() {
    try {
      const record = await this.host.call('StatusDailyReward');
      if (!isRecord(record)) throw unexpectedAnswer(record);
      const status = record.status;
      if (status === 'locked') this.set({ locked: true, claimed: false });
      else if (status === 'claimed') this.set({ claimed: true, locked: false });
      else if (status === 'not_claimed') this.set({ locked: false, claimed: false });
      this.host.info('Reward status: ' + status);
    } catch (err) {
      this.host.error('Fetch reward status: ' + errorText(err));
    }
  }

  async claim() {
    try {
      const record = await this.host.call('ClaimDailyReward');
      if (!isRecord(record)) throw unexpectedAnswer(record);
      this.set({ boosted: Boolean(record.special_reward), claimed: true });
      const seconds = record.boost_duration_in_seconds;
      this.host.info('Got boost: ' + seconds);
      if (typeof seconds === 'number' && seconds > 0) {
        this.set({ boostSeconds: seconds });
        this.timers.after(seconds * 1000, () => {
          this.fetchStatus();
          this.set({ boosted: false });
        });
      }
      this.host.info('Reward claimed');
    } catch (err) {
      this.host.error('Claim reward: ' + errorText(err));
    }
  }
}

// The card's button for a state. Only "claim" acts on a press.
export function boostButton(s) {
  if (s.locked) {
    return {
      kind: 'locked',
      lock: true,
      text: s.countdown > 0 ? `Unlock in ${s.countdown} min` : 'Unlocking soon...',
    };
  }
  if (s.claimed && s.boosted) {
    return { kind: 'boosted', lock: false, text: 'Enjoy X1.2 for ' + durationText(s.boostSeconds) };
  }
  if (s.claimed) return { kind: 'tomorrow', lock: true, text: 'See you tomorrow' };
  return { kind: 'claim', lock: false, text: 'Claim Now' };
}
