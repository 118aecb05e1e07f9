import { describe, expect, it } from 'vitest';
import { cooldownText, durationText, earningsText, errorText, groupThousands, uptimeText } from '../src/format.js';

describe('durationText', () => {
  it.each([
    [0, '0 min'],
    [59, '0 min'],
    [60, '1 min'],
    [119, '1 min'],
    [120, '2 mins'],
    [3600, '1 hr'],
    [7260, '2 hrs, 1 min'],
    [86400, '1 day'],
    [86400 + 60, '1 day, 1 min'],
    [90061, '1 day, 1 hr, 1 min'],
    [2 * 86400 + 3 * 3600 + 5 * 60 + 59, '2 days, 3 hrs, 5 mins'],
    [-5, '0 min'],
  ])('%d s reads %s', (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });
});

describe('groupThousands', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1,000'],
    [999.5, '1,000'],
    [1234567.4, '1,234,567'],
    [1234567.5, '1,234,568'],
    [-1234, '-1,234'],
    [NaN, '0'],
  ])('%d reads %s', (value, text) => {
    expect(groupThousands(value)).toBe(text);
  });
});

describe('earnings and uptime figures', () => {
  it.each([
    ['no record yet', null, '0', 'N/A'],
    ['all zero', { today_earnings: 0, epoch_earnings: 0, uptime: 0, uptime_today: 0 }, '0', 'N/A'],
    ['sum of both earnings', { today_earnings: 1.4, epoch_earnings: 1000.2, uptime: 90000, uptime_today: 61 }, '1,002', '1 day, 1 hr, 1 min'],
    ['missing values count 0', { epoch_earnings: 2500, uptime_today: 59 }, '2,500', '0 min'],
    ['null values count 0', { today_earnings: null, epoch_earnings: 7, uptime: null, uptime_today: 3600 }, '7', '1 hr'],
  ])('%s', (_, record, earnings, uptime) => {
    expect(earningsText(record)).toBe(earnings);
    expect(uptimeText(record)).toBe(uptime);
  });
});

describe('cooldownText', () => {
  it.each([
    [360_000, '6:00'],
    [359_001, '6:00'], // seconds round up
    [359_000, '5:59'],
    [61_000, '1:01'],
    [9_500, '0:10'],
    [1, '0:01'],
    [0, '0:00'],
  ])('%d ms left reads %s', (ms, text) => {
    expect(cooldownText(ms)).toBe(text);
  });
});

describe('errorText', () => {
  it('takes the text of a rejected call whatever form it came in', () => {
    expect(errorText('pointsservice client: 500')).toBe('pointsservice client: 500');
    expect(errorText(new Error('Call to x timed out'))).toBe('Call to x timed out');
    expect(errorText({ toString: () => 'odd' })).toBe('odd');
  });
});
