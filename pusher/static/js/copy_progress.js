// Follows the service's work on a map once its upload has arrived: asks
// GET /api/push/progress (with `query`, the device the map goes to: '' or '?serial=...')
// every POLL_MS until stopped and hands each answer, with an estimate of the seconds left, to
// onUpdate. Answers that cannot be read are skipped.
const POLL_MS = 200;

// A transfer's rate, smoothed over the last few seconds; null until a second has passed.
export function rateMeter() {
  let first = null;
  let last = null;
  let rate = null;
  return {
    add(done, now) {
      if (first === null || done < last.done) {
        first = last = { done, now };
        rate = null;
        return;
      }
      const dt = (now - last.now) / 1000;
      if (now - first.now >= 1000 && dt > 0) {
        const r = (done - last.done) / dt;
        rate = rate === null ? (done - first.done) / ((now - first.now) / 1000) : 0.7 * rate + 0.3 * r;
      }
      last = { done, now };
    },
    secondsLeft(done, total) {
      return rate && rate > 0 ? (total - done) / rate : null;
    },
    // Bytes a second, or null.
    rate() {
      return rate && rate > 0 ? rate : null;
    },
  };
}

export function followCopy(query, onUpdate) {
  let stopped = false;
  let timer = 0;
  const meter = rateMeter();

  async function ask() {
    try {
      const r = await fetch(`/api/push/progress${query}`, { cache: 'no-store' });
      if (!r.ok) return null;
      const p = await r.json();
      return p && typeof p.phase === 'string' ? p : null;
    } catch {
      return null;
    }
  }

  async function tick() {
    const p = await ask();
    if (stopped) return;
    if (p) {
      let left = null;
      if (p.phase === 'copying' && p.total_bytes > 0) {
        meter.add(p.done_bytes, performance.now());
        left = meter.secondsLeft(p.done_bytes, p.total_bytes);
      }
      onUpdate(p, left);
    }
    timer = setTimeout(tick, POLL_MS);
  }

  tick();
  return {
    stop() {
      stopped = true;
      clearTimeout(timer);
    },
  };
}
