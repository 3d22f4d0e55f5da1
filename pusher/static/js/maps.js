// The view of what is on the Quest: GET /api/maps in the order chosen (date added, title,
// artist, mapper, size, BPM, length), narrowed by a search over title, artist and mapper and
// by difficulty and mode; copies of one map kept together and flagged, with Keep newest;
// covers loaded as rows come into sight. Rows are selected as in a file manager (for a
// playlist, or to remove them at once); every removal asks first and can be undone for as
// long as the service keeps the removed maps. The list can be narrowed to a set of hashes.
import { button } from './dom.js';
import { arrange, characteristicsOf, copiesByHash, DEFAULT_SORT, DIFFICULTIES, SORTS } from './maps_order.js';
import { createSelection } from './maps_selection.js';
import {
  confirmKeepNewest,
  confirmRemoval,
  confirmRemoveMany,
  copiesLabel,
  describeMapsReply,
  difficultyLabel,
  formatBpm,
  formatLength,
  formatSize,
  mapByline,
  MAPS_TEXT,
  mapsSummary,
  removedNote,
  removeLabel,
  selectedCount,
  undoneNote,
} from './messages.js';
import { getSetting, setSetting } from './settings.js';

const apiPath = (folder) => `/api/maps/${encodeURIComponent(folder)}`;

// Rows are drawn this many at a time, more as the end of those drawn comes near: a library of
// thousands is sorted and searched without laying out thousands of rows.
const ROWS_AT_ONCE = 50;

// Where the chosen order is kept: {by: a key of SORTS, descending: true/false} or null, the
// service's setting "library_sort" (settings.js); a caller may hand the view another store.
export const sortStore = {
  get: () => getSetting('library_sort'),
  set: (value) => setSetting('library_sort', value),
};

function readSort(value) {
  const sort = value && SORTS[value.by] ? value.by : DEFAULT_SORT;
  const descending = typeof value?.descending === 'boolean' ? value.descending : SORTS[sort].descending;
  return { sort, reversed: descending !== SORTS[sort].descending };
}

function option(value, text) {
  const o = document.createElement('option');
  o.value = value;
  o.textContent = text;
  return o;
}

