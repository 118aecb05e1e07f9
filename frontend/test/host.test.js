import { afterEach, describe, expect, it, vi } from 'vitest';
import { callHost, windowHost } from '../src/host.js';
import { routeOf } from '../src/router.js';

describe('window host', () => {
  afterEach(() => {
    delete globalThis.window;
  });

  it('calls the bound object and answers with its promise', async () => {
    const StartSDK = vi.fn(() => Promise.resolve(true));
    globalThis.window = { go: { jsbridge: { jsbridge: { StartSDK } } } };
    await expect(callHost('StartSDK')).resolves.toBe(true);
    globalThis.window.go.jsbridge.jsbridge.Earnings = () => Promise.reject('dashboard client: 500');
    await expect(callHost('Earnings')).rejects.toBe('dashboard client: 500');
  });

  it('rejects instead of throwing when the bridge is missing or throws', async () => {
    globalThis.window = {};
    await expect(callHost('IsAuthenticated')).rejects.toThrow('method IsAuthenticated is not available');
    globalThis.window = {
      go: {
        jsbridge: {
          jsbridge: {
            Earnings: () => {
              throw new Error('boom');
            },
          },
        },
      },
    };
    await expect(callHost('Earnings')).rejects.toThrow('boom');
  });

  it('writes log lines, opens addresses and copies through the runtime', async () => {
    const sent = [];
    globalThis.window = {
      runtime: {
        LogPrint: (t) => sent.push(['LogPrint', t]),
        LogError: (t) => sent.push(['LogError', t]),
        BrowserOpenURL: (u) => sent.push(['BrowserOpenURL', u]),
        ClipboardSetText: (t) => {
          sent.push(['ClipboardSetText', t]);
          return Promise.resolve(true);
        },
      },
    };
    windowHost.info('Reward claimed');
    windowHost.error('Get points: x');
    windowHost.openURL('http://app.test/');
    await windowHost.setClipboard('link');
    expect(sent).toEqual([
      ['LogPrint', 'Reward claimed'],
      ['LogError', 'Get points: x'],
      ['BrowserOpenURL', 'http://app.test/'],
      ['ClipboardSetText', 'link'],
    ]);
  });
});

describe('routeOf', () => {
  it.each([
    ['', '/'],
    ['#', '/'],
    ['#/', '/'],
    ['#/home', '/home'],
    ['#/home?x=1', '/home'],
    ['#/elsewhere', '/'],
  ])('%j is %s', (hash, route) => {
    expect(routeOf(hash)).toBe(route);
  });
});
