// The install queue: every archive handed to add() gets a row and is sent to POST /api/push,
// and every map from the site handed to addSite() is asked of POST /api/site/install (the
// service downloads it), one after another in the order given. Rows wait while the headset is not ready and go on by
// themselves once it is; a failed install never stops the ones after it and can be tried
// again. A file that cannot be a map archive is refused at once, unless one of the uploaders
// ({accepts(name), tooLarge(file), send(file, target, onProgress)}) takes it.
// target() tells where an install goes: {query: the query string, wifi: reached over Wi-Fi,
// serial, label: the headset's name}; it is asked once, when the row is added, so a later change
// of the picker leaves the row's headset as it was. present(serial): whether that headset is
// attached. Every row that waits or runs can be cancelled, and so can all at once.
import { followCopy, rateMeter } from './copy_progress.js';
import {
  describeCopy,
  describeDownload,
  describeInstall,
  describeQueue,
  describeUpload,
  DETAILS,
  formatSize,
  headsetRefusal,
  LOST_CONNECTION,
  MAX_BODY,
  NOT_ZIP,
  QUEUE_TEXT,
  refusesTheArchive,
  STALLED_INSTALL,
  TOO_LARGE,
  TRY_AGAIN,
  WAITING,
  WAITING_FOR_HEADSET,
} from './messages.js';
import { cancelJob, newJobId, wasCancelled, withJob } from './queue_cancel.js';
import { createFollower } from './queue_follow.js';
import { askNewVersion, packOutcome, showPack } from './pack_row.js';
import { createOverall } from './queue_overall.js';
import { request } from './request.js';

// An upload that makes no progress for this long is given up.
const UPLOAD_STALL_MS = 60 * 1000;
// The service's longest install once the archive is in: the headset checks and the commands
// around the copy, each with its own limit, and the copy, whose ceiling grows by a second per
// megabyte (an archive unpacks to about its own size; twice is allowed). Past that, it is lost.
const replyLimitMs = (bytes) => (8 * 60 + (2 * bytes) / 1e6) * 1000;

// A row the service turns away for the headset's state waits again, this many times at most
// (the status said ready, the install found otherwise).
const MAX_REWAITS = 3;

// A map from the site as the queue holds it, by key or by hash: a name like a file's, no size
// until it is known; onDone(outcome) hears its final outcome.
function siteItem({ key, hash, title, replace, onDone }) {
  const h = hash ? hash.toLowerCase() : undefined;
  return { key, hash: h, replace, onDone, name: title || key || h, size: null };
}
const isSite = (file) => Boolean(file.key || file.hash);
const siteId = (file) => (file.key ? { key: file.key } : { hash: file.hash });

function makeRow(file) {
  const li = document.createElement('li');
  li.className = 'row';
  li.innerHTML =
    '<div class="row-top"><img class="row-cover" alt="" hidden>' +
    '<span class="row-names"><span class="row-title" hidden></span><span class="row-name"></span></span>' +
    '<span class="row-size"></span></div>' +
    '<p class="row-where" hidden></p>' +
    '<div class="bar" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="0">' +
    '<span class="bar-fill"></span></div>' +
    '<div class="row-foot"><p class="row-phase"></p>' +
    '<button type="button" class="button quiet small row-retry" hidden></button>' +
    '<button type="button" class="button quiet small row-cancel" hidden></button></div>' +
    '<details class="row-details" hidden><summary></summary><pre></pre></details>';
  const name = li.querySelector('.row-name');
  name.textContent = file.name;
  name.title = file.name;
  li.querySelector('.row-size').textContent = file.size === null ? '' : formatSize(file.size);
  li.querySelector('.bar').setAttribute('aria-label', `Upload of ${file.name}`);
  li.querySelector('.row-details summary').textContent = DETAILS;
  const retry = li.querySelector('.row-retry');
  retry.textContent = TRY_AGAIN;
  retry.setAttribute('aria-label', `${TRY_AGAIN}: ${file.name}`);
  const cancel = li.querySelector('.row-cancel');
  cancel.textContent = QUEUE_TEXT.cancel;
  cancel.setAttribute('aria-label', `${QUEUE_TEXT.cancel}: ${file.name}`);
  return li;
}

