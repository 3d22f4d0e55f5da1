// The Backups section: "Back up now" (POST /api/backups) with its progress (bytes, maps,
// speed, time left, from GET /api/backups/progress) and Cancel, the backups kept on this
// computer (GET /api/backups) with Restore and Remove (behind a confirmation), and the folder
// with "Open folder", which asks the service to open its own backups folder.
import {
  BACKUP_TEXT,
  describeBackupDone,
  describeBackupProgress,
  describeBackupRow,
  describeRestoreDone,
} from './backup_messages.js';
import { LOST_CONNECTION } from './messages.js';
import { button } from './dom.js';
import { request } from './request.js';

const WAIT_MS = 60 * 1000;
const JOB_MS = 6 * 60 * 60 * 1000;  // a backup of a large library takes long; progress shows it

export function createBackupsView(panel, { query = () => '', announce = () => {}, onRestored = () => {} }) {
  const $ = (sel) => panel.querySelector(sel);
  const list = $('#backups-list');
  const note = $('#backups-note');
  const progress = $('#backups-progress');
  const start = $('#backup-start');
  const cancel = $('#backup-cancel');
  $('#backups-title').textContent = BACKUP_TEXT.title;
  start.textContent = BACKUP_TEXT.backUp;
  cancel.textContent = BACKUP_TEXT.cancel;
  $('#backups-open').textContent = BACKUP_TEXT.openFolder;
  let busy = false;
  let poll = 0;
  let samples = [];

  const say = (text) => {
    note.textContent = text;
    note.hidden = !text;
    announce(text);
  };
  const setBusy = (on) => {
    busy = on;
    start.disabled = on;
    cancel.hidden = !on;
    for (const b of list.querySelectorAll('button')) b.disabled = on;
  };

  async function follow() {
    const r = await request('GET', '/api/backups/progress', { stallMs: WAIT_MS });
    if (r.status !== 200 || !busy) return;
    const p = JSON.parse(r.text);
    const now = Date.now();
    samples.push({ at: now, bytes: p.done_bytes });
    samples = samples.filter((s) => now - s.at <= 10000);
    const first = samples[0];
    const speed = now > first.at ? ((p.done_bytes - first.bytes) * 1000) / (now - first.at) : 0;
    progress.textContent = describeBackupProgress(p, speed);
    progress.hidden = !progress.textContent;
  }
  async function job(method, url, describe) {
    setBusy(true);
    samples = [];
    say(BACKUP_TEXT.working);
    poll = setInterval(follow, 1000);
    const r = await request(method, url, { stallMs: JOB_MS });
    clearInterval(poll);
    progress.hidden = true;
    setBusy(false);
    const outcome = r.stalled || r.failed ? { ok: false, text: LOST_CONNECTION } : describe(r.status, r.text);
    say(outcome.text);
    await load();
    return outcome;
  }

  function row(b) {
    const li = document.createElement('li');
    li.className = 'row backup-row';
    li.dataset.file = b.file;
    const main = document.createElement('div');
    main.className = 'playlist-main';
    const title = document.createElement('p');
    title.className = 'row-name';
    title.textContent = b.file;
    const meta = document.createElement('p');
    meta.className = 'row-meta';
    meta.textContent = describeBackupRow(b);
    main.append(title, meta);
    const actions = document.createElement('div');
    actions.className = 'row-actions';
    actions.append(button(BACKUP_TEXT.restore, 'restore'), button(BACKUP_TEXT.remove, 'remove'));
    li.append(main, actions);
    return li;
  }

  async function load() {
    const r = await request('GET', '/api/backups', { stallMs: WAIT_MS });
    if (r.status !== 200) return;
    const body = JSON.parse(r.text);
    $('#backups-folder').textContent = BACKUP_TEXT.folder(body.folder);
    list.replaceChildren(...body.backups.map(row));
    if (!body.backups.length && !busy) say(BACKUP_TEXT.none);
    setBusy(busy);
  }

  start.addEventListener('click', () => job('POST', `/api/backups${query()}`, describeBackupDone));
  cancel.addEventListener('click', () => request('POST', '/api/backups/cancel', { stallMs: WAIT_MS }));
  $('#backups-open').addEventListener('click', () => request('POST', '/api/backups/open', { stallMs: WAIT_MS }));
  list.addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    const file = b?.closest('li')?.dataset.file;
    if (!file || busy) return;
    const path = `/api/backups/${encodeURIComponent(file)}`;
    if (b.dataset.action === 'restore') {
      const outcome = await job('POST', `${path}/restore${query()}`, describeRestoreDone);
      onRestored(outcome);
    } else if (b.dataset.action === 'remove' && window.confirm(BACKUP_TEXT.confirmRemove(file))) {
      await request('DELETE', path, { stallMs: WAIT_MS });
      await load();
    }
  });
  return { load };
}
