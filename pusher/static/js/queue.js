// The install queue: every archive handed to add() gets a row and is sent to POST /api/push,
// one after another in the order given. A failed install never stops the ones after it.
// target() tells where an install goes: {query: the query string, wifi: reached over Wi-Fi}.
import { describeInstall, formatSize, LOST_CONNECTION, MAX_BODY, STALLED_INSTALL, TOO_LARGE } from './messages.js';
import { request } from './request.js';

// An upload that makes no progress for this long is given up.
const UPLOAD_STALL_MS = 60 * 1000;
// The service's longest install, once the archive is in: the headset checks, the copy (up to
// five minutes) and the commands around it, each with its own limit. Past that, it is lost.
const REPLY_LIMIT_MS = 8 * 60 * 1000;

function makeRow(file) {
  const li = document.createElement('li');
  li.className = 'row';
  li.innerHTML =
    '<div class="row-top"><span class="row-name"></span><span class="row-size"></span></div>' +
    '<div class="bar" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="0">' +
    '<span class="bar-fill"></span></div>' +
    '<p class="row-phase"></p>';
  const name = li.querySelector('.row-name');
  name.textContent = file.name;
  name.title = file.name;
  li.querySelector('.row-size').textContent = formatSize(file.size);
  li.querySelector('.bar').setAttribute('aria-label', `Upload of ${file.name}`);
  return li;
}

// Sends one archive; resolves with {ok, text} and never rejects.
async function upload(file, { query, wifi }, onProgress, onSent) {
  const form = new FormData();
  form.append('map', file, file.name);
  const r = await request('POST', `/api/push${query}`, {
    body: form,
    stallMs: UPLOAD_STALL_MS,
    replyMs: REPLY_LIMIT_MS,
    onUploadProgress: onProgress,
    onSent,
  });
  if (r.stalled) return STALLED_INSTALL;
  if (r.failed) return { ok: false, text: LOST_CONNECTION };
  return describeInstall(r.status, r.text, undefined, { wifi });
}

export function createQueue(
  list,
  { onChange = () => {}, onFinished = () => {}, announce = () => {}, target = () => ({ query: '', wifi: false }) },
) {
  const waiting = [];
  let running = false;

  function setPhase(row, phase, text) {
    row.el.dataset.phase = phase;
    row.phase = phase;
    row.el.querySelector('.row-phase').textContent = text;
    onChange();
  }

  function setProgress(row, fraction) {
    const pct = Math.round(Math.min(1, Math.max(0, fraction)) * 100);
    row.bar.setAttribute('aria-valuenow', String(pct));
    row.fill.style.transform = `scaleX(${pct / 100})`;
  }

  async function install(row) {
    // A file that alone is larger than the service reads is not sent.
    if (row.file.size > MAX_BODY) return TOO_LARGE;
    setPhase(row, 'uploading', 'Uploading 0 %');
    const onProgress = (f) => {
      if (row.phase !== 'uploading') return;
      setProgress(row, f);
      row.el.querySelector('.row-phase').textContent = `Uploading ${Math.round(f * 100)} %`;
    };
    const onSent = () => {
      setProgress(row, 1);
      setPhase(row, 'copying', 'Copying to the headset…');
    };
    return upload(row.file, target(), onProgress, onSent);
  }

  async function pump() {
    if (running) return;
    running = true;
    while (waiting.length) {
      const row = waiting.shift();
      const outcome = await install(row);
      setProgress(row, 1);
      setPhase(row, outcome.ok ? 'done' : 'failed', outcome.text);
      announce(`${row.file.name}: ${outcome.text}`);
      onFinished(outcome);
    }
    running = false;
  }

  function add(files) {
    for (const file of files) {
      const el = makeRow(file);
      const row = { file, el, phase: 'waiting', bar: el.querySelector('.bar'), fill: el.querySelector('.bar-fill') };
      list.append(el);
      setPhase(row, 'waiting', 'Waiting');
      waiting.push(row);
    }
    pump();
  }

  // Removes the rows whose install has ended.
  function clearFinished() {
    for (const el of [...list.children]) {
      if (el.dataset.phase === 'done' || el.dataset.phase === 'failed') el.remove();
    }
    onChange();
  }

  return { add, clearFinished };
}
