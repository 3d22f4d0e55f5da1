// The playlists on the Quest, beside the library: GET /api/playlists with each one's image,
// title and how many of its songs are on the headset; Remove behind a confirmation; a link
// to download it; "Show its songs" filters the library to them. "Save as playlist…" writes the
// maps selected in the library as a new playlist. Playlist files dropped or chosen go into
// the install queue through playlistUploader().
import { button } from './dom.js';
import {
  confirmPlaylistRemoval,
  describePlaylistAdd,
  describePlaylistsReply,
  filteredTo,
  isPlaylistAddress,
  isPlaylistFile,
  MAX_PLAYLIST_BYTES,
  PLAYLIST_TEXT,
  PLAYLIST_TOO_LARGE,
  savedAs,
  songsOnHeadset,
} from './playlist_messages.js';
import { LOST_CONNECTION } from './messages.js';
import { request } from './request.js';

const apiPath = (file) => `/api/playlists/${encodeURIComponent(file)}`;
const STALL_MS = 60 * 1000;

// What the queue needs to send a playlist file, or a playlist's address ({name: address, url:
// address, size: null}, from a one-click link): onAdded(reply) follows a playlist added.
export function playlistUploader({ onAdded = () => {} } = {}) {
  return {
    accepts: (name) => isPlaylistFile(name) || isPlaylistAddress(name),
    tooLarge: (file) => (file.size > MAX_PLAYLIST_BYTES ? PLAYLIST_TOO_LARGE : null),
    async send(file, { query }, onProgress) {
      let body = JSON.stringify({ url: file.url });
      if (!file.url) {
        body = new FormData();
        body.append('playlist', file, file.name);
      }
      const r = await request('POST', `/api/playlists${query}`, {
        body,
        stallMs: STALL_MS,
        replyMs: 3 * STALL_MS,
        onUploadProgress: onProgress,
      });
      if (r.stalled || r.failed) return { ok: false, text: LOST_CONNECTION };
      const outcome = describePlaylistAdd(r.status, r.text);
      if (outcome.ok) onAdded(outcome.playlist);
      return outcome;
    },
  };
}

