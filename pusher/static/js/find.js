// The "Find maps" view: a search of BeatSaver through the service (GET /api/site/search),
// debounced as the player types and at once on Enter, in the chosen order; results with cover,
// song, mapper, BPM, length, votes and an "Installed" mark; Install hands the map to the
// queue; a play button for the audio preview; more results on demand.
import { describeSearch, FIND_TEXT, songLength, mapByline } from './messages.js';
import { request } from './request.js';

const DEBOUNCE_MS = 400;
const SEARCH_STALL_MS = 45 * 1000;

// `query()` gives the device's query string ('' or '?serial=...'); `install(map)` queues one
// map ({key, title}).
export function createFindView(panel, { query = () => '', install = () => {}, announce = () => {} } = {}) {
  const $ = (sel) => panel.querySelector(sel);
  const form = $('#find-form');
  const input = $('#find-q');
  const sort = $('#find-sort');
  const list = $('#find-results');
  const note = $('#find-note');
  const more = $('#find-more');
  const audio = $('#find-audio');
  input.placeholder = FIND_TEXT.search;
  input.setAttribute('aria-label', FIND_TEXT.searchLabel);
  sort.setAttribute('aria-label', FIND_TEXT.sortLabel);
  for (const [value, label] of Object.entries(FIND_TEXT.sorts)) sort.add(new Option(label, value));
  more.textContent = FIND_TEXT.more;

  let timer = 0;
  let asked = 0; // numbers the searches: only the newest one's answer is shown
  let page = 0;
  let shown = { q: null, sort: null };
  let playing = null; // the play button of the preview that plays
  const installed = new Set();

  function setNote(text) {
    note.textContent = text;
    note.hidden = !text;
  }

  // The search path with the device's serial, for the "Installed" marks.
  function searchUrl(q, order, p) {
    const device = query();
    const params = new URLSearchParams({ q, sort: order, page: String(p) });
    return `/api/site/search?${params}${device ? `&${device.slice(1)}` : ''}`;
  }

  function stopPreview() {
    audio.pause();
    if (playing) {
      playing.textContent = '▶';
      playing.setAttribute('aria-label', FIND_TEXT.play);
      playing.setAttribute('aria-pressed', 'false');
    }
    playing = null;
  }

  function togglePreview(button, key) {
    if (playing === button) {
      stopPreview();
      return;
    }
    stopPreview();
    audio.src = `/api/site/maps/${encodeURIComponent(key)}/preview`;
    audio.play().catch(() => stopPreview());
    playing = button;
    button.textContent = '■';
    button.setAttribute('aria-label', FIND_TEXT.stop);
    button.setAttribute('aria-pressed', 'true');
  }

  function markInstalled(li) {
    if (li.dataset.installed === 'true') return;
    li.dataset.installed = 'true';
    const mark = document.createElement('span');
    mark.className = 'map-fresh find-mark';
    mark.textContent = FIND_TEXT.installed;
    li.querySelector('.map-title').append(' ', mark);
  }

  function row(map) {
    const li = document.createElement('li');
    li.className = 'row map-row find-row';
    li.dataset.key = map.key;
    const cover = document.createElement('img');
    cover.className = 'map-cover';
    cover.alt = '';
    cover.loading = 'lazy';
    cover.src = `/api/site/maps/${encodeURIComponent(map.key)}/cover`;
    cover.addEventListener('error', () => cover.replaceWith(Object.assign(document.createElement('div'), { className: 'map-cover' })));

    const main = document.createElement('div');
    main.className = 'map-main';
    const song = map.song || map.name || map.key;
    const title = document.createElement('p');
    title.className = 'map-title';
    title.textContent = song;
    const by = document.createElement('p');
    by.className = 'map-by';
    by.textContent = mapByline({ artist: map.songAuthor, mapper: map.mapper });
    const facts = document.createElement('p');
    facts.className = 'map-size find-facts';
    const bpm = Number(map.bpm) ? `${Math.round(map.bpm)} BPM · ` : '';
    facts.textContent = `${bpm}${songLength(map.duration)} · ▲ ${map.upvotes ?? 0} ▼ ${map.downvotes ?? 0} · ${map.key}`;
    main.append(title, by, facts);

    const actions = document.createElement('div');
    actions.className = 'map-actions';
    const play = document.createElement('button');
    play.type = 'button';
    play.className = 'button quiet small find-play';
    play.textContent = '▶';
    play.setAttribute('aria-label', FIND_TEXT.play);
    play.setAttribute('aria-pressed', 'false');
    play.addEventListener('click', () => togglePreview(play, map.key));
    const add = document.createElement('button');
    add.type = 'button';
    add.className = 'button small find-install';
    add.textContent = FIND_TEXT.install;
    add.setAttribute('aria-label', `${FIND_TEXT.install}: ${song}`);
    add.addEventListener('click', () => {
      install({ key: map.key, title: `${song} (${map.key})` });
      add.textContent = FIND_TEXT.queued;
      announce(`${song}: ${FIND_TEXT.queued}`);
    });
    actions.append(play, add);
    li.append(cover, main, actions);
    if (map.installed || installed.has(map.key)) markInstalled(li);
    return li;
  }

  async function search({ next = false } = {}) {
    clearTimeout(timer);
    const q = input.value.trim();
    const order = sort.value;
    if (!next && q === shown.q && order === shown.sort) return;
    if (!q) {
      asked += 1;
      shown = { q, sort: order };
      list.replaceChildren();
      more.hidden = true;
      setNote('');
      return;
    }
    const mine = ++asked;
    const p = next ? page + 1 : 0;
    if (!next) setNote(FIND_TEXT.searching);
    more.disabled = true;
    const r = await request('GET', searchUrl(q, order, p), { stallMs: SEARCH_STALL_MS });
    if (mine !== asked) return;
    more.disabled = false;
    const answer = r.status !== undefined ? describeSearch(r.status, r.text) : { text: FIND_TEXT.offline };
    if (answer.text) {
      setNote(answer.text);
      if (!next) list.replaceChildren();
      more.hidden = true;
      shown = { q: null, sort: null };
      return;
    }
    shown = { q, sort: order };
    page = p;
    if (!next) {
      stopPreview();
      list.replaceChildren();
    }
    list.append(...answer.maps.map(row));
    setNote(list.children.length ? '' : FIND_TEXT.noResults);
    more.hidden = !answer.more;
  }

  input.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => search(), DEBOUNCE_MS);
  });
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    search();
  });
  sort.addEventListener('change', () => search());
  more.addEventListener('click', () => search({ next: true }));
  audio.addEventListener('ended', stopPreview);

  // Whether one-click links open here, and the button that makes it so.
  const handlerState = $('#handler-state');
  const handlerSet = $('#handler-set');
  handlerSet.textContent = FIND_TEXT.handlerAsk;
  function showHandler(answer) {
    handlerState.textContent = answer.text ?? (answer.handler ? FIND_TEXT.handlerYes : FIND_TEXT.handlerNo);
    handlerSet.hidden = answer.handler === true;
  }
  async function askHandler(method) {
    const r = await request(method, '/api/site/handler', { stallMs: SEARCH_STALL_MS });
    let body = null;
    try {
      body = JSON.parse(r.text);
    } catch {
      // Shown as a failure below.
    }
    if (r.status === 200 && body && typeof body.handler === 'boolean') return showHandler(body);
    const detail = body && typeof body.error === 'string' ? `: ${body.error}` : '';
    showHandler({ handler: false, text: `${FIND_TEXT.handlerFailed}${detail}.` });
  }
  handlerSet.addEventListener('click', () => askHandler('POST'));

  return {
    // The view is shown: the handler's state is asked again (another program may have taken
    // the links meanwhile).
    shown() {
      askHandler('GET');
    },
    // A map from the site has been installed: its row (and later ones) show the mark.
    installed(key) {
      if (!key) return;
      installed.add(key);
      for (const li of list.querySelectorAll('.find-row')) {
        if (li.dataset.key === key) markInstalled(li);
      }
    },
    focus() {
      input.focus();
    },
  };
}
