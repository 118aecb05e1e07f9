// Connection supervision of the home screen: whether the node runs, why it stopped, and the automatic and
// manual ways of bringing it back. The page learns everything by polling IsSDKRunning.
import { Store, Timers } from './store.js';
import { errorText } from './format.js';

export const HEALTH_CHECK_DELAY_MS = 100;
export const HEALTH_CHECK_INTERVAL_MS = 10_000;
export const RECONNECT_RECHECK_MS = 40_000;
export const CONNECT_POLL_MS = 10_000;

export const REASON_MANUAL = 'manual';
export const REASON_ERROR = 'error';

export class Connection extends Store {
  constructor(host) {
    super({
      connected: false,
      reason: null, // null, REASON_MANUAL or REASON_ERROR
      manual: false,
      reconnecting: false,
      lastAttempt: null,
    });
    this.host = host;
    this.timers = new Timers();
    this.logged = { connected: false, reconnecting: false };
    this.logPending = false;
    this.pollGeneration = 0;
    this.pollTimer = null;
  }

  // Several updates made in one go are reported as one change, with the values they end on.
  changed() {
    if (this.logPending) return;
    this.logPending = true;
    queueMicrotask(() => {
      this.logPending = false;
      const { connected, reconnecting } = this.state;
      if (connected === this.logged.connected && reconnecting === this.logged.reconnecting) return;
      this.logged = { connected, reconnecting };
      this.host.info(`STATE CHANGED - connected: ${connected}, isReconnecting: ${reconnecting}`);
    });
  }

  // Called when the home screen opens.
  start() {
    this.update();
    this.timers.after(HEALTH_CHECK_DELAY_MS, () => this.healthCheck());
  }

  // Called when the home screen closes: nothing runs on after it.
  stop() {
    this.timers.stop();
    this.pollGeneration++;
  }

  get stopped() {
    return this.timers.stopped;
  }

  async update() {
    try {
      const running = Boolean(await this.host.call('IsSDKRunning'));
      const patch = { connected: running };
      if (running) patch.reason = null;
      else if (!this.state.manual) patch.reason = REASON_ERROR;
      this.set(patch);
    } catch (err) {
      this.set(this.state.manual ? { connected: false } : { connected: false, reason: REASON_ERROR });
      this.host.error('Failed to update connected state: ' + errorText(err));
    }
  }

  async healthCheck() {
    if (this.stopped) return;
    if (this.state.manual) {
      this.host.info('Skipping health check - manual disconnect active');
      this.timers.after(HEALTH_CHECK_INTERVAL_MS, () => this.healthCheck());
      return;
    }
    let running;
    try {
      running = Boolean(await this.host.call('IsSDKRunning'));
    } catch (err) {
      // A failed question is no answer: keep watching rather than start a reconnection on a guess.
      if (this.stopped) return;
      this.host.error('Health check failed: ' + errorText(err));
      this.timers.after(HEALTH_CHECK_INTERVAL_MS, () => this.healthCheck());
      return;
    }
    if (this.stopped) return;
    const s = this.state;
    this.host.info(`SDK running: ${running}, Manual flag: ${s.manual}`);
    this.host.info(`Disconnect reason: ${s.reason}, Connected state: ${s.connected}`);
    // The user may have pressed "DISCONNECT" while the answer was on its way; that wins.
    if (!running && !s.reconnecting && !s.manual) {
      this.host.info('SDK not running, attempting reconnection...');
      this.set({ connected: false });
      this.reconnect();
      this.set({ reason: REASON_ERROR });
      // A successful StartSDK does not end the reconnection early: the node starts without reaching the network
      // and gives up only after several failed heartbeats, so only a node that still runs at the re-check shows
      // that the connection is back.
      this.timers.after(RECONNECT_RECHECK_MS, () => this.recheckAfterReconnect());
      return;
    }
    // A running node while the screen reports a lost connection and nothing is being done about it: the screen's
    // last answer is out of date. This happens on the first check when the node was started just after the
    // screen's first question (at start-up the node starts on a task of its own), or when the node came up after
    // a re-check had given up on it. Showing "Connection lost" for a node that runs would be false, so the screen
    // follows the node. A reconnection under way or a "CONNECT" poll sets the state itself.
    if (running && !s.connected && !s.reconnecting && !s.manual) {
      this.set({ connected: true, reason: null });
      this.host.info('SDK found running - connection state updated');
    }
    this.timers.after(HEALTH_CHECK_INTERVAL_MS, () => this.healthCheck());
  }