// `maps` is the library view (selection() and showOnly()); `query()` the device's query;
// installMissing(playlist) queues the songs of a playlist that the headset lacks.
export function createPlaylistsView(
  panel,
  { maps, query = () => '', announce = () => {}, installMissing = () => {} },
) {
  const $ = (sel) => panel.querySelector(sel);
  const list = $('#playlists-list');
  const note = $('#playlists-note');
  const saveButton = $('#playlist-save');
  const form = $('#playlist-form');
  const nameInput = $('#playlist-name');
  const filterNote = $('#playlist-filter');
  $('#playlists-title').textContent = PLAYLIST_TEXT.title;
  saveButton.textContent = PLAYLIST_TEXT.save;
  saveButton.title = PLAYLIST_TEXT.saveHint;
  $('#playlist-name-label').textContent = PLAYLIST_TEXT.nameLabel;
  nameInput.placeholder = PLAYLIST_TEXT.namePlaceholder;
  form.querySelector('[type="submit"]').textContent = PLAYLIST_TEXT.saveConfirm;
  $('#playlist-cancel').textContent = PLAYLIST_TEXT.cancel;

  let playlists = [];
  let loading = null;
  let loaded = false;
  let confirming = null; // file whose removal awaits a yes

  function setNote(text, link = null) {
    note.replaceChildren(text);
    if (link) note.append(' ', link);
    note.hidden = !text;
  }

  function downloadLink(file, text = PLAYLIST_TEXT.download) {
    const a = document.createElement('a');
    a.href = `${apiPath(file)}${query()}`;
    a.download = file;
    a.className = 'playlist-download';
    a.textContent = text;
    return a;
  }

  function row(p) {
    const li = document.createElement('li');
    li.className = 'row playlist-row';
    li.dataset.file = p.file;
    const art = document.createElement(p.hasImage ? 'img' : 'div');
    art.className = 'playlist-image';
    art.setAttribute('aria-hidden', 'true');
    if (p.hasImage) {
      art.alt = '';
      art.src = `${apiPath(p.file)}/image${query()}`;
    }
    const main = document.createElement('div');
    main.className = 'playlist-main';
    const title = document.createElement('p');
    title.className = 'playlist-title';
    title.textContent = p.title;
    title.title = p.file;
    const count = document.createElement('p');
    count.className = 'playlist-count';
    count.textContent = p.error ? PLAYLIST_TEXT.broken : songsOnHeadset(p.installed, p.songs);
    main.append(title, count);
    const actions = document.createElement('div');
    actions.className = 'playlist-actions';
    if (confirming === p.file) {
      const ask = document.createElement('p');
      ask.className = 'map-confirm';
      ask.textContent = confirmPlaylistRemoval(p.title);
      actions.append(ask, button(PLAYLIST_TEXT.remove, 'confirm', 'button small danger'),
        button(PLAYLIST_TEXT.keep, 'keep'));
    } else {
      if (!p.error && p.songs) actions.append(button(PLAYLIST_TEXT.showSongs, 'filter'));
      if (!p.error && Array.isArray(p.missing) && p.missing.length) {
        actions.append(button(PLAYLIST_TEXT.installMissing, 'install-missing'));
      }
      actions.append(downloadLink(p.file));
      const remove = button(PLAYLIST_TEXT.remove, 'remove');
      remove.setAttribute('aria-label', `${PLAYLIST_TEXT.remove} ${p.title}`);
      actions.append(remove);
    }
    li.append(art, main, actions);
    return li;
  }

  function render(focus) {
    list.replaceChildren(...playlists.map(row));
    if (!playlists.length && note.textContent === PLAYLIST_TEXT.loading) setNote(PLAYLIST_TEXT.empty);
    if (focus) {
      const [file, action] = focus;
      const target = [...list.children].find((li) => li.dataset.file === file);
      target?.querySelector(`[data-action="${action}"]`)?.focus();
    }
  }

  function load() {
    if (loading) return loading;
    if (!playlists.length) setNote(PLAYLIST_TEXT.loading);
    loading = (async () => {
      try {
        const r = await fetch(`/api/playlists${query()}`, { cache: 'no-store' });
        const text = await r.text();
        const problem = describePlaylistsReply(r.status, text);
        if (problem) {
          setNote(problem);
          return;
        }
        const body = JSON.parse(text);
        playlists = Array.isArray(body) ? body : [];
        loaded = true;
        setNote(playlists.length ? '' : PLAYLIST_TEXT.empty);
        render();
      } catch {
        setNote(describePlaylistsReply(0, ''));
      } finally {
        loading = null;
      }
    })();
    return loading;
  }

  async function remove(file) {
    const p = playlists.find((x) => x.file === file);
    const yes = list.querySelector(`[data-file="${CSS.escape(file)}"] [data-action="confirm"]`);
    if (yes) {
      yes.disabled = true;
      yes.textContent = PLAYLIST_TEXT.removing;
    }
    let problem;
    try {
      const r = await fetch(`${apiPath(file)}${query()}`, { method: 'DELETE' });
      problem = describePlaylistsReply(r.status, await r.text());
    } catch {
      problem = describePlaylistsReply(0, '');
    }
    confirming = null;
    await load();
    if (problem) setNote(problem);
    announce(problem || `${p ? p.title : file}: removed`);
  }

  function showOnly(p) {
    maps.showOnly(p ? new Set(p.hashes || []) : null);
    filterNote.replaceChildren();
    filterNote.hidden = !p;
    if (!p) return;
    const all = button(PLAYLIST_TEXT.showAll, 'show-all');
    all.addEventListener('click', () => showOnly(null));
    filterNote.append(filteredTo(p.title), ' ', all);
  }

  list.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-action]');
    if (!b) return;
    const file = b.closest('.playlist-row').dataset.file;
    const action = b.dataset.action;
    if (action === 'remove') {
      confirming = file;
      render([file, 'keep']);
    } else if (action === 'keep') {
      confirming = null;
      render([file, 'remove']);
    } else if (action === 'confirm') {
      remove(file);
    } else if (action === 'filter') {
      showOnly(playlists.find((x) => x.file === file));
    } else if (action === 'install-missing') {
      const p = playlists.find((x) => x.file === file);
      if (p) installMissing({ title: p.title, file: p.file, songs: p.missing });
    }
  });

  function selectionChanged(count) {
    saveButton.disabled = count === 0;
  }
  selectionChanged(0);
  saveButton.addEventListener('click', () => {
    form.hidden = false;
    nameInput.focus();
  });
  $('#playlist-cancel').addEventListener('click', () => {
    form.hidden = true;
    saveButton.focus();
  });
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const title = nameInput.value.trim();
    const chosen = maps.selection();
    if (!title || !chosen.length) return;
    const submit = form.querySelector('[type="submit"]');
    submit.disabled = true;
    submit.textContent = PLAYLIST_TEXT.saving;
    const body = JSON.stringify({
      title,
      author: '',
      songs: chosen.map((m) => ({ hash: m.hash, name: m.title })),
    });
    const r = await request('POST', `/api/playlists${query()}`, { body, stallMs: STALL_MS });
    submit.disabled = false;
    submit.textContent = PLAYLIST_TEXT.saveConfirm;
    const outcome =
      r.stalled || r.failed ? { ok: false, text: LOST_CONNECTION } : describePlaylistAdd(r.status, r.text);
    if (!outcome.ok) {
      setNote(outcome.text);
      announce(outcome.text);
      return;
    }
    form.hidden = true;
    nameInput.value = '';
    await load();
    const file = outcome.playlist.file;
    setNote(savedAs(file), downloadLink(file));
    announce(savedAs(file));
  });

  return {
    load,
    selectionChanged,
    // Another headset was chosen, or a playlist was added from the queue.
    changed() {
      showOnly(null);
      if (loaded) load();
    },
  };
}
