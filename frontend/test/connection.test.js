import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Connection, connectionView } from '../src/connection.js';
import { deferred, fakeHost } from './fake-host.js';

// A node whose running state the test flips; StartSDK does not start it by itself unless asked to.
function setup({ running = true, startStarts = false } = {}) {
  const node = { running };
  const host = fakeHost({
    IsSDKRunning: () => node.running,
    StartSDK: () => {
      if (startStarts) node.running = true;
      return node.running;
    },
    StopSDK: () => {
      node.running = false;
      return null;
    },
  });
  const conn = new Connection(host);
  return { node, host, conn, view: () => connectionView(conn.state) };
}

describe('connection supervision', () => {
  let conn;
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    conn?.stop();
    vi.useRealTimers();
  });

  it('shows a running node as connected on opening and then only watches it', async () => {
    const t = setup({ running: true });
    conn = t.conn;
    conn.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(t.view().pill).toEqual({ text: 'Connected', color: '#0FC257' });
    expect(t.view().button.text).toBe('DISCONNECT');
    expect(t.host.take()).toEqual([
      'info: STATE CHANGED - connected: true, isReconnecting: false',
      'info: SDK running: true, Manual flag: false',
      'info: Disconnect reason: null, Connected state: true',
    ]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.host.take()).toEqual([
      'info: SDK running: true, Manual flag: false',
      'info: Disconnect reason: null, Connected state: true',
    ]);
    expect(t.host.count('StartSDK')).toBe(0);
  });

  it('reconnects a node that stopped by itself and turns green only after the 40 s re-check', async () => {
    const t = setup({ running: true });
    conn = t.conn;
    conn.start();
    await vi.advanceTimersByTimeAsync(100);
    t.host.take();

    t.node.running = false;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.view().pill).toEqual({ text: 'Reconnecting', color: '#FFA500' });
    expect(t.view().button).toMatchObject({ text: 'RECONNECTING...', disabled: true });
    expect(t.view().lostLine).toBe('Connection lost. Attempting to reconnect...');
    expect(t.host.take()).toEqual([
      'info: SDK running: false, Manual flag: false',
      'info: Disconnect reason: null, Connected state: true',
      'info: SDK not running, attempting reconnection...',
      'info: Setting reconnecting state to true',
      'info: Attempting SDK reconnection...',
      'info: SDK reconnection initiated - not waiting for result',
      'info: STATE CHANGED - connected: false, isReconnecting: true',
    ]);
    expect(t.host.count('StartSDK')).toBe(1);
    expect(conn.state.lastAttempt).toBe(Date.now());

    // The node is back long before the re-check, but nothing looks until then.
    t.node.running = true;
    await vi.advanceTimersByTimeAsync(39_000);
    expect(t.view().pill.text).toBe('Reconnecting');
    expect(t.host.take()).toEqual([]);

    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.view().pill.text).toBe('Connected');
    expect(conn.state.reason).toBe(null);
    expect(t.host.take()).toEqual([
      'info: Reconnection successful after wait',
      'info: STATE CHANGED - connected: true, isReconnecting: false',
    ]);
    // The health check starts over 100 ms later.
    await vi.advanceTimersByTimeAsync(100);
    expect(t.host.take()).toEqual([
      'info: SDK running: true, Manual flag: false',
      'info: Disconnect reason: null, Connected state: true',
    ]);
    expect(t.host.count('StartSDK')).toBe(1);
  });

  it('tries again after a failed re-check', async () => {
    const t = setup({ running: false });
    conn = t.conn;
    t.host.handlers.StartSDK = () => Promise.reject('sdk start: library missing');
    conn.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(t.host.lines).toContain('error: StartSDK error (ignored): sdk start: library missing');
    expect(t.host.count('StartSDK')).toBe(1);
    t.host.take();

    await vi.advanceTimersByTimeAsync(40_000);
    expect(t.host.take()).toEqual([
      'info: Still disconnected after wait, will retry later',
      'info: STATE CHANGED - connected: false, isReconnecting: false',
    ]);
    expect(t.view()).toMatchObject({
      pill: { text: 'Disconnected', color: '#95A0C9' },
      reasonLine: 'Disconnected due to a connection issue',
      button: { text: 'CONNECT', disabled: false },
    });
    await vi.advanceTimersByTimeAsync(100);
    expect(t.host.count('StartSDK')).toBe(2);
  });

  // The home screen's first question may be answered before the node has started (it starts on a task of its
  // own), or not at all; the health check 100 ms later then finds it running.
  it.each([
    ['the node starts between the first question and the health check', () => false],
    [
      'the first question fails',
      () => {
        throw 'bridge busy';
      },
    ],
  ])('shows the node connected when %s, and never claims a lost connection after that', async (_, firstAnswer) => {
    const t = setup({ running: true });
    conn = t.conn;
    let first = true;
    t.host.handlers.IsSDKRunning = () => {
      if (first) {
        first = false;
        return firstAnswer();
      }
      return t.node.running;
    };
    conn.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(t.view()).toMatchObject({
      pill: { text: 'Connected', color: '#0FC257' },
      reasonLine: null,
      lostLine: null,
      button: { text: 'DISCONNECT' },
    });
    expect(t.host.take().slice(-4)).toEqual([
      'info: SDK running: true, Manual flag: false',
      'info: Disconnect reason: error, Connected state: false',
      'info: SDK found running - connection state updated',
      'info: STATE CHANGED - connected: true, isReconnecting: false',
    ]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.view().pill.text).toBe('Connected');
    expect(t.host.count('StartSDK')).toBe(0);
    expect(t.host.lines.filter((l) => !l.startsWith('info: SDK running: true') && !l.startsWith('info: Disconnect reason: null'))).toEqual([]);
  });

  it('keeps a reconnection whose start succeeded until the re-check, since a started node may give up again', async () => {
    const t = setup({ running: true, startStarts: true });
    conn = t.conn;
    conn.start();
    await vi.advanceTimersByTimeAsync(100);
    t.host.take();

    t.node.running = false;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.host.count('StartSDK')).toBe(1);
    expect(t.node.running).toBe(true);
    await vi.advanceTimersByTimeAsync(39_000);
    expect(t.view()).toMatchObject({
      pill: { text: 'Reconnecting' },
      lostLine: 'Connection lost. Attempting to reconnect...',
    });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.view()).toMatchObject({ pill: { text: 'Connected' }, lostLine: null });
    expect(t.host.lines).toContain('info: Reconnection successful after wait');
  });

  it('stays down after DISCONNECT until CONNECT', async () => {
    const t = setup({ running: true });
    conn = t.conn;
    conn.start();
    await vi.advanceTimersByTimeAsync(100);
    t.host.take();

    await conn.disconnect();
    expect(t.host.count('StopSDK')).toBe(1);
    expect(t.view()).toMatchObject({
      pill: { text: 'Disconnected' },
      reasonLine: 'Disconnected manually',
      button: { text: 'CONNECT' },
      lostLine: null,
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.host.take()).toEqual([
      'info: Manual disconnect flag set - no auto-reconnect will occur',
      'info: STATE CHANGED - connected: false, isReconnecting: false',
      'info: Manual disconnection initiated',
    ]);

    await vi.advanceTimersByTimeAsync(120_000);
    expect(t.host.count('StartSDK')).toBe(0);
    const lines = t.host.take();
    expect(lines.length).toBeGreaterThanOrEqual(11);
    expect(new Set(lines)).toEqual(new Set(['info: Skipping health check - manual disconnect active']));

    // CONNECT: the node takes a while to come up; the poll keeps asking every 10 s.
    conn.connect();
    expect(t.host.count('StartSDK')).toBe(1);
    expect(t.view().button).toMatchObject({ text: 'RECONNECTING...', disabled: true });
    expect(t.view().reasonLine).toBe(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.host.take()).toEqual([
      'info: Manual connection initiated - setting reconnecting state',
      'info: Manual connection initiated',
      'info: STATE CHANGED - connected: false, isReconnecting: true',
      'info: Manual connection attempt failed, retrying in 10 seconds...',
    ]);
    t.node.running = true;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.view().pill.text).toBe('Connected');
    const after = t.host.take();
    expect(after).toContain('info: Manual connection successful');
    expect(after).toContain('info: STATE CHANGED - connected: true, isReconnecting: false');
    // The poll ended: no more questions from it, and the health check runs normally again.
    const asked = t.host.count('IsSDKRunning');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.host.count('IsSDKRunning')).toBe(asked + 1);
    expect(t.host.take()).toEqual([
      'info: SDK running: true, Manual flag: false',
      'info: Disconnect reason: null, Connected state: true',
    ]);
  });

  it('keeps polling after a failed status question during CONNECT', async () => {
    const t = setup({ running: false });
    conn = t.conn;
    t.host.handlers.IsSDKRunning = () => Promise.reject('no answer');
    conn.connect();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.host.lines).toContain('error: Failed to check SDK status during manual connect: no answer');
    t.host.handlers.IsSDKRunning = () => true;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.view().pill.text).toBe('Connected');
  });

  it('reports a failed stop', async () => {
    const t = setup({ running: true });
    conn = t.conn;
    t.host.handlers.StopSDK = () => Promise.reject('stop: not running');
    await conn.disconnect();
    expect(t.host.lines).toContain('error: Manual disconnection failed: stop: not running');
    expect(conn.state.manual).toBe(true);
  });

  it('lets a DISCONNECT made while the health check waits for its answer win', async () => {
    const t = setup({ running: true });
    conn = t.conn;
    conn.start();
    await vi.advanceTimersByTimeAsync(100);
    t.host.take();

    const answer = deferred();
    t.host.handlers.IsSDKRunning = () => answer.promise;
    await vi.advanceTimersByTimeAsync(10_000); // the health check is now waiting
    await conn.disconnect();
    answer.resolve(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.host.count('StartSDK')).toBe(0);
    expect(conn.state).toMatchObject({ reason: 'manual', reconnecting: false });
    expect(t.host.lines).not.toContain('info: SDK not running, attempting reconnection...');
  });

  it('keeps checking after a failed health check question', async () => {
    const t = setup({ running: true });
    conn = t.conn;
    t.host.handlers.IsSDKRunning = () => Promise.reject('bridge gone');
    conn.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(t.host.lines).toContain('error: Health check failed: bridge gone');
    expect(t.host.count('StartSDK')).toBe(0);
    t.host.handlers.IsSDKRunning = () => false;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.host.count('StartSDK')).toBe(1);
  });

  it('skips a reconnection while manually disconnected', () => {
    const t = setup();
    conn = t.conn;
    conn.set({ manual: true });
    conn.reconnect();
    expect(t.host.lines).toEqual(['info: Skipping reconnection - manual disconnect in progress']);
    expect(t.host.count('StartSDK')).toBe(0);
  });

  it('stops every timer when the screen closes', async () => {
    const t = setup({ running: false });
    conn = t.conn;
    conn.start();
    conn.connect();
    await vi.advanceTimersByTimeAsync(100);
    conn.stop();
    const asked = t.host.calls.length;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(t.host.calls.length).toBe(asked);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('connectionView', () => {
  it.each([
    ['connected', { connected: true, reason: null, manual: false, reconnecting: false }, 'Connected', null, 'DISCONNECT', null],
    ['reconnecting', { connected: false, reason: 'error', manual: false, reconnecting: true }, 'Reconnecting', 'Disconnected due to a connection issue', 'RECONNECTING...', 'Connection lost. Attempting to reconnect...'],
    ['fresh page', { connected: false, reason: null, manual: false, reconnecting: false }, 'Disconnected', null, 'CONNECT', null],
    ['manual', { connected: false, reason: 'manual', manual: true, reconnecting: false }, 'Disconnected', 'Disconnected manually', 'CONNECT', null],
    ['lost', { connected: false, reason: 'error', manual: false, reconnecting: false }, 'Disconnected', 'Disconnected due to a connection issue', 'CONNECT', 'Connection lost. Attempting to reconnect...'],
  ])('%s', (_, state, pill, reasonLine, button, lostLine) => {
    const v = connectionView(state);
    expect([v.pill.text, v.reasonLine, v.button.text, v.lostLine]).toEqual([pill, reasonLine, button, lostLine]);
  });
});
