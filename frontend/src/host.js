// The page's only way to the desktop program: the bound object under window.go and the runtime object
// window.runtime, both put in place by the shell's runtime script before this page's script runs.
//
// Every model takes a host object of this shape, so tests can hand in a recording fake.

function boundObject() {
  return globalThis.window?.go?.jsbridge?.jsbridge;
}

function runtime() {
  return globalThis.window?.runtime;
}

// Calls a bound method; always answers with a promise, also when the bridge is missing (for example when the
// page is opened outside the program), so callers handle one kind of failure.
export function callHost(method, ...args) {
  const fn = boundObject()?.[method];
  if (typeof fn !== 'function') {
    return Promise.reject(new Error(`method ${method} is not available`));
  }
  try {
    return Promise.resolve(fn(...args));
  } catch (err) {
    return Promise.reject(err);
  }
}

function runtimeCall(name, ...args) {
  const fn = runtime()?.[name];
  if (typeof fn !== 'function') return undefined;
  return fn(...args);
}

export const windowHost = {
  call: callHost,
  info(text) {
    if (typeof runtime()?.LogPrint === 'function') runtime().LogPrint(text);
    else console.log(text);
  },
  error(text) {
    if (typeof runtime()?.LogError === 'function') runtime().LogError(text);
    else console.error(text);
  },
  openURL(url) {
    runtimeCall('BrowserOpenURL', url);
  },
  // The runtime answers the clipboard write with a promise.
  setClipboard(text) {
    const fn = runtime()?.ClipboardSetText;
    if (typeof fn !== 'function') return Promise.reject(new Error('clipboard is not available'));
    try {
      return Promise.resolve(fn(text));
    } catch (err) {
      return Promise.reject(err);
    }
  },
  navigate(url) {
    globalThis.window.location.href = url;
  },
};
