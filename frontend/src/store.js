// A small observable state holder. Models keep their state here; the screens subscribe and re-render.
export class Store {
  constructor(initial) {
    this.state = { ...initial };
    this.listeners = new Set();
  }

  // Applies a partial update and tells subscribers once. Returns the previous state.
  set(patch) {
    const prev = this.state;
    this.state = { ...prev, ...patch };
    this.changed(prev);
    for (const fn of this.listeners) fn(this.state);
    return prev;
  }

  // Hook for subclasses that react to particular fields changing.
  changed(_prev) {}

  subscribe(fn) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
}

// A cancellable group of timers; stopping the group stops every timer it started, so a screen that closes
// leaves nothing running behind it.
export class Timers {
  constructor() {
    this.pending = new Set();
    this.stopped = false;
  }

  // Runs fn once after ms milliseconds. Browsers fire a timer at once when its delay does not fit in 32 bits,
  // so long waits go in steps; the returned handle stays valid for cancel across the steps.
  after(ms, fn) {
    if (this.stopped) return null;
    const handle = { id: null, interval: false };
    const arm = (left) => {
      const step = Math.min(left, MAX_DELAY);
      handle.id = setTimeout(() => {
        this.pending.delete(handle);
        if (this.stopped) return;
        if (left > step) arm(left - step);
        else fn();
      }, step);
      this.pending.add(handle);
    };
    arm(Math.max(0, ms));
    return handle;
  }

  every(ms, fn) {
    if (this.stopped) return null;
    const handle = { id: null, interval: true };
    handle.id = setInterval(() => {
      if (!this.stopped) fn();
    }, ms);
    this.pending.add(handle);
    return handle;
  }

  cancel(handle) {
    if (!handle) return;
    if (handle.interval) clearInterval(handle.id);
    else clearTimeout(handle.id);
    this.pending.delete(handle);
  }

  stop() {
    this.stopped = true;
    for (const handle of [...this.pending]) this.cancel(handle);
  }
}

const MAX_DELAY = 2 ** 31 - 1;
