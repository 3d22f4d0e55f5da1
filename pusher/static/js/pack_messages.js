// The words of map packs, dropped map folders and the new-version question. Pure functions of
// the service's reply, with no DOM, so they can be checked outside a browser.
import { describeInstall, formatSize, MAX_BODY } from './messages.js';

export const PACK_TEXT = {
  question: 'Replace the old version?',
  replace: 'Replace',
  keepBoth: 'Keep both',
  details: 'Each map',
};

// The status a pack's failed map would have had as an install of its own.
const STATUS_OF = { push_failed: 500, list_failed: 500, new_version: 409, not_found: 404 };

const quoted = (folder) => `“${folder}”`;

// What an installed folder holding an earlier version means: said in the question's row.
export function describeEarlier(folders) {
  if (folders.length === 1) return `${quoted(folders[0])} holds an earlier version of this song.`;
  return `${folders.map(quoted).join(', ')} hold earlier versions of songs in this archive.`;
}

// One map of a pack's reply: {ok, asking, text}.
export function describeMapEntry(entry) {
  if (entry.ok === true) return { ok: true, asking: false, text: describeInstall(200, JSON.stringify(entry)).text };
  if (entry.error_code === 'new_version') {
    const folder = typeof entry.folder === 'string' ? entry.folder : '';
    return { ok: false, asking: true, text: `${PACK_TEXT.question} ${describeEarlier([folder])}` };
  }
  const status = STATUS_OF[entry.error_code] ?? 400;
  return { ok: false, asking: false, text: describeInstall(status, JSON.stringify(entry)).text };
}

// The row's line for a pack: "3 maps: 2 installed, 1 already on your Quest".
export function describePack(maps) {
  const read = maps.map((m) => ({ entry: m, ...describeMapEntry(m) }));
  const already = read.filter((m) => m.ok && m.entry.already_installed === true).length;
  const installed = read.filter((m) => m.ok).length - already;
  const asking = read.filter((m) => m.asking).length;
  const failed = read.length - installed - already - asking;
  const parts = [];
  if (installed) parts.push(`${installed} installed`);
  if (already) parts.push(`${already} already on your Quest`);
  if (asking) parts.push(`${asking} waiting for your answer`);
  if (failed) parts.push(`${failed} failed`);
  return { ok: failed === 0 && asking === 0, text: `${maps.length} maps: ${parts.join(', ')}` };
}

export function folderHoldsNoMap(name) {
  return `No map in the folder ${quoted(name)}: it holds no Info.dat.`;
}

export function folderTooLarge(name) {
  return `The folder ${quoted(name)} is too large: maps over ${formatSize(MAX_BODY)} are refused.`;
}

export function folderUnreadable(name) {
  return `The folder ${quoted(name)} could not be read: drop it again, or drop its zip.`;
}
