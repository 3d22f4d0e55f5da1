// The view of what is on the Quest: GET /api/maps, newest first, a search over title, artist
// and mapper, covers loaded as rows come into sight, removal behind a confirmation; maps can
// be selected (for a playlist) and the list narrowed to a set of hashes.
import {
  confirmRemoval,
  describeMapsReply,
  difficultyLabel,
  formatSize,
  mapByline,
  MAPS_TEXT,
  mapsSummary,
  removeLabel,
} from './messages.js';

const apiPath = (folder) => `/api/maps/${encodeURIComponent(folder)}`;

function matches(map, words) {
  const hay = [map.title, map.subtitle, map.artist, map.mapper, map.name ?? map.folder].join('\n').toLowerCase();
  return words.every((w) => hay.includes(w));
}

// `query()` gives the device's query string ('' or '?serial=...') for every call.
// `onSelect(count)` follows the number of selected maps; `update(map)` queues the install of a
// map's new version from the site ({key, title, replace}).
export function createMapsView(
  panel,
  { query = () => '', announce = () => {}, onSelect = () => {}, update = () => {} } = {},
) {
  const $ = (sel) => panel.querySelector(sel);
  const list = $('#maps');
  const summary = $('#maps-summary');
  const note = $('#maps-note');
  const search = $('#maps-search');
  const refreshButton = $('#maps-refresh');
  const updateAll = $('#maps-update-all');
  updateAll.textContent = MAPS_TEXT.updateAll;
  $('#maps-title').textContent = MAPS_TEXT.title;
  refreshButton.textContent = MAPS_TEXT.refresh;
  search.placeholder = MAPS_TEXT.search;
  search.setAttribute('aria-label', MAPS_TEXT.searchLabel);

  let maps = [];
  let free = null;
  let loaded = false;
  let loading = null;
  let confirming = null; // folder whose removal awaits a yes
  let standing = ''; // what the last removal had to say, kept through redraws until the next load
  const fresh = new Set(); // folders installed from this window
  const selected = new Set(); // folders chosen for a playlist
  let only = null; // the hashes the list is narrowed to, or null
  let updates = new Map(); // folder -> {key, newHash}: a newer version is on the site
  const updating = new Set(); // folders whose update has been queued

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

  function setNote(text) {
    note.textContent = text;
    note.hidden = !text;
  }

  function row(map) {
    const li = document.createElement('li');
    li.className = 'row map-row';
    li.dataset.folder = map.folder;
    if (map.broken) li.dataset.broken = 'true';
    if (fresh.has(map.folder)) li.dataset.fresh = 'true';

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
    for (const d of map.difficulties || []) {
      const chip = document.createElement('span');
      chip.className = 'chip';
      chip.textContent = difficultyLabel(d);
      diffs.append(chip);
    }
    const size = document.createElement('span');
    size.className = 'map-size';
    size.textContent = typeof map.bytes === 'number' ? formatSize(map.bytes) : '';
    diffs.append(size);
    main.append(title, by, diffs);

    const actions = document.createElement('div');
    actions.className = 'map-actions';
    if (confirming === map.folder) {
      const ask = document.createElement('p');
      ask.className = 'map-confirm';
      ask.textContent = confirmRemoval(map.title);
      const yes = document.createElement('button');
      yes.type = 'button';
      yes.className = 'button small danger';
      yes.textContent = MAPS_TEXT.remove;
      yes.dataset.action = 'confirm';
      const no = document.createElement('button');
      no.type = 'button';
      no.className = 'button small quiet';
      no.textContent = MAPS_TEXT.keep;
      no.dataset.action = 'keep';
      actions.append(ask, yes, no);
    } else {
      const u = updates.get(map.folder);
      if (u) {
        const up = document.createElement('button');
        up.type = 'button';
        up.className = 'button small';
        up.textContent = updating.has(map.folder) ? MAPS_TEXT.updateQueued : MAPS_TEXT.update;
        up.disabled = updating.has(map.folder);
        up.setAttribute('aria-label', `${MAPS_TEXT.update}: ${map.title}`);
        up.dataset.action = 'update';
        actions.append(up);
      }
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'button small quiet';
      remove.textContent = MAPS_TEXT.remove;
      remove.setAttribute('aria-label', removeLabel(map.title));
      remove.dataset.action = 'remove';
      actions.append(remove);
    }
    // A map without a hash (a broken one) cannot go into a playlist.
    const pick = document.createElement('input');
    pick.type = 'checkbox';
    pick.className = 'map-pick';
    pick.checked = selected.has(map.folder);
    pick.disabled = !map.hash;
    pick.setAttribute('aria-label', `Select ${map.title}`);
    li.append(pick, art, main, actions);
    return li;
  }

  function render(focusAction) {
    // A render of its own (a listing or the update marks arriving) leaves the focus on the
    // row's control that had it, not on the page.
    const at = document.activeElement;
    const held = list.contains(at) && at.dataset.action && !at.disabled ? [at.closest('.map-row').dataset.folder, at.dataset.action] : null;
    focusAction = focusAction || held;
    const words = search.value.toLowerCase().split(/\s+/).filter(Boolean);
    const shown = maps.filter((m) => matches(m, words) && (!only || only.has(m.hash)));
    list.replaceChildren(...shown.map(row));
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
        maps.sort((a, b) => (b.modified || 0) - (a.modified || 0));
        free = typeof body.free_bytes === 'number' ? body.free_bytes : null;
        for (const folder of [...selected]) {
          if (!maps.some((m) => m.folder === folder && m.hash)) selected.delete(folder);
        }
        onSelect(selected.size);
        loaded = true;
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

  async function remove(folder) {
    standing = '';
    const map = maps.find((m) => m.folder === folder);
    const button = list.querySelector(`[data-folder="${CSS.escape(folder)}"] [data-action="confirm"]`);
    if (button) {
      button.disabled = true;
      button.textContent = MAPS_TEXT.removing;
    }
    let problem;
    try {
      const r = await fetch(`${apiPath(folder)}${query()}`, { method: 'DELETE' });
      problem = describeMapsReply(r.status, await r.text());
    } catch {
      problem = describeMapsReply(0, '');
    }
    confirming = null;
    await load();
    // Said after the list is drawn again, and kept when a later redraw (the site's update
    // marks arriving) draws it once more.
    standing = problem || '';
    if (problem) setNote(problem);
    announce(problem || `${map ? map.title : folder}: removed`);
    search.focus();
  }

  list.addEventListener('click', (e) => {
    const button = e.target.closest('button[data-action]');
    if (!button) return;
    const folder = button.closest('.map-row').dataset.folder;
    const action = button.dataset.action;
    if (action === 'remove') {
      confirming = folder;
      render([folder, 'keep']);
    } else if (action === 'keep') {
      confirming = null;
      render([folder, 'remove']);
    } else if (action === 'confirm') {
      remove(folder);
    } else if (action === 'update') {
      queueUpdate(folder);
      render([folder, 'remove']);
    }
  });
  list.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !confirming) return;
    const folder = confirming;
    confirming = null;
    render([folder, 'remove']);
  });
  list.addEventListener('change', (e) => {
    if (!e.target.matches('.map-pick')) return;
    const folder = e.target.closest('.map-row').dataset.folder;
    if (e.target.checked) selected.add(folder);
    else selected.delete(folder);
    onSelect(selected.size);
  });
  search.addEventListener('input', () => render());
  refreshButton.addEventListener('click', () => loadAnew());
  updateAll.addEventListener('click', () => {
    for (const folder of updates.keys()) queueUpdate(folder);
    render();
    search.focus();
  });

  // A load asked for from outside a removal: what the last removal said is over.
  function loadAnew() {
    standing = '';
    return load();
  }

  return {
    load: loadAnew,
    // Another headset was chosen: what was listed is of the one before.
    changed() {
      selected.clear();
      onSelect(0);
      if (loaded) loadAnew();
    },
    // The selected maps, in the list's order.
    selection() {
      return maps.filter((m) => selected.has(m.folder) && m.hash);
    },
    // Shows only the maps whose hash is in `hashes`; null shows all.
    showOnly(hashes) {
      only = hashes;
      render();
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
