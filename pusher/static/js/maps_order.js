// The order and narrowing of the library view: sort keys, the search, the difficulty and
// characteristic filters, and copies of one map (the same hash) kept together. Pure functions
// over the listing's map objects; what they compute once per map is remembered per object.

export const SORTS = {
  added: { label: 'Date added', descending: true, value: (m) => m.modified || 0 },
  title: { label: 'Title', descending: false, value: (m) => m.title || '' },
  artist: { label: 'Artist', descending: false, value: (m) => m.artist || '' },
  mapper: { label: 'Mapper', descending: false, value: (m) => m.mapper || '' },
  size: { label: 'Size', descending: true, value: (m) => (typeof m.bytes === 'number' ? m.bytes : null) },
  bpm: { label: 'BPM', descending: true, value: (m) => (typeof m.bpm === 'number' ? m.bpm : null) },
  length: { label: 'Length', descending: true, value: (m) => (typeof m.length === 'number' ? m.length : null) },
};
export const DEFAULT_SORT = 'added';

export const DIFFICULTIES = ['Easy', 'Normal', 'Hard', 'Expert', 'ExpertPlus'];

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
const searchText = new WeakMap();

function haystack(map) {
  let hay = searchText.get(map);
  if (hay === undefined) {
    hay = [map.title, map.subtitle, map.artist, map.mapper, map.name ?? map.folder].join('\n').toLowerCase();
    searchText.set(map, hay);
  }
  return hay;
}

// The characteristics the maps have, Standard first, then by name.
export function characteristicsOf(maps) {
  const seen = new Set();
  for (const m of maps) for (const d of m.difficulties || []) if (d.characteristic) seen.add(d.characteristic);
  return [...seen].sort((a, b) => (a === 'Standard' ? -1 : b === 'Standard' ? 1 : collator.compare(a, b)));
}

// Copies of one map: hash -> its maps, newest first; only hashes with two or more.
export function copiesByHash(maps) {
  const all = new Map();
  for (const m of maps) {
    if (!m.hash) continue;
    const group = all.get(m.hash);
    if (group) group.push(m);
    else all.set(m.hash, [m]);
  }
  const copies = new Map();
  for (const [hash, group] of all) {
    if (group.length > 1) copies.set(hash, group.sort((a, b) => (b.modified || 0) - (a.modified || 0)));
  }
  return copies;
}

// Whether a map has a difficulty of `difficulty` (any, when empty) in `characteristic` (any,
// when empty).
function hasLevel(map, difficulty, characteristic) {
  if (!difficulty && !characteristic) return true;
  return (map.difficulties || []).some(
    (d) => (!difficulty || d.difficulty === difficulty) && (!characteristic || d.characteristic === characteristic),
  );
}

// The maps shown: those matching every word of `search` (title, subtitle, artist, mapper,
// folder), the filters and `only` (a set of hashes, or null), in the order of `sort` (a key of
// SORTS; `reversed` turns its usual direction round). Maps without the sort's value come last
// either way; ties keep the newest first. Copies of one map follow the first of them shown.
export function arrange(maps, { search = '', sort = DEFAULT_SORT, reversed = false, difficulty = '', characteristic = '', only = null, copies = null } = {}) {
  const words = search.toLowerCase().split(/\s+/).filter(Boolean);
  const shown = maps.filter(
    (m) => (!only || only.has(m.hash)) && hasLevel(m, difficulty, characteristic) && words.every((w) => haystack(m).includes(w)),
  );
  const s = SORTS[sort] || SORTS[DEFAULT_SORT];
  const sign = s.descending !== reversed ? -1 : 1;
  const keyed = shown.map((m) => ({ m, v: s.value(m) }));
  keyed.sort((a, b) => {
    if (a.v === null || b.v === null) {
      if (a.v !== b.v) return a.v === null ? 1 : -1;
    } else {
      const c = typeof a.v === 'string' ? collator.compare(a.v, b.v) : a.v - b.v;
      if (c) return sign * c;
    }
    return (b.m.modified || 0) - (a.m.modified || 0);
  });
  if (!copies || !copies.size) return keyed.map((k) => k.m);
  const out = [];
  const placed = new Set();
  const members = new Map(); // hash -> its members shown, in this order
  for (const { m } of keyed) {
    if (!copies.has(m.hash)) continue;
    if (!members.has(m.hash)) members.set(m.hash, []);
    members.get(m.hash).push(m);
  }
  for (const { m } of keyed) {
    if (placed.has(m)) continue;
    const group = members.get(m.hash);
    for (const g of group || [m]) {
      placed.add(g);
      out.push(g);
    }
  }
  return out;
}
