// Text formatting shared by the home screen: durations, point totals and the refresh cool-down.

const DAY = 86400;
const HOUR = 3600;
const MINUTE = 60;

// "1 day, 1 hr, 1 min" style text for a number of seconds. Seconds below a minute are dropped, so anything
// shorter than a minute reads "0 min".
export function durationText(seconds) {
  let rest = Math.max(0, Math.floor(Number(seconds) || 0));
  const days = Math.floor(rest / DAY);
  rest -= days * DAY;
  const hours = Math.floor(rest / HOUR);
  rest -= hours * HOUR;
  const minutes = Math.floor(rest / MINUTE);
  const parts = [];
  for (const [n, unit] of [
    [days, 'day'],
    [hours, 'hr'],
    [minutes, 'min'],
  ]) {
    if (n > 0) parts.push(`${n} ${unit}${n > 1 ? 's' : ''}`);
  }
  return parts.length ? parts.join(', ') : '0 min';
}

// A whole number with "," between groups of three digits. Written by hand rather than with toLocaleString so the
// text does not depend on the locale of the web view.
export function groupThousands(value) {
  const n = Math.round(Number(value) || 0);
  const sign = n < 0 ? '-' : '';
  const digits = String(Math.abs(n));
  return sign + digits.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// The earnings figure: today's and the epoch's points together; a missing value counts as 0.
export function earningsText(record) {
  return groupThousands(num(record?.epoch_earnings) + num(record?.today_earnings));
}

// The uptime figure, or "N/A" while the service reports no uptime at all.
export function uptimeText(record) {
  const total = num(record?.uptime) + num(record?.uptime_today);
  return total !== 0 ? durationText(total) : 'N/A';
}

// Remaining cool-down as minutes ":" two-digit seconds, the seconds rounded up (359.2 s left reads "6:00").
export function cooldownText(remainingMs) {
  const total = Math.max(0, Math.ceil(remainingMs / 1000));
  const minutes = Math.floor(total / 60);
  const seconds = total % 60;
  return `${minutes}:${String(seconds).padStart(2, '0')}`;
}

// The text of a failed host call. The bridge rejects with the error's text; a timed-out call or a missing
// bridge rejects with an Error object instead.
export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

// Whether a host answer is a record (a JSON object). A failed service call whose error text is empty (an empty
// answer from a proxy, for example) resolves with null instead of rejecting, so every answer is checked before it
// replaces what the screen shows.
export function isRecord(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The failure for an answer of the wrong kind, logged like a rejected call.
export function unexpectedAnswer(value) {
  return new Error('unexpected answer: ' + (JSON.stringify(value) ?? String(value)));
}
