// Every text the playlists part of the page shows, and the reading of the playlists routes'
// replies into words. Pure functions.
import { describeMapsReply, headsetRefusal, readBody } from './messages.js';

export const PLAYLIST_TEXT = {
  title: 'Playlists',
  save: 'Save as playlist…',
  saveHint: 'Select maps below to save them as a playlist.',
  nameLabel: 'Playlist title',
  namePlaceholder: 'My playlist',
  saveConfirm: 'Save',
  saving: 'Saving…',
  cancel: 'Cancel',
  remove: 'Remove',
  removing: 'Removing…',
  keep: 'Keep',
  download: 'Download',
  showSongs: 'Show its songs',
  showAll: 'Show all maps',
  empty: 'No playlists on the headset.',
  loading: 'Reading the playlists on the headset…',
  broken: 'Not a playlist this program can read',
  installMissing: 'Install the missing songs',
  selectLabel: (title) => `Select ${title}`,
};

// Playlist files go into the install queue beside map archives.
export const isPlaylistFile = (name) => /\.(bplist|json)$/i.test(name);

// The largest playlist file the service reads: 10 MiB.
export const MAX_PLAYLIST_BYTES = 10 * 1024 * 1024;

export const PLAYLIST_TOO_LARGE = {
  ok: false,
  text: 'This playlist file is larger than 10 MiB, more than any playlist needs.',
};

export function songsOnHeadset(installed, total) {
  return `${installed} of ${total} song${total === 1 ? '' : 's'} on the headset`;
}

// The line of a playlist whose missing songs are installed: {title, total, ended: outcomes in
// the order they came, each {ok, code, name}}. "12 of 40" while they run; at the end how many
// were installed and which songs the map site did not have.
export function playlistRunLine({ title, total, ended }) {
  if (ended.length < total) return `Installing the missing songs of “${title}”: ${ended.length} of ${total}`;
  const installed = ended.filter((o) => o.ok).length;
  const lacking = ended.filter((o) => !o.ok && o.code === 'site_not_found').map((o) => o.name);
  const failed = ended.filter((o) => !o.ok && o.code !== 'site_not_found').length;
  let line = `“${title}”: ${installed} of ${total} missing song${total === 1 ? '' : 's'} installed.`;
  if (lacking.length) line += ` The map site does not have: ${lacking.join(', ')}.`;
  if (failed) line += ` ${failed} could not be installed; see the rows below.`;
  return line;
}

// A playlist's address, as a one-click link hands it over, rather than a file's name.
export const isPlaylistAddress = (name) => /^https?:\/\//i.test(name);

export function confirmPlaylistRemoval(title) {
  return `Remove the playlist “${title}”? Its maps stay on the headset.`;
}

export function filteredTo(title) {
  return `Showing the maps of “${title}”.`;
}

export function savedAs(file) {
  return `Saved on the headset as ${file}.`;
}

const ERRORS = {
  bad_url: 'Playlists can only be fetched over https from beatsaver.com.',
};

// The outcome of adding a playlist, as a queue row shows it: {ok, text}.
export function describePlaylistAdd(httpStatus, text) {
  const body = readBody(text);
  if (httpStatus === 200 && body && body.ok) {
    const songs = Array.isArray(body.songs) ? body.songs : [];
    const known = songs.length - (body.unknown || 0);
    let line = `Added “${body.title || body.file}”: ${songsOnHeadset(known - (body.missing || 0), known)}`;
    if (body.missing) line += `; ${body.missing} missing`;
    if (body.unknown) line += `; ${body.unknown} without a valid hash`;
    return { ok: true, text: `${line}.`, playlist: body };
  }
  const code = body?.error_code;
  if (code === 'bad_playlist') {
    const why = typeof body.error === 'string' && body.error ? `: ${body.error}` : '';
    return { ok: false, text: `Not a playlist this program can read${why}.`, lasting: true };
  }
  if (code === 'write_failed') {
    const why = typeof body.error === 'string' && body.error ? `: ${body.error}` : '';
    return { ok: false, text: `Writing the playlist onto the headset failed${why}` };
  }
  if (httpStatus === 413) return { ...PLAYLIST_TOO_LARGE, lasting: true };
  if (ERRORS[code]) return { ok: false, text: ERRORS[code], lasting: true };
  return {
    ok: false,
    text: describeMapsReply(httpStatus, text),
    refusal: headsetRefusal(httpStatus, text),
  };
}

// A problem with a listing or a removal, in words; null when the reply is a success.
export function describePlaylistsReply(httpStatus, text) {
  const body = readBody(text);
  if (httpStatus === 200 && body) return null;
  if (body?.error_code === 'delete_failed') {
    const why = typeof body.error === 'string' && body.error ? `: ${body.error}` : '';
    return `Removing the playlist failed${why}`;
  }
  if (body?.error_code === 'not_found') return 'That playlist is no longer on the headset.';
  return describeMapsReply(httpStatus, text);
}