  async recheckAfterReconnect() {
    let running = false;
    try {
      running = Boolean(await this.host.call('IsSDKRunning'));
    } catch {
      running = false;
    }
    if (this.stopped) return;
    if (running) {
      this.set({ reconnecting: false, connected: true, reason: null });
      this.host.info('Reconnection successful after wait');
    } else {
      this.set({ reconnecting: false });
      this.host.info('Still disconnected after wait, will retry later');
    }
    this.timers.after(HEALTH_CHECK_DELAY_MS, () => this.healthCheck());
  }

  reconnect() {
    if (this.state.manual) {
      this.host.info('Skipping reconnection - manual disconnect in progress');
      return;
    }
    this.host.info('Setting reconnecting state to true');
    this.set({ reconnecting: true, lastAttempt: Date.now() });
    this.host.info('Attempting SDK reconnection...');
    this.startNodeIgnoringResult();
    this.host.info('SDK reconnection initiated - not waiting for result');
  }

  startNodeIgnoringResult() {
    this.host
      .call('StartSDK')
      .catch((err) => this.host.error('StartSDK error (ignored): ' + errorText(err)));
  }

  // "CONNECT": start the node and poll until it runs.
  connect() {
    this.cancelPoll();
    this.set({ manual: false, reason: null, reconnecting: true });
    this.host.info('Manual connection initiated - setting reconnecting state');
    this.startNodeIgnoringResult();
    this.host.info('Manual connection initiated');
    this.poll(this.pollGeneration);
  }

  cancelPoll() {
    this.pollGeneration++;
    this.timers.cancel(this.pollTimer);
    this.pollTimer = null;
  }

  async poll(generation) {
    try {
      const running = Boolean(await this.host.call('IsSDKRunning'));
      if (generation !== this.pollGeneration) return;
      if (running) {
        this.set({ connected: true, reason: null, reconnecting: false });
        this.host.info('Manual connection successful');
        return;
      }
      this.host.info('Manual connection attempt failed, retrying in 10 seconds...');
    } catch (err) {
      if (generation !== this.pollGeneration) return;
      this.host.error('Failed to check SDK status during manual connect: ' + errorText(err));
    }
    this.pollTimer = this.timers.after(CONNECT_POLL_MS, () => this.poll(generation));
  }

  // "DISCONNECT": stop the node and keep every automatic reconnection away until "CONNECT".
  async disconnect() {
    this.cancelPoll();
    this.set({ manual: true, reason: REASON_MANUAL, connected: false, reconnecting: false });
    this.host.info('Manual disconnect flag set - no auto-reconnect will occur');
    try {
      await this.host.call('StopSDK');
      this.host.info('Manual disconnection initiated');
    } catch (err) {
      this.host.error('Manual disconnection failed: ' + errorText(err));
    }
  }
}

export const PILL_CONNECTED = '#0FC257';
export const PILL_RECONNECTING = '#FFA500';
export const PILL_IDLE = '#95A0C9';

// What the screen shows for a connection state.
export function connectionView(s) {
  const pill = s.connected
    ? { text: 'Connected', color: PILL_CONNECTED }
    : s.reconnecting
      ? { text: 'Reconnecting', color: PILL_RECONNECTING }
      : { text: 'Disconnected', color: PILL_IDLE };
  let reasonLine = null;
  if (!s.connected && s.reason) {
    reasonLine = s.reason === REASON_MANUAL ? 'Disconnected manually' : 'Disconnected due to a connection issue';
  }
  const button = s.connected
    ? { text: 'DISCONNECT', action: 'disconnect', disabled: false }
    : s.reconnecting
      ? { text: 'RECONNECTING...', action: null, disabled: true }
      : { text: 'CONNECT', action: 'connect', disabled: false };
  const lostLine = s.reason === REASON_ERROR && !s.manual ? 'Connection lost. Attempting to reconnect...' : null;
  return { pill, reasonLine, button, lostLine };
}
