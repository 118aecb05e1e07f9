// Earnings and uptime figures of the home screen, their half-hourly refresh, and the manual refresh button
// with its cool-down.
import { Store, Timers } from './store.js';
import { cooldownText, errorText, isRecord, unexpectedAnswer } from './format.js';

export const EARNINGS_INTERVAL_MS = 30 * 60 * 1000;
export const COOLDOWN_MS = 6 * 60 * 1000;
export const COOLDOWN_TICK_MS = 1000;
export const SPIN_MS = 1000;

export class Earnings extends Store {
  constructor(host) {
    super({
      record: null,
      refreshing: false, // the refresh symbol spins
      lastManualRefresh: null,
      refreshDisabled: false,
      cooldown: null, // remaining "m:ss" while cooling down, null otherwise
    });
    this.host = host;
    this.timers = new Timers();
    this.cooldownTimer = null;
  }

  start() {
    this.fetch();
    this.timers.every(EARNINGS_INTERVAL_MS, () => this.fetch());
  }

  stop() {
    this.timers.stop();
  }

  async fetch() {
    try {
      const record = await this.host.call('Earnings');
      if (!isRecord(record)) throw unexpectedAnswer(record);
      this.set({ record });
      this.host.info('Got the points: ' + record.today_earnings);
    } catch (err) {
      this.host.error('Get points: ' + errorText(err));
    }
  }

  refresh() {
    if (this.state.refreshDisabled) return;
    this.set({ lastManualRefresh: Date.now(), refreshing: true });
    // Apply the cool-down now rather than at the next tick, so a quick second click is already ignored.
    this.tick();
    // The cool-down is counted once a second while it lasts; a home screen left alone has no timer waking it every
    // second.
    this.cooldownTimer = this.timers.every(COOLDOWN_TICK_MS, () => this.tick());
    this.timers.after(SPIN_MS, () => this.set({ refreshing: false }));
    this.host.info('Manually refreshing data');
    this.fetch();
  }

  tick() {
    const last = this.state.lastManualRefresh;
    const elapsed = last == null ? Infinity : Date.now() - last;
    if (elapsed < COOLDOWN_MS) {
      this.set({ refreshDisabled: true, cooldown: cooldownText(COOLDOWN_MS - elapsed) });
    } else {
      if (this.state.refreshDisabled || this.state.cooldown !== null) {
        this.set({ refreshDisabled: false, cooldown: null });
      }
      this.timers.cancel(this.cooldownTimer);
      this.cooldownTimer = null;
    }
  }
}

// The tooltip of the refresh button: a clock and the time left while cooling down.
export function refreshTooltip(s) {
  return s.cooldown !== null ? { icon: 'clock', text: s.cooldown } : { icon: 'refresh', text: 'Click to refresh' };
}
