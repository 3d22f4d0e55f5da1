// The queue's overall line while installs run or wait: how many rows have ended of all, and
// the time left at the rate measured since the batch began ("12 of 40, about 3 min left").
// Rows are {size (bytes, or null), state: 'waiting' | 'running' | 'ended', fraction (of a
// running row's work)}; a row of unknown size counts as the average of the known ones.
import { describeOverall } from './messages.js';

// A rate is trusted once the batch has run this long.
const MEASURE_AFTER_MS = 2000;

export function createOverall(el) {
  let started = null; // when the batch began
  let base = 0; // bytes that had ended when it began

  function sizeOf(row, average) {
    return row.size === null || row.size === undefined ? average : row.size;
  }

  // Shows the line for `rows` at time `now` (ms); hides it when nothing runs or waits.
  function update(rows, now = performance.now()) {
    const busy = rows.some((r) => r.state !== 'ended');
    if (!busy) {
      started = null;
      el.hidden = true;
      el.textContent = '';
      return;
    }
    const known = rows.filter((r) => r.size !== null && r.size !== undefined);
    const average = known.length ? known.reduce((n, r) => n + r.size, 0) / known.length : 0;
    let ended = 0;
    let doneBytes = 0;
    let leftBytes = 0;
    for (const r of rows) {
      const size = sizeOf(r, average);
      if (r.state === 'ended') {
        ended += 1;
        doneBytes += size;
      } else if (r.state === 'running') {
        doneBytes += size * r.fraction;
        leftBytes += size * (1 - r.fraction);
      } else {
        leftBytes += size;
      }
    }
    if (started === null) {
      started = now;
      base = doneBytes;
    }
    const elapsed = (now - started) / 1000;
    const moved = doneBytes - base;
    const secondsLeft = now - started >= MEASURE_AFTER_MS && moved > 0 ? leftBytes / (moved / elapsed) : null;
    const text = describeOverall(ended, rows.length, secondsLeft);
    if (el.textContent !== text) el.textContent = text;
    el.hidden = false;
  }

  return { update };
}
