// The install queue: every archive handed to add() gets a row and is sent to POST /api/push,
// and every map from the site handed to addSite() is asked of POST /api/site/install (the
// service downloads it), one after another in the order given. Rows wait while the headset is not ready and go on by
// themselves once it is; a failed install never stops the ones after it and can be tried
// again. A file that cannot be a map archive is refused at once, unless one of the uploaders
// ({accepts(name), tooLarge(file), send(file, target, onProgress)}) takes it.
// target() tells where an install goes: {query: the query string, wifi: reached over Wi-Fi}.
import { followCopy } from './copy_progress.js';
import {
  describeCopy,
  describeDownload,
  describeInstall,
  describeQueue,
  DETAILS,
  formatSize,
  headsetRefusal,
  LOST_CONNECTION,
  MAX_BODY,
  NOT_ZIP,
  refusesTheArchive,
  STALLED_INSTALL,
  TOO_LARGE,
  TRY_AGAIN,
  WAITING,
  WAITING_FOR_HEADSET,
} from './messages.js';
import { askNewVersion, packOutcome, showPack } from './pack_row.js';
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
    '<div class="row-top"><span class="row-name"></span><span class="row-size"></span></div>' +
    '<div class="bar" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="0">' +
    '<span class="bar-fill"></span></div>' +
    '<div class="row-foot"><p class="row-phase"></p>' +
    '<button type="button" class="button quiet small row-retry" hidden></button></div>' +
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
  return li;
}

// What an install's reply means for its row: {ok, text, refusal, lasting}.
function outcomeOf(r, wifi) {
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

// Sends one archive; resolves with {ok, text, refusal, lasting} and never rejects. `newVersion`:
// the player's answer to "Replace the old version?", once asked.
async function upload(file, { query, wifi }, onProgress, onSent, newVersion) {
  const form = new FormData();
  if (newVersion) form.append('new_version', newVersion);
  form.append('map', file, file.name);
  const r = await request('POST', `/api/push${query}`, {
    body: form,
    stallMs: UPLOAD_STALL_MS,
    replyMs: replyLimitMs(file.size),
    onUploadProgress: onProgress,
    onSent,
  });
  return outcomeOf(r, wifi);
}

// Asks the service to download and install one map from the site; resolves as upload() does.
// `next`, the map from the site that the queue installs next, is fetched meanwhile.
async function siteInstall(item, { query, wifi }, newVersion, next) {
  const body = siteId(item);
  if (item.replace) body.replace = item.replace;
  if (newVersion) body.new_version = newVersion;
  if (next) body.next = siteId(next);
  const r = await request('POST', `/api/site/install${query}`, {
    body: JSON.stringify(body),
    stallMs: UPLOAD_STALL_MS,
    replyMs: replyLimitMs(MAX_BODY),
  });
  return outcomeOf(r, wifi);
}

const isZip = (name) => name.toLowerCase().endsWith('.zip');

export function createQueue(
  list,
  {
    summary = null,
    onChange = () => {},
    onFinished = () => {},
    announce = () => {},
    target = () => ({ query: '', wifi: false }),
    uploaders = [],
  },
) {
  const waiting = [];
  let running = false;
  let ready = false;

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
    refreshSummary();
    onChange();
  }

  function setProgress(row, fraction) {
    const pct = Math.round(Math.min(1, Math.max(0, fraction)) * 100);
    row.bar.setAttribute('aria-valuenow', String(pct));
    row.fill.style.transform = `scaleX(${pct / 100})`;
  }

  // The active row, whose text may grow a line as it changes, stays in view.
  function keepInView(row) {
    const r = row.el.getBoundingClientRect();
    if (r.top < -1 || r.bottom > window.innerHeight + 1) row.el.scrollIntoView({ block: 'nearest' });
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

  // A map from the site: its download's progress, then the copy's, from the service.
  async function installFromSite(row, where) {
    setPhase(row, 'copying', describeDownload(0, null));
    row.bar.setAttribute('aria-label', `Download of ${row.file.name}`);
    keepInView(row);
    let seen = false;
    const follower = followCopy(where.query, (p, secondsLeft) => {
      if (row.phase !== 'copying') return;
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
      if (p.phase === 'copying' && p.total_bytes > 0) setProgress(row, p.done_bytes / p.total_bytes);
      else if (p.phase === 'moving') setProgress(row, 1);
      setText(row, describeCopy(p, secondsLeft));
    });
    const next = waiting[0] && isSite(waiting[0].file) ? waiting[0].file : null;
    const outcome = await siteInstall(row.file, where, row.newVersion, next);
    follower.stop();
    return outcome;
  }

  async function install(row) {
    // The device is chosen once: the copy's progress is asked of the device the upload goes to.
    const where = target();
    if (row.uploader) return sendOther(row, where);
    if (isSite(row.file)) return installFromSite(row, where);
    setPhase(row, 'uploading', 'Uploading 0 %');
    keepInView(row);
    row.bar.setAttribute('aria-label', `Upload of ${row.file.name}`);
    let follower = null;
    const onProgress = (f) => {
      if (row.phase !== 'uploading') return;
      setProgress(row, f);
      setText(row, `Uploading ${Math.round(f * 100)} %`);
    };
    const onSent = () => {
      // Full and striped until the copy's first figures arrive.
      setProgress(row, 1);
      row.bar.setAttribute('aria-label', `Copy of ${row.file.name} to the headset`);
      setPhase(row, 'copying', describeCopy({ phase: 'preparing' }, null));
      keepInView(row);
      follower = followCopy(where.query, (p, secondsLeft) => {
        if (row.phase !== 'copying') return;
        if (p.phase === 'copying' && p.total_bytes > 0) {
          setProgress(row, p.done_bytes / p.total_bytes);
        } else if (p.phase === 'moving') {
          setProgress(row, 1);
        }
        setText(row, describeCopy(p, secondsLeft));
      });
    };
    const outcome = await upload(row.file, where, onProgress, onSent, row.newVersion);
    follower?.stop();
    return outcome;
  }

  function showWaiting() {
    for (const row of waiting) setPhase(row, 'waiting', ready ? WAITING : WAITING_FOR_HEADSET);
  }

  async function pump() {
    if (running) return;
    running = true;
    while (waiting.length && ready) {
      const row = waiting.shift();
      const outcome = await install(row);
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
      setPhase(row, outcome.ok ? 'done' : 'failed', outcome.text, outcome.details);
      announce(`${row.file.name}: ${outcome.text}`);
      onFinished({ ...outcome, key: row.file.key });
      row.file.onDone?.(outcome);
    }
    running = false;
    showWaiting();
  }

  function refuse(row, outcome) {
    setProgress(row, 1);
    setPhase(row, 'failed', outcome.text);
    announce(`${row.file.name}: ${outcome.text}`);
  }

  function retry(row) {
    if (row.phase !== 'failed') return;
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
        (el) => el.dataset.key === id && !['done', 'failed'].includes(el.dataset.phase),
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
      canRetry: true,
      rewaits: 0,
      uploader: isSite(file) ? null : uploaders.find((u) => u.accepts(file.name)) || null,
    };
    row.retry.addEventListener('click', () => retry(row));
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
      if (el.dataset.phase === 'done' || el.dataset.phase === 'failed') el.remove();
    }
    refreshSummary();
    onChange();
  }

  return { add, addSite, notice, clearFinished, setReady };
}
