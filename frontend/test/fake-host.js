// A recording stand-in for the desktop program: answers bound calls from a table of handlers (which tests may
// change at any time), and keeps every log line, opened address, clipboard text and navigation.
export function fakeHost(handlers = {}) {
  const host = {
    handlers,
    lines: [],
    calls: [],
    opened: [],
    clipboard: [],
    navigated: [],
    clipboardError: null,
    call(method, ...args) {
      host.calls.push(method);
      const handler = host.handlers[method];
      if (!handler) return Promise.reject(`no handler for ${method}`);
      try {
        return Promise.resolve(handler(...args));
      } catch (err) {
        return Promise.reject(err);
      }
    },
    info(text) {
      host.lines.push('info: ' + text);
    },
    error(text) {
      host.lines.push('error: ' + text);
    },
    openURL(url) {
      host.opened.push(url);
    },
    setClipboard(text) {
      if (host.clipboardError) return Promise.reject(host.clipboardError);
      host.clipboard.push(text);
      return Promise.resolve(true);
    },
    navigate(url) {
      host.navigated.push(url);
    },
    count(method) {
      return host.calls.filter((m) => m === method).length;
    },
    // Log lines written since the last take.
    take() {
      return host.lines.splice(0);
    },
  };
  return host;
}

// A promise with its settle functions, for answers that arrive when the test says so.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
