// The headset status card: asks GET /api/quest/status every couple of seconds while the page
// is visible, at once when the window gains focus, and whenever refresh() is called.
// query() gives the request's query string (the chosen device).
import { describeStatus, readStatus } from './messages.js';
import { request } from './request.js';

const POLL_MS = 2000;
// A status request runs up to four adb commands of 20 seconds each; past that it is lost.
const STATUS_LIMIT_MS = 90 * 1000;

export function startStatus(card, { onAnswer = () => {}, query = () => '' } = {}) {
  const headline = card.querySelector('#status-headline');
  const hint = card.querySelector('#status-hint');
  let inFlight = false;
  let again = false;
  let timer = 0;
  let shown = '';

  async function ask() {
    const q = query();
    const r = await request('GET', `/api/quest/status${q}`, { stallMs: STATUS_LIMIT_MS });
    if (r.stalled || r.failed) return { unreachable: true };
    return readStatus(r.status, r.text, new URLSearchParams(q).get('serial') || '');
  }

  function show(answer) {
    const d = describeStatus(answer);
    // Rewriting the same words would make screen readers announce them again.
    const key = `${d.tone}\n${d.headline}\n${d.hint}`;
    if (key === shown) return;
    shown = key;
    card.dataset.tone = d.tone;
    headline.textContent = d.headline;
    hint.textContent = d.hint;
  }

  function schedule() {
    clearTimeout(timer);
    if (document.visibilityState === 'visible') timer = setTimeout(refresh, POLL_MS);
  }

  // Asks now; a request already under way is followed by one more, never run beside it.
  async function refresh() {
    if (inFlight) {
      again = true;
      return;
    }
    inFlight = true;
    clearTimeout(timer);
    do {
      again = false;
      const answer = await ask();
      show(answer);
      onAnswer(answer);
    } while (again);
    inFlight = false;
    schedule();
  }

  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') refresh();
    else clearTimeout(timer);
  });
  window.addEventListener('focus', refresh);
  refresh();
  return { refresh };
}