// `query()` gives the device's query string ('' or '?serial=...') for every call.
// `onSelect(count)` follows the number of selected maps; `update(map)` queues the install of a
// map's new version from the site ({key, title, replace}); `sorts` keeps the chosen order.
export function createMapsView(
  panel,
  { query = () => '', announce = () => {}, onSelect = () => {}, update = () => {}, sorts = sortStore } = {},
) {
  const $ = (sel) => panel.querySelector(sel);
  const list = $('#maps');
  const summary = $('#maps-summary');
  const note = $('#maps-note');
  const search = $('#maps-search');
  const refreshButton = $('#maps-refresh');
  const updateAll = $('#maps-update-all');
  const sortPick = $('#maps-sort');
  const reverse = $('#maps-reverse');
  const difficultyPick = $('#maps-difficulty');
  const characteristicPick = $('#maps-characteristic');
  const selectAll = $('#maps-select-all');
  const selectNone = $('#maps-select-none');
  const selectedText = $('#maps-selected');
  const removeSelected = $('#maps-remove-selected');
  const confirmBar = $('#maps-confirm');
  const undoBar = $('#maps-undo');
  const undoButton = $('#maps-undo-button');
  updateAll.textContent = MAPS_TEXT.updateAll;
  $('#maps-title').textContent = MAPS_TEXT.title;
  refreshButton.textContent = MAPS_TEXT.refresh;
  search.placeholder = MAPS_TEXT.search;
  search.setAttribute('aria-label', MAPS_TEXT.searchLabel);
  sortPick.setAttribute('aria-label', MAPS_TEXT.sortLabel);
  sortPick.append(...Object.entries(SORTS).map(([key, s]) => option(key, s.label)));
  reverse.setAttribute('aria-label', MAPS_TEXT.reverse);
  difficultyPick.setAttribute('aria-label', MAPS_TEXT.difficultyLabel);
  difficultyPick.append(option('', MAPS_TEXT.anyDifficulty), ...DIFFICULTIES.map((d) => option(d, difficultyLabel({ difficulty: d }))));
  characteristicPick.setAttribute('aria-label', MAPS_TEXT.characteristicLabel);
  selectAll.textContent = MAPS_TEXT.selectAll;
  selectNone.textContent = MAPS_TEXT.selectNone;
  removeSelected.textContent = MAPS_TEXT.removeSelected;
  $('#maps-confirm-yes').textContent = MAPS_TEXT.remove;
  $('#maps-confirm-no').textContent = MAPS_TEXT.keep;
  undoButton.textContent = MAPS_TEXT.undo;

  let { sort, reversed } = readSort(sorts.get());
  let maps = [];
  let copies = new Map(); // hash -> its maps, newest first
  let shown = []; // the maps in the order shown
  let free = null;
  let loaded = false;
  let loading = null;
  let confirming = null; // {folder, kind: 'remove' | 'newest'}: a row's question awaiting a yes
  let confirmingMany = null; // the folders the bar asks about
  let standing = ''; // what the last removal had to say, kept through redraws until the next load
  const fresh = new Set(); // folders installed from this window
  const selection = createSelection();
  let only = null; // the hashes the list is narrowed to, or null
  let updates = new Map(); // folder -> {key, newHash}: a newer version is on the site
  const updating = new Set(); // folders whose update has been queued
  const undos = []; // removals that can still be undone, the latest last: {token, note, timer}
  const rows = new Map(); // folder -> {map, state, li}: rows drawn, reused while unchanged
  let drawn = ROWS_AT_ONCE; // how many of the rows shown are in the list
  const more = document.createElement('li');
  more.className = 'maps-more';
  more.setAttribute('aria-hidden', 'true');

  // Covers are asked for only when their row is about to be seen.
  const covers = new IntersectionObserver(
    (entries) => {
      for (const e of entries) {
        if (!e.isIntersecting) continue;
        const img = e.target;
        covers.unobserve(img);
        img.src = img.dataset.src;
      }
    },
    { rootMargin: '200px' },
  );

  const nearEnd = new IntersectionObserver(
    (entries) => {
      if (!entries.some((e) => e.isIntersecting) || drawn >= shown.length) return;
      const next = shown.slice(drawn, drawn + ROWS_AT_ONCE);
      drawn += next.length;
      more.before(...next.map(rowFor));
      if (drawn >= shown.length) more.remove();
      showSelection();
    },
    { rootMargin: '600px' },
  );
  nearEnd.observe(more);

  function setNote(text) {
    note.textContent = text;
    note.hidden = !text;
  }

  function showSort() {
    sortPick.value = sort;
    reverse.textContent = SORTS[sort].descending !== reversed ? '↓' : '↑';
    reverse.setAttribute('aria-pressed', String(reversed));
  }

  // What a row shows beyond its map: when this changes, the row is drawn anew.
  function rowState(map) {
    const group = copies.get(map.hash);
    const ask = confirming?.folder === map.folder ? confirming.kind : '';
    const u = updates.has(map.folder) ? (updating.has(map.folder) ? 'queued' : 'offered') : '';
    return `${ask}|${fresh.has(map.folder)}|${u}|${group ? group.length : 0}`;
  }

  function row(map) {
    const li = document.createElement('li');
    li.className = 'row map-row';
    li.dataset.folder = map.folder;
    if (map.broken) li.dataset.broken = 'true';
    if (fresh.has(map.folder)) li.dataset.fresh = 'true';
    const group = copies.get(map.hash);
    if (group) li.dataset.copies = String(group.length);

    const art = document.createElement(map.cover ? 'img' : 'div');
    art.className = 'map-cover';
    art.setAttribute('aria-hidden', 'true');
    if (map.cover) {
      art.alt = '';
      const q = query();
      const v = `v=${encodeURIComponent(map.hash || map.modified)}`;
      art.dataset.src = `${apiPath(map.folder)}/cover${q ? `${q}&${v}` : `?${v}`}`;
      covers.observe(art);
    }

    const main = document.createElement('div');
    main.className = 'map-main';
    const title = document.createElement('p');
    title.className = 'map-title';
    title.textContent = map.subtitle ? `${map.title} ${map.subtitle}` : map.title;
    title.title = map.name ?? map.folder;
    if (fresh.has(map.folder)) {
      const tag = document.createElement('span');
      tag.className = 'map-fresh';
      tag.textContent = MAPS_TEXT.fresh;
      title.prepend(tag);
    }
    const by = document.createElement('p');
    by.className = 'map-by';
    by.textContent = map.broken ? MAPS_TEXT.brokenBecause(map.problem) : mapByline(map);
    const diffs = document.createElement('p');
    diffs.className = 'map-diffs';
    if (group) {
      const flag = document.createElement('span');
      flag.className = 'chip map-copies';
      flag.textContent = copiesLabel(group.length);
      diffs.append(flag);
    }
    for (const d of map.difficulties || []) {
      const chip = document.createElement('span');
      chip.className = 'chip';
      chip.textContent = difficultyLabel(d);
      diffs.append(chip);
    }
    for (const [className, text] of [
      ['map-size', typeof map.bytes === 'number' ? formatSize(map.bytes) : ''],
      ['map-bpm', formatBpm(map.bpm)],
      ['map-length', formatLength(map.length)],
    ]) {
      if (!text && className !== 'map-size') continue;
      const span = document.createElement('span');
      span.className = `map-fact ${className}`;
      span.textContent = text;
      diffs.append(span);
    }
    const where = document.createElement('p');
    where.className = 'map-folder';
    where.textContent = map.name ?? map.folder;
    main.append(title, by, diffs, where);

    const actions = document.createElement('div');
    actions.className = 'map-actions';
    if (confirming?.folder === map.folder) {
      const ask = document.createElement('p');
      ask.className = 'map-confirm';
      ask.textContent = confirming.kind === 'newest' ? confirmKeepNewest(map.title, group.length - 1) : confirmRemoval(map.title);
      actions.append(ask, button(MAPS_TEXT.remove, 'confirm', 'button small danger'), button(MAPS_TEXT.keep, 'keep'));
    } else {
      if (updates.has(map.folder)) {
        const up = button(updating.has(map.folder) ? MAPS_TEXT.updateQueued : MAPS_TEXT.update, 'update', 'button small');
        up.disabled = updating.has(map.folder);
        up.setAttribute('aria-label', `${MAPS_TEXT.update}: ${map.title}`);
        actions.append(up);
      }
      if (group) actions.append(button(MAPS_TEXT.keepNewest, 'newest'));
      const remove = button(MAPS_TEXT.remove, 'remove');
      remove.setAttribute('aria-label', removeLabel(map.title));
      actions.append(remove);
    }
    const pick = document.createElement('input');
    pick.type = 'checkbox';
    pick.className = 'map-pick';
    pick.setAttribute('aria-label', `Select ${map.title}`);
    li.append(pick, art, main, actions);
    return li;
  }

  // The row of `map`, drawn anew only when what it shows has changed.
  function rowFor(map) {
    const state = rowState(map);
    const known = rows.get(map.folder);
    if (known && known.map === map && known.state === state) return known.li;
    const li = row(map);
    rows.set(map.folder, { map, state, li });
    return li;
  }

  function showSelection() {
    for (const li of list.children) {
      if (li === more) continue;
      const on = selection.has(li.dataset.folder);
      if ((li.dataset.selected === 'true') !== on) {
        if (on) li.dataset.selected = 'true';
        else delete li.dataset.selected;
      }
      const pick = li.firstChild;
      if (pick.checked !== on) pick.checked = on;
    }
    selectedText.textContent = selectedCount(selection.size);
    selectNone.hidden = !selection.size;
    removeSelected.hidden = !selection.size;
    selectAll.disabled = !shown.length || shown.every((m) => selection.has(m.folder));
    onSelect(maps.reduce((n, m) => n + (m.hash && selection.has(m.folder) ? 1 : 0), 0));
  }

  // Draws the list again; `fromTop` (a new order, filter or search) draws only the first rows.
  function render(focusAction, fromTop = false) {
    if (fromTop) drawn = ROWS_AT_ONCE;
    // A render of its own (a listing or the update marks arriving) leaves the focus on the
    // row's control that had it, not on the page.
    const at = document.activeElement;
    const held = list.contains(at) && at.dataset.action && !at.disabled ? [at.closest('.map-row').dataset.folder, at.dataset.action] : null;
    focusAction = focusAction || held;
    shown = arrange(maps, {
      search: search.value,
      sort,
      reversed,
      difficulty: difficultyPick.value,
      characteristic: characteristicPick.value,
      only,
      copies,
    });
    const rowsNow = shown.slice(0, Math.max(drawn, ROWS_AT_ONCE)).map(rowFor);
    drawn = rowsNow.length;
    const wanted = drawn < shown.length ? [...rowsNow, more] : rowsNow;
    // The same rows in the same order stay where they are, and so does the focus in them.
    const same = wanted.length === list.children.length && wanted.every((li, i) => list.children[i] === li);
    if (!same) {
      const focused = list.contains(document.activeElement) ? document.activeElement : null;
      list.replaceChildren(...wanted);
      if (focused?.isConnected) focused.focus();
    }
    showSelection();
    summary.textContent = loaded ? mapsSummary(shown.length, maps.length, free) : '';
    updateAll.hidden = ![...updates.keys()].some((f) => !updating.has(f) && maps.some((m) => m.folder === f));
    if (loaded && !maps.length) setNote(MAPS_TEXT.empty);
    else if (loaded && !shown.length) setNote(MAPS_TEXT.noMatch);
    else if (loaded) setNote(standing);
    if (focusAction) {
      const [folder, action] = focusAction;
      const target = [...list.children].find((li) => li.dataset.folder === folder);
      (target?.querySelector(`[data-action="${action}"]`) || search).focus();
    }
  }

  // The modes offered are those of the maps listed; one chosen stays while a map has it.
  function showCharacteristics() {
    const chosen = characteristicPick.value;
    const all = characteristicsOf(maps);
    characteristicPick.replaceChildren(option('', MAPS_TEXT.anyCharacteristic), ...all.map((c) => option(c, c)));
    characteristicPick.value = all.includes(chosen) ? chosen : '';
  }

  // Asks the service for the list; a request under way is shared, not repeated.
  function load() {
    if (loading) return loading;
    if (!loaded) setNote(MAPS_TEXT.loading);
    refreshButton.disabled = true;
    loading = (async () => {
      try {
        const r = await fetch(`/api/maps${query()}`, { cache: 'no-store' });
        const text = await r.text();
        const problem = describeMapsReply(r.status, text);
        if (problem) {
          setNote(problem);
          return;
        }
        const body = JSON.parse(text);
        maps = (Array.isArray(body.maps) ? body.maps : []).slice();
        copies = copiesByHash(maps);
        free = typeof body.free_bytes === 'number' ? body.free_bytes : null;
        selection.keepOnly(new Set(maps.map((m) => m.folder)));
        rows.clear();
        loaded = true;
        showCharacteristics();
        render();
        loadUpdates();
      } catch {
        setNote(describeMapsReply(0, ''));
      } finally {
        loading = null;
        refreshButton.disabled = false;
      }
    })();
    return loading;
  }

  // Which maps have a newer version on the site; a site that cannot be asked leaves none.
  async function loadUpdates() {
    try {
      const r = await fetch(`/api/site/updates${query()}`, { cache: 'no-store' });
      const body = r.ok ? await r.json() : null;
      const list = Array.isArray(body?.updates) ? body.updates : [];
      updates = new Map(list.filter((u) => u && typeof u.folder === 'string' && typeof u.key === 'string').map((u) => [u.folder, u]));
      render();
    } catch {
      // No marks this time.
    }
  }

  function queueUpdate(folder) {
    const u = updates.get(folder);
    const map = maps.find((m) => m.folder === folder);
    if (!u || updating.has(folder)) return;
    updating.add(folder);
    update({ key: u.key, title: map ? map.title : folder, replace: folder });
  }

  function showUndo() {
    const last = undos.at(-1);
    undoBar.hidden = !last;
    if (last) $('#maps-undo-text').textContent = last.note;
    undoButton.disabled = false;
    undoButton.textContent = MAPS_TEXT.undo;
  }

  function forget(entry) {
    const i = undos.indexOf(entry);
    if (i >= 0) undos.splice(i, 1);
    clearTimeout(entry.timer);
    showUndo();
  }

  // Removes `folders` at once (moved aside by the service, so they can come back).
  async function removeFolders(folders, busy) {
    standing = '';
    if (busy) {
      busy.disabled = true;
      busy.textContent = MAPS_TEXT.removing;
    }
    const one = folders.length === 1 ? maps.find((m) => m.folder === folders[0]) : null;
    let problem = null;
    let reply = null;
    try {
      const r = await fetch(`/api/maps/remove${query()}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ folders }),
      });
      const text = await r.text();
      problem = describeMapsReply(r.status, text);
      if (!problem) reply = JSON.parse(text);
    } catch {
      problem = describeMapsReply(0, '');
    }
    if (reply && !reply.token) problem = describeMapsReply(404, JSON.stringify({ error_code: 'not_found' }));
    if (reply?.token) {
      const removed = Array.isArray(reply.removed) ? reply.removed.length : folders.length;
      const entry = { token: reply.token, note: removedNote(removed, one?.title) };
      const seconds = typeof reply.keep_seconds === 'number' ? reply.keep_seconds : 600;
      entry.timer = setTimeout(() => forget(entry), seconds * 1000);
      undos.push(entry);
      showUndo();
      for (const f of folders) selection.set(f, false);
    }
    confirming = null;
    confirmingMany = null;
    confirmBar.hidden = true;
    await load();
    // Said after the list is drawn again, and kept when a later redraw (the site's update
    // marks arriving) draws it once more.
    standing = problem || '';
    if (problem) setNote(problem);
    announce(problem || undos.at(-1)?.note || '');
    search.focus();
  }

  async function undoLast() {
    const entry = undos.at(-1);
    if (!entry) return;
    undoButton.disabled = true;
    undoButton.textContent = MAPS_TEXT.undoing;
    let problem = null;
    let reply = null;
    try {
      const r = await fetch(`/api/maps/undo/${encodeURIComponent(entry.token)}`, { method: 'POST' });
      const text = await r.text();
      problem = describeMapsReply(r.status, text);
      if (!problem) reply = JSON.parse(text);
      // Gone for good, or put back: either way there is nothing more to undo.
      if (reply || r.status === 404) forget(entry);
    } catch {
      problem = describeMapsReply(0, '');
    }
    showUndo();
    await load();
    const restored = Array.isArray(reply?.restored) ? reply.restored : [];
    const renamed = restored.filter((b) => b.now !== b.folder).map((b) => [b.folder, b.now]);
    standing = problem || undoneNote(restored.length, renamed);
    setNote(standing);
    announce(standing);
    for (const b of restored) fresh.delete(b.now);
    (undoBar.hidden ? search : undoButton).focus();
  }

  function askMany(folders) {
    confirmingMany = folders;
    $('#maps-confirm-text').textContent = confirmRemoveMany(folders.length);
    confirmBar.hidden = false;
    $('#maps-confirm-no').focus();
  }

  function stopAsking() {
    confirmingMany = null;
    confirmBar.hidden = true;
    removeSelected.focus();
  }

  list.addEventListener('click', (e) => {
    const li = e.target.closest('.map-row');
    if (!li) return;
    const folder = li.dataset.folder;
    const control = e.target.closest('button[data-action]');
    if (!control) {
      // A click on the row (or its box) selects; the box adds or takes away its own row.
      if (e.target.closest('.map-pick')) {
        if (e.shiftKey) selection.click(folder, shown.map((m) => m.folder), { range: true, toggle: true });
        else selection.set(folder, e.target.checked);
      } else {
        if (e.shiftKey) e.preventDefault(); // no text selection
        selection.click(folder, shown.map((m) => m.folder), { range: e.shiftKey, toggle: e.ctrlKey || e.metaKey });
      }
      showSelection();
      return;
    }
    const action = control.dataset.action;
    const map = maps.find((m) => m.folder === folder);
    if (action === 'remove' || action === 'newest') {
      confirming = { folder, kind: action };
      render([folder, 'keep']);
    } else if (action === 'keep') {
      const kind = confirming?.kind;
      confirming = null;
      render([folder, kind === 'newest' ? 'newest' : 'remove']);
    } else if (action === 'confirm') {
      if (confirming?.kind === 'newest') {
        const group = copies.get(map?.hash) || [];
        removeFolders(group.slice(1).map((m) => m.folder), control);
      } else {
        removeFolders([folder], control);
      }
    } else if (action === 'update') {
      queueUpdate(folder);
      render([folder, 'remove']);
    }
  });
  // Shift-click on a row would select the page's text between: not wanted here.
  list.addEventListener('mousedown', (e) => {
    if (e.shiftKey && !e.target.closest('button, input')) e.preventDefault();
  });
  list.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !confirming) return;
    const { folder, kind } = confirming;
    confirming = null;
    render([folder, kind === 'newest' ? 'newest' : 'remove']);
  });
  search.addEventListener('input', () => render(null, true));
  for (const pick of [difficultyPick, characteristicPick]) pick.addEventListener('change', () => render(null, true));
  sortPick.addEventListener('change', () => {
    sort = SORTS[sortPick.value] ? sortPick.value : DEFAULT_SORT;
    reversed = false;
    sorts.set({ by: sort, descending: SORTS[sort].descending });
    showSort();
    render(null, true);
  });
  reverse.addEventListener('click', () => {
    reversed = !reversed;
    sorts.set({ by: sort, descending: SORTS[sort].descending !== reversed });
    showSort();
    render(null, true);
  });
  selectAll.addEventListener('click', () => {
    selection.selectAll(shown.map((m) => m.folder));
    showSelection();
  });
  selectNone.addEventListener('click', () => {
    selection.clear();
    showSelection();
    selectAll.focus();
  });
  removeSelected.addEventListener('click', () => {
    if (selection.size) askMany(selection.folders());
  });
  $('#maps-confirm-no').addEventListener('click', stopAsking);
  confirmBar.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') stopAsking();
  });
  $('#maps-confirm-yes').addEventListener('click', (e) => {
    if (confirmingMany) removeFolders(confirmingMany, e.currentTarget);
  });
  undoButton.addEventListener('click', undoLast);
  refreshButton.addEventListener('click', () => loadAnew());
  updateAll.addEventListener('click', () => {
    for (const folder of updates.keys()) queueUpdate(folder);
    render();
    search.focus();
  });
  showSort();

  // A load asked for from outside a removal: what the last removal said is over.
  function loadAnew() {
    standing = '';
    return load();
  }

  return {
    load: loadAnew,
    // Another headset was chosen: what was listed is of the one before. (An undo still puts
    // its maps back on the headset they came from.)
    changed() {
      selection.clear();
      onSelect(0);
      if (loaded) loadAnew();
    },
    // The selected maps that can go into a playlist (those with a hash), in the list's order.
    selection() {
      return maps.filter((m) => selection.has(m.folder) && m.hash);
    },
    // Shows only the maps whose hash is in `hashes`; null shows all.
    showOnly(hashes) {
      only = hashes;
      render(null, true);
    },
    // A map that an install of this window just put on the Quest.
    installed(folder) {
      fresh.add(folder);
      updating.delete(folder);
      updates.delete(folder);
      if (loaded) loadAnew();
    },
  };
}