// The row's headset, as it names it.
function showWhere(row) {
  const el = row.el.querySelector('.row-where');
  el.textContent = row.where.label ? QUEUE_TEXT.goesTo(row.where.label) : '';
  el.hidden = !row.where.label;
}

// The song's title once the service has read the map, and its cover once it is installed.
function showTitle(row, title) {
  if (typeof title !== 'string' || !title || row.title === title) return;
  row.title = title;
  const el = row.el.querySelector('.row-title');
  el.textContent = title;
  el.hidden = false;
}

// `folder`: the installed folder's id, as the reply names it.
function showCover(row, folder) {
  const img = row.el.querySelector('.row-cover');
  const id = encodeURIComponent(folder);
  img.addEventListener('load', () => (img.hidden = false), { once: true });
  img.addEventListener('error', () => (img.hidden = true), { once: true });
  img.src = `/api/maps/${id}/cover${row.where.query}`;
}

// What an install's reply means for its row: {ok, text, refusal, lasting, cancelled}.
function outcomeOf(r, wifi) {
  if (wasCancelled(r)) return { ok: false, cancelled: true, text: QUEUE_TEXT.cancelled };
  if (r.stalled) return STALLED_INSTALL;
  if (r.failed) return { ok: false, text: LOST_CONNECTION };
  let code;
  try {
    code = JSON.parse(r.text)?.error_code;
  } catch {
    code = undefined;
  }
  return {
    ...describeInstall(r.status, r.text, undefined, { wifi }),
    code,
    refusal: headsetRefusal(r.status, r.text),
    lasting: refusesTheArchive(r.status, r.text),
    ...packOutcome(r.status, r.text),
  };
}

// Sends one archive as the install `job`; resolves with {ok, text, refusal, lasting} and never
// rejects. `signal` drops the upload. `newVersion`: the player's answer to "Replace the old
// version?", once asked.
async function upload(file, { query, wifi }, job, signal, onProgress, onSent, newVersion) {
  const form = new FormData();
  if (newVersion) form.append('new_version', newVersion);
  form.append('map', file, file.name);
  const r = await request('POST', `/api/push${withJob(query, job)}`, {
    body: form,
    stallMs: UPLOAD_STALL_MS,
    replyMs: replyLimitMs(file.size),
    onUploadProgress: onProgress,
    onSent,
    signal,
  });
  return outcomeOf(r, wifi);
}

// Asks the service to download and install one map from the site; resolves as upload() does.
// `next`, the map from the site that the queue installs next, is fetched meanwhile.
async function siteInstall(item, { query, wifi }, job, newVersion, next) {
  const body = siteId(item);
  if (item.replace) body.replace = item.replace;
  if (newVersion) body.new_version = newVersion;
  if (next) body.next = siteId(next);
  const r = await request('POST', `/api/site/install${withJob(query, job)}`, {
    body: JSON.stringify(body),
    stallMs: UPLOAD_STALL_MS,
    replyMs: replyLimitMs(MAX_BODY),
  });
  return outcomeOf(r, wifi);
}

const isZip = (name) => name.toLowerCase().endsWith('.zip');

const ENDED = ['done', 'failed', 'cancelled'];

export function createQueue(
  list,
  {
    summary = null,
    overall = null,
    jump = null,
    onChange = () => {},
    onFinished = () => {},
    announce = () => {},
    target = () => ({ query: '', wifi: false, serial: '', label: '' }),
    present = () => true,
    uploaders = [],
  },
) {
  const waiting = [];
  const rowsOf = new Map(); // element -> row
  let running = false;
  let current = null; // the row whose install runs
  let ready = false;
  const overallLine = overall ? createOverall(overall) : null;
  const follower = jump ? createFollower(jump) : { follow() {}, idle() {} };

  function refreshOverall() {
    if (!overallLine) return;
    overallLine.update(
      [...list.children].map((el) => {
        const row = rowsOf.get(el);
        const state = ENDED.includes(el.dataset.phase) ? 'ended' : row === current ? 'running' : 'waiting';
        return { size: row ? row.file.size : null, state, fraction: row ? row.work : 0 };
      }),
    );
  }

  function refreshSummary() {
    if (!summary) return;
    const rows = [...list.children];
    const count = (phase) => rows.filter((el) => el.dataset.phase === phase).length;
    const text = describeQueue({ installed: count('done'), failed: count('failed'), total: rows.length });
    if (summary.textContent !== text) summary.textContent = text;
    summary.hidden = text === '';
  }

  // `details`: the tool's own words for a failure, shown folded under "Details".
  function setPhase(row, phase, text, details = '') {
    row.el.dataset.phase = phase;
    row.phase = phase;
    row.el.querySelector('.row-phase').textContent = text;
    const more = row.el.querySelector('.row-details');
    more.hidden = !details;
    more.open = false;
    more.querySelector('pre').textContent = details;
    row.retry.hidden = !(phase === 'failed' && row.canRetry);
    row.cancel.hidden = ENDED.includes(phase) || row.cancelling;
    refreshSummary();
    refreshOverall();
    onChange();
  }

  function setProgress(row, fraction) {
    const pct = Math.round(Math.min(1, Math.max(0, fraction)) * 100);
    row.bar.setAttribute('aria-valuenow', String(pct));
    row.fill.style.transform = `scaleX(${pct / 100})`;
  }

  // How much of a running row's work is done: its upload is the first half, the copy the rest.
  function setWork(row, fraction) {
    row.work = Math.min(1, Math.max(0, fraction));
    refreshOverall();
  }

  // The active row, whose text may grow a line as it changes, stays in view (while the user
  // has not scrolled away from it).
  function keepInView(row) {
    follower.follow(row.el);
  }

  function setText(row, text) {
    const el = row.el.querySelector('.row-phase');
    if (el.textContent === text) return;
    el.textContent = text;
    keepInView(row);
  }

  async function sendOther(row, where) {
    setPhase(row, 'uploading', 'Uploading 0 %');
    keepInView(row);
    return row.uploader.send(row.file, where, (f) => {
      setProgress(row, f);
      setText(row, `Uploading ${Math.round(f * 100)} %`);
    });
  }

  // What the service reports of the row's copy, on the row.
  function showCopy(row, p, secondsLeft) {
    if (p.phase === 'copying' && p.total_bytes > 0) {
      setProgress(row, p.done_bytes / p.total_bytes);
      setWork(row, 0.5 + (0.5 * p.done_bytes) / p.total_bytes);
    } else if (p.phase === 'moving') {
      setProgress(row, 1);
      setWork(row, 1);
    }
    showTitle(row, p.title);
    setText(row, describeCopy(p, secondsLeft));
  }

  // A map from the site: its download's progress, then the copy's, from the service.
  async function installFromSite(row, where) {
    setPhase(row, 'copying', describeDownload(0, null));
    row.bar.setAttribute('aria-label', `Download of ${row.file.name}`);
    keepInView(row);
    let seen = false;
    const follower = followCopy(where.query, (p, secondsLeft) => {
      if (row.phase !== 'copying' || row.cancelling) return;
      const mine = Array.isArray(p.downloads)
        ? p.downloads.find((d) => (row.file.key ? d.key === row.file.key : d.hash === row.file.hash))
        : null;
      if (mine) {
        seen = true;
        if (mine.total_bytes > 0) setProgress(row, mine.done_bytes / mine.total_bytes);
        setText(row, describeDownload(mine.done_bytes, mine.total_bytes));
        return;
      }
      if (!seen) return;
      showCopy(row, p, secondsLeft);
    });
    const next = waiting[0] && isSite(waiting[0].file) ? waiting[0].file : null;
    const outcome = await siteInstall(row.file, where, row.job, row.newVersion, next);
    follower.stop();
    return outcome;
  }

  async function install(row) {
    // The device was chosen when the row was added: the copy's progress is asked of it too.
    const where = row.where;
    row.job = newJobId();
    row.work = 0;
    if (row.uploader) return sendOther(row, where);
    if (isSite(row.file)) return installFromSite(row, where);
    setPhase(row, 'uploading', describeUpload(0, row.file.size, null));
    keepInView(row);
    row.bar.setAttribute('aria-label', `Upload of ${row.file.name}`);
    let follower = null;
    const meter = rateMeter();
    const onProgress = (f, loaded, total) => {
      if (row.phase !== 'uploading' || row.cancelling) return;
      setProgress(row, f);
      setWork(row, f / 2);
      meter.add(loaded, performance.now());
      setText(row, describeUpload(loaded, total, meter.rate()));
    };
    const onSent = () => {
      if (row.cancelling) return;
      // Full and striped until the copy's first figures arrive.
      setProgress(row, 1);
      setWork(row, 0.5);
      row.bar.setAttribute('aria-label', `Copy of ${row.file.name} to the headset`);
      setPhase(row, 'copying', describeCopy({ phase: 'preparing' }, null));
      keepInView(row);
      follower = followCopy(where.query, (p, secondsLeft) => {
        if (row.phase !== 'copying' || row.cancelling) return;
        showCopy(row, p, secondsLeft);
      });
    };
    row.abort = new AbortController();
    const outcome = await upload(row.file, where, row.job, row.abort.signal, onProgress, onSent, row.newVersion);
    follower?.stop();
    return outcome;
  }

  // Stops a row: one that waits leaves the queue; the running one is stopped in the service
  // (an upload still going out is dropped too) and ends as its reply says.
  function cancel(row) {
    if (ENDED.includes(row.phase) || row.cancelling) return;
    const at = waiting.indexOf(row);
    if (at >= 0 || row.phase === 'asking') {
      if (at >= 0) waiting.splice(at, 1);
      setPhase(row, 'cancelled', QUEUE_TEXT.cancelled);
      announce(`${row.file.name}: ${QUEUE_TEXT.cancelled}`);
      return;
    }
    if (row !== current) return;
    row.cancelling = true;
    setPhase(row, row.phase, QUEUE_TEXT.cancelling);
    if (row.job) cancelJob(row.job);
    if (row.phase === 'uploading') row.abort?.abort();
  }

  function cancelAll() {
    for (const row of [...waiting]) cancel(row);
    if (current) cancel(current);
  }

  function showWaiting() {
    for (const row of waiting) setPhase(row, 'waiting', ready ? WAITING : WAITING_FOR_HEADSET);
  }

  async function pump() {
    if (running) return;
    running = true;
    while (waiting.length && ready) {
      const row = waiting.shift();
      current = row;
      const outcome = await install(row);
      current = null;
      row.abort = null;
      if (row.cancelling || outcome.cancelled) {
        row.cancelling = false;
        setProgress(row, 0);
        row.canRetry = true;
        setPhase(row, outcome.ok ? 'done' : 'cancelled', outcome.ok ? outcome.text : QUEUE_TEXT.cancelled);
        announce(`${row.file.name}: ${outcome.ok ? outcome.text : QUEUE_TEXT.cancelled}`);
        if (outcome.ok) onFinished({ ...outcome, key: row.file.key });
        continue;
      }
      if (outcome.refusal && row.rewaits < MAX_REWAITS) {
        // The headset went away since the status said ready: this row waits for it again.
        row.rewaits += 1;
        ready = false;
        waiting.unshift(row);
        setProgress(row, 0);
        showWaiting();
        onFinished(outcome);
        break;
      }
      setProgress(row, 1);
      showPack(row.el, outcome.maps ?? null);
      if (outcome.question && !row.newVersion) {
        // Sent again with the player's answer.
        setPhase(row, 'asking', outcome.text);
        askNewVersion(row.el, (answer) => {
          row.newVersion = answer;
          queueAgain(row);
        });
        announce(`${row.file.name}: ${outcome.text}`);
        continue;
      }
      row.canRetry = !outcome.lasting;
      if (outcome.ok && outcome.folder) showCover(row, outcome.folder);
      setPhase(row, outcome.ok ? 'done' : 'failed', outcome.text, outcome.details);
      announce(`${row.file.name}: ${outcome.text}`);
      onFinished({ ...outcome, key: row.file.key });
      row.file.onDone?.(outcome);
    }
    running = false;
    follower.idle();
    showWaiting();
  }

  function refuse(row, outcome) {
    setProgress(row, 1);
    setPhase(row, 'failed', outcome.text);
    announce(`${row.file.name}: ${outcome.text}`);
  }

  // Try again goes to the row's own headset; when that one is gone, the user is asked whether
  // the one in use now should take it.
  function retry(row) {
    if (row.phase !== 'failed' && row.phase !== 'cancelled') return;
    if (row.where.serial && !present(row.where.serial)) {
      const now = target();
      const other = now.serial && now.serial !== row.where.serial && present(now.serial) ? now.label : '';
      if (!other) {
        setText(row, QUEUE_TEXT.headsetGone(row.where.label, ''));
        return;
      }
      if (!window.confirm(QUEUE_TEXT.headsetGone(row.where.label, other))) return;
      row.where = now;
      showWhere(row);
    }
    queueAgain(row);
  }

  function queueAgain(row) {
    row.rewaits = 0;
    setProgress(row, 0);
    waiting.push(row);
    setPhase(row, 'waiting', ready ? WAITING : WAITING_FOR_HEADSET);
    pump();
  }

  function add(files) {
    for (const file of files) addRow(file);
    pump();
  }

  // A row that only says why something was not queued (a one-click link that is no map's).
  function notice(name, text) {
    const row = addRow({ key: `notice-${name}`, name, size: null }, false);
    row.canRetry = false;
    refuse(row, { text });
  }

  // Maps from the site, each {key or hash, title, replace?: the folder an update goes in place
  // of, onDone?}; a map already waiting or under way is not queued twice (onDone then hears
  // nothing). Returns the maps queued.
  function addSite(maps) {
    const queued = [];
    for (const map of maps) {
      const item = siteItem(map);
      const id = item.key || item.hash;
      const busy = [...list.children].some(
        (el) => el.dataset.key === id && !ENDED.includes(el.dataset.phase),
      );
      if (busy) continue;
      addRow(item).el.dataset.key = id;
      queued.push(map);
    }
    pump();
    return queued;
  }

  function addRow(file, queued = true) {
    const el = makeRow(file);
    const row = {
      file,
      el,
      phase: 'waiting',
      bar: el.querySelector('.bar'),
      fill: el.querySelector('.bar-fill'),
      retry: el.querySelector('.row-retry'),
      cancel: el.querySelector('.row-cancel'),
      canRetry: true,
      cancelling: false,
      rewaits: 0,
      work: 0,
      where: target(),
      uploader: isSite(file) ? null : uploaders.find((u) => u.accepts(file.name)) || null,
    };
    row.retry.addEventListener('click', () => retry(row));
    row.cancel.addEventListener('click', () => cancel(row));
    rowsOf.set(el, row);
    showWhere(row);
    list.append(el);
    const refusal = row.uploader?.tooLarge(file);
    if (refusal) {
      row.canRetry = false;
      refuse(row, refusal);
      return row;
    }
    if (!isSite(file) && !row.uploader && (!isZip(file.name) || file.size > MAX_BODY)) {
      // Nothing the headset or another try could change.
      row.canRetry = false;
      refuse(row, isZip(file.name) ? TOO_LARGE : NOT_ZIP);
      return row;
    }
    if (!queued) return row;
    waiting.push(row);
    setPhase(row, 'waiting', ready ? WAITING : WAITING_FOR_HEADSET);
    return row;
  }

  // Whether the headset is ready to take a map, as the status card last heard.
  function setReady(isReady) {
    if (ready === isReady) return;
    ready = isReady;
    if (ready) pump();
    else if (!running) showWaiting();
  }

  // Removes the rows whose install has ended.
  function clearFinished() {
    for (const el of [...list.children]) {
      if (ENDED.includes(el.dataset.phase)) {
        el.remove();
        rowsOf.delete(el);
      }
    }
    refreshSummary();
    refreshOverall();
    onChange();
  }

  // The installs that run or wait.
  function unfinished() {
    return (current ? 1 : 0) + waiting.length;
  }

  return { add, addSite, notice, clearFinished, setReady, cancelAll, unfinished };
}
