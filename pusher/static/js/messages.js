// The page's words: what the service's replies mean to a player and what to do next.
// Pure functions of the reply, with no DOM, so they can be checked outside a browser.

// Where adb comes from, by the system the page runs on (the service runs on the same one).
const ADB_SOURCE = {
  linux:
    'On Linux the distribution’s adb package serves: sudo apt install adb on Debian and ' +
    'Ubuntu (the package is called adb or android-tools elsewhere).',
  windows:
    'On Windows, download Android’s SDK Platform Tools and put the folder that holds adb.exe ' +
    'on your PATH.',
  other: 'Install Android’s SDK Platform Tools so that adb is on your PATH.',
};

// The mod loader's folder, which holds the song folders the service looks for
// (SongCore/CustomLevels, then SongLoader/CustomLevels).
const MODS = '/sdcard/ModData/com.beatgames.beatsaber/Mods';

// "linux", "windows" or "other", from a user-agent text.
export function hostSystem(userAgent = globalThis.navigator?.userAgent ?? '') {
  if (/Windows/.test(userAgent)) return 'windows';
  if (/Linux|X11|CrOS/.test(userAgent) && !/Android/.test(userAgent)) return 'linux';
  return 'other';
}

const STATES = {
  no_adb: {
    tone: 'bad',
    headline: 'The adb tool is missing',
    hint: (system) => `Vexmoor Push reaches the headset through Android’s adb tool. ${ADB_SOURCE[system]}`,
  },
  none: {
    tone: 'warn',
    headline: 'No headset connected',
    hint:
      'Connect the Quest with a USB cable. Developer mode must be on (Meta Horizon app, ' +
      'headset settings).',
  },
  unauthorized: {
    tone: 'warn',
    headline: 'Allow USB debugging on the headset',
    hint:
      'Put the headset on and accept “Allow USB debugging?”. Tick “Always allow from this ' +
      'computer” so it does not ask again.',
  },
  offline: {
    tone: 'warn',
    headline: 'The headset is not answering',
    hint: 'Unplug the USB cable and plug it back in. Wake the headset if it is asleep.',
  },
  no_mods: {
    tone: 'warn',
    headline: (model) => `Mods missing on ${model || 'the headset'}`,
    hint:
      `No SongCore or SongLoader CustomLevels folder in ${MODS}. Install the mod loader ` +
      '(Scotland2) and SongCore, then start the game once.',
  },
  ok: {
    tone: 'ok',
    headline: (model) => `Ready: ${model || 'headset connected'}`,
    hint: 'Drop map archives anywhere on this window to install them.',
  },
};

// The same states for a headset reached over Wi-Fi: nothing in them may send the player to
// the USB cable.
const WIFI_STATES = {
  none: {
    tone: 'warn',
    headline: 'The headset on Wi-Fi is gone',
    hint:
      'Wake the headset and check that it is on the same network as this computer, then ' +
      'connect by address again.',
  },
  unauthorized: {
    tone: 'warn',
    headline: 'Allow debugging on the headset',
    hint: 'Put the headset on and accept “Allow debugging?” for this computer.',
  },
  offline: {
    tone: 'warn',
    headline: 'The headset is not answering over Wi-Fi',
    hint: 'Wake the headset and check that it is still on the same network as this computer.',
  },
  ok: {
    tone: 'ok',
    headline: (model) => `Ready over Wi-Fi: ${model || 'headset connected'}`,
    hint: 'Drop map archives anywhere on this window to install them.',
  },
};

export const DEVICE_STATES = Object.keys(STATES);

// What the status card shows for one status answer.
//   answer: {state, model, wifi} from readStatus, {unreachable: true}, or {badReply: httpStatus}
//   system: hostSystem()'s answer, for the words that differ between systems
export function describeStatus(answer, system = hostSystem()) {
  if (answer.unreachable) {
    return {
      tone: 'bad',
      headline: 'The service is not answering',
      hint: 'Vexmoor Push’s background service may have stopped. Close this window and start the app again.',
    };
  }
  const s = (answer.wifi && WIFI_STATES[answer.state]) || STATES[answer.state];
  if (!s) {
    const what = answer.badReply ? ` (HTTP ${answer.badReply})` : '';
    return {
      tone: 'bad',
      headline: 'The headset state could not be read',
      hint: `The service gave an unexpected answer${what}. Asking again shortly.`,
    };
  }
  const headline = typeof s.headline === 'function' ? s.headline(answer.model) : s.headline;
  const hint = typeof s.hint === 'function' ? s.hint(system) : s.hint;
  return { tone: s.tone, headline, hint };
}

// A serial of adb's network transport: "host:port", or a name found on the network.
const NETWORK_SERIAL = /:\d{1,5}$|\._adb-tls-connect\._tcp/;

function readDevices(list) {
  if (!Array.isArray(list)) return [];
  return list
    .filter((d) => d && typeof d.serial === 'string' && d.serial && typeof d.state === 'string')
    .map((d) => ({
      serial: d.serial,
      state: d.state,
      model: typeof d.model === 'string' ? d.model : '',
      wifi: d.wifi === true,
      // The headset's name and, on Wi-Fi, its USB serial, when the settings know them.
      ...(typeof d.name === 'string' && d.name ? { name: d.name } : {}),
      ...(typeof d.usb_serial === 'string' && d.usb_serial ? { usbSerial: d.usb_serial } : {}),
    }));
}

// Reads a status reply (HTTP status and body text) into an answer for describeStatus.
//   asked: the serial the request named ('' for none); the reply names the device it used.
export function readStatus(httpStatus, bodyText, asked = '') {
  if (httpStatus !== 200) return { badReply: httpStatus };
  let body;
  try {
    body = JSON.parse(bodyText);
  } catch {
    return { badReply: httpStatus };
  }
  if (!body || typeof body !== 'object' || !STATES[body.state]) return { badReply: httpStatus };
  const model = typeof body.model === 'string' ? body.model : '';
  const devices = readDevices(body.devices);
  const serial = typeof body.serial === 'string' ? body.serial : asked;
  const listed = devices.find((d) => d.serial === serial);
  const wifi = listed ? listed.wifi : NETWORK_SERIAL.test(serial);
  return { state: body.state, model, serial, devices, wifi };
}

// The shortest end (4 characters at least) of each serial that tells them all apart.
function serialEnds(serials) {
  const longest = Math.max(...serials.map((s) => s.length));
  for (let n = 4; n < longest; n++) {
    const ends = serials.map((s) => s.slice(-n));
    if (new Set(ends).size === serials.length) return ends;
  }
  return serials;
}

// What tells a headset apart from others of its model: its Wi-Fi address (the port only when
// it is not adb's own), or the end of its serial.
function tellApart(device, end) {
  if (device.wifi) return device.serial.replace(/:5555$/, '');
  return end.length < device.serial.length ? `…${end}` : end;
}

// The picker's words for one device; `all` the devices it is listed with, so that headsets
// that would read the same (the same model, or the same name) are told apart.
export function deviceLabel(device, all = [device]) {
  const how = device.wifi ? 'Wi-Fi' : 'USB';
  if (device.gone) return `${device.name || device.serial} (not connected)`;
  if (device.state === 'unauthorized') return `${device.serial} (${how}, debugging not allowed yet)`;
  if (device.state !== 'ok') return `${device.serial} (${how}, not answering)`;
  const model = device.model || device.serial;
  const plain = (d) => {
    const way = d.wifi ? 'Wi-Fi' : 'USB';
    return d.name ? `${d.name} (${d.model || d.serial}, ${way})` : `${d.model || d.serial} (${way})`;
  };
  const alike = all.filter((d) => d.state === 'ok' && !d.gone && plain(d) === plain(device));
  if (alike.length < 2) return plain(device);
  const ends = serialEnds(alike.map((d) => d.serial));
  const tag = tellApart(device, ends[alike.findIndex((d) => d.serial === device.serial)]);
  return device.name ? `${device.name} (${model} ${tag}, ${how})` : `${model} ${tag} (${how})`;
}

// A remembered Wi-Fi address offered again: whose it is, by the name given, else the end of
// its serial (an address kept under itself is a headset reached by its address alone).
export function knownAddressLabel(serial, address, name) {
  if (name) return `${name} at ${address}`;
  if (serial === address) return address;
  return `Headset …${serial.slice(-4)} at ${address}`;
}

export const WIFI_TEXTS = {
  switching: 'Switching the headset to Wi-Fi…',
  switched: (serial) => `Connected over Wi-Fi as ${serial}. You can unplug the USB cable now.`,
  nameSaved: (name) => (name ? `This headset is now called “${name}”.` : 'The headset’s name is removed.'),
  nameNotKept: 'The name could not be kept: the Vexmoor Push service did not take it.',
  connecting: (address) => `Connecting to ${address}…`,
  typeAddress: 'Type the headset’s address first, such as 192.168.1.42.',
};

const WIFI_ERRORS = {
  bad_address:
    'That is not an address on your own network: type the headset’s IP address, such as ' +
    '192.168.1.42, or 192.168.1.42:5555.',
  bad_serial: 'That headset name cannot be used.',
  no_wifi: 'The headset has no Wi-Fi address: connect it to the same network as this computer.',
  no_adb: 'The adb tool is missing: install the Android SDK Platform Tools.',
  none: 'No headset connected: connect the Quest by USB first.',
  unauthorized: 'USB debugging is not allowed yet: accept the prompt in the headset.',
  offline: 'The headset is not answering: reconnect the USB cable.',
  forbidden: 'Refused: the service only takes this from its own page.',
};

// The outcome of a Wi-Fi call (POST /api/quest/wifi or /api/quest/connect): {ok, text, serial}.
export function describeWifi(httpStatus, bodyText) {
  let body = null;
  try {
    body = JSON.parse(bodyText);
  } catch {
    // A standard reply in plain text.
  }
  if (!body || typeof body !== 'object') body = {};
  if (httpStatus === 200 && body.ok === true && typeof body.serial === 'string') {
    return { ok: true, serial: body.serial, text: `Connected over Wi-Fi as ${body.serial}.` };
  }
  const detail = typeof body.error === 'string' && body.error ? body.error : 'no details given';
  if (body.error_code === 'connect_failed') return { ok: false, text: `Could not connect: ${detail}` };
  if (body.error_code === 'wifi_failed') {
    return { ok: false, text: `The headset did not switch to Wi-Fi: ${detail}` };
  }
  if (httpStatus === 403) return { ok: false, text: WIFI_ERRORS.forbidden };
  if (WIFI_ERRORS[body.error_code]) return { ok: false, text: WIFI_ERRORS[body.error_code] };
  return { ok: false, text: `Unexpected reply from the service (HTTP ${httpStatus}).` };
}

const INSTALL_ERRORS = {
  not_zip: 'Not a map archive: only .zip files can be installed.',
  no_adb: (system) =>
    ({
      linux: 'The adb tool is missing: install your distribution’s adb package (sudo apt install adb).',
      windows: 'The adb tool is missing: install Android’s SDK Platform Tools and put adb.exe on your PATH.',
      other: 'The adb tool is missing: install the Android SDK Platform Tools.',
    })[system],
  none: 'No headset connected: connect the Quest by USB.',
  unauthorized: 'USB debugging is not allowed yet: accept the prompt in the headset.',
  offline: 'The headset is not answering: reconnect the USB cable.',
  no_mods: 'The game’s mods are missing: install the mod loader and SongCore.',
  bad_zip: 'The archive is damaged or cannot be read.',
  no_info: 'No map in this archive: it holds no Info.dat.',
  forbidden: 'Refused: the service only takes maps from its own page.',
  host_full: 'This computer’s temporary folder is full: free some disk space, then try again.',
  headset_lost: 'The headset disconnected during the copy: reconnect it and press Try again',
};

// The heading of a failure's folded part, which holds the tool's own words.
export const DETAILS = 'Details';

// Install refusals for a headset reached over Wi-Fi.
const WIFI_INSTALL_ERRORS = {
  none: 'The headset on Wi-Fi is gone: wake it, or connect by address again.',
  unauthorized: 'Debugging is not allowed yet: accept the prompt in the headset.',
  offline: 'The headset is not answering over Wi-Fi: wake it and check its network.',
};

// A size as file managers on Linux show it: decimal units (1 kB = 1000 bytes), one decimal.
export function formatSize(bytes) {
  if (bytes < 1000) return bytes === 1 ? '1 byte' : `${bytes} bytes`;
  const units = ['kB', 'MB', 'GB'];
  let value = bytes / 1000;
  let unit = 0;
  // 999,950 bytes rounds to "1000.0 kB": show it as "1.0 MB" instead.
  while (unit < units.length - 1 && value >= 999.95) {
    value /= 1000;
    unit += 1;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

// The service reads no request body over this many bytes (300 MiB).
export const MAX_BODY = 300 * 1024 * 1024;

export const LOST_CONNECTION = 'Lost the connection to the Vexmoor Push service.';
export const TOO_LARGE = {
  ok: false,
  text: `Too large: archives over ${formatSize(MAX_BODY)} are refused.`,
};
export const STALLED_INSTALL = {
  ok: false,
  text: 'The service stopped answering, so this install was given up. Check the headset, then try again.',
};

// The maps already on the headset could not be read (an install then copies nothing).
function listFailed(body) {
  const detail = typeof body.error === 'string' && body.error ? `: ${body.error}` : '';
  return `Reading the maps on your Quest failed${detail}. Check the USB cable, then try again.`;
}

// What the map site's failures mean to a player (installs and searches alike).
export const SITE_ERRORS = {
  bad_key: 'That is not a BeatSaver map key.',
  site_not_found: 'BeatSaver has no such map.',
  site_unreachable: 'BeatSaver cannot be reached: check this computer’s internet connection.',
  site_busy: 'BeatSaver is busy and asks us to wait: try again in a minute.',
  site_bad_reply: 'BeatSaver sent a reply Vexmoor Push does not understand.',
  site_download_failed: 'The download from BeatSaver broke off: try again.',
  site_too_large: `This map is too large: archives over ${formatSize(300 * 1024 * 1024)} are refused.`,
  site_bad_download: 'The downloaded map is not the one BeatSaver lists, so nothing was installed.',
  not_same_map: 'That folder holds another map, so it was not replaced.',
};

// The outcome of one install reply: {ok, text}. `wifi`: the headset is reached over Wi-Fi.
// Failures also carry `details`: the tool's own words (which may name the service's folders),
// for the page to show folded under "Details" only.
export function describeInstall(httpStatus, bodyText, system = hostSystem(), { wifi = false } = {}) {
  let body = null;
  try {
    body = JSON.parse(bodyText);
  } catch {
    // The standard replies (404, 405, 413, the generic 500) are plain text.
  }
  const outcome = installOutcome(httpStatus, body, system, wifi);
  if (!outcome.ok && typeof body?.details === 'string' && body.details) return { ...outcome, details: body.details };
  return outcome;
}

function installOutcome(httpStatus, body, system, wifi) {
  const code = body && typeof body === 'object' ? body.error_code : undefined;
  if (httpStatus !== 200 && Object.hasOwn(SITE_ERRORS, code)) return { ok: false, text: SITE_ERRORS[code] };

  if (httpStatus === 200 && body && body.ok === true && typeof body.name === 'string') {
    // `folder` names the folder as the library does; `name` is for reading.
    const done = { ok: true, name: body.name, folder: typeof body.folder === 'string' ? body.folder : body.name };
    if (body.already_installed === true) return { ...done, text: `Already on your Quest as “${body.name}”` };
    if (body.replaced === true) return { ...done, text: `Updated “${body.name}”` };
    return { ...done, text: `Installed as “${body.name}”` };
  }
  if (code === 'bad_map') {
    const detail = typeof body.error === 'string' && body.error ? `: ${body.error}` : '';
    return { ok: false, text: `The game could not load this map${detail}.` };
  }
  if (httpStatus === 413) return TOO_LARGE;
  if (httpStatus === 403) return { ok: false, text: INSTALL_ERRORS.forbidden };
  if (code === 'host_full') return { ok: false, text: INSTALL_ERRORS.host_full };
  if (code === 'headset_lost') return { ok: false, text: INSTALL_ERRORS.headset_lost };
  if (code === 'push_failed') {
    const detail = typeof body.error === 'string' && body.error ? body.error : 'no details given';
    return { ok: false, text: `Copying to the headset failed: ${detail}` };
  }
  if (code === 'list_failed') return { ok: false, text: listFailed(body) };
  if (httpStatus === 400 && code === 'no_info' && typeof body.error === 'string' && body.error) {
    // The service found an Info.dat, only not where a map's must be.
    return { ok: false, text: `No map installed: ${body.error}` };
  }
  if (httpStatus === 400 && code === 'no_space') {
    const detail = typeof body.error === 'string' && body.error ? ` (${body.error})` : '';
    return { ok: false, text: `Not enough free space on the headset${detail}.` };
  }
  if (httpStatus === 400 && wifi && Object.hasOwn(WIFI_INSTALL_ERRORS, code)) {
    return { ok: false, text: WIFI_INSTALL_ERRORS[code] };
  }
  if (httpStatus === 400 && Object.hasOwn(INSTALL_ERRORS, code)) {
    const text = INSTALL_ERRORS[code];
    return { ok: false, text: typeof text === 'function' ? text(system) : text };
  }
  if (httpStatus === 404 || httpStatus === 405) {
    return {
      ok: false,
      text: `This service does not take installs (HTTP ${httpStatus}). Is it Vexmoor Push?`,
    };
  }
  if (httpStatus >= 500) {
    return {
      ok: false,
      text: `The service hit an unexpected problem (HTTP ${httpStatus}). Try again.`,
    };
  }
  return { ok: false, text: `Unexpected reply from the service (HTTP ${httpStatus}).` };
}

// The view of the maps on BeatSaver.
export const FIND_TEXT = {
  tab: 'Find maps',
  search: 'Search BeatSaver: song, mapper or key',
  searchLabel: 'Search maps on BeatSaver',
  sortLabel: 'Order of results',
  sorts: { Relevance: 'Best match', Latest: 'Newest', Rating: 'Best rated', Curated: 'Curated' },
  searching: 'Searching BeatSaver…',
  noResults: 'No maps found on BeatSaver.',
  more: 'More results',
  install: 'Install',
  installed: 'Installed',
  queued: 'Queued',
  play: 'Play preview',
  stop: 'Stop preview',
  offline: 'BeatSaver cannot be reached: this computer seems to be offline.',
  busy: 'BeatSaver is busy: wait a minute, then search again.',
  handlerAsk: 'Open BeatSaver one-click links with Vexmoor Push',
  handlerFailed: 'Could not make Vexmoor Push open one-click links',
  notALink: 'Not a BeatSaver map link, so nothing was installed.',
  handlerYes: 'BeatSaver one-click links open in Vexmoor Push.',
  handlerNo: 'BeatSaver one-click links open elsewhere.',
};

// A download from the site under way.
export function describeDownload(done, total) {
  if (total > 0) return `Downloading ${Math.round((done / total) * 100)} % of ${formatSize(total)}`;
  return done > 0 ? `Downloading ${formatSize(done)}` : 'Downloading from BeatSaver…';
}

// A song's length: "2:31" for 151 seconds.
export function songLength(seconds) {
  const s = Math.max(0, Math.round(Number(seconds) || 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// A search reply: {maps, more} or {text} saying plainly what went wrong.
export function describeSearch(httpStatus, bodyText) {
  let body = null;
  try {
    body = JSON.parse(bodyText);
  } catch {
    // A plain-text standard reply.
  }
  if (httpStatus === 200 && body && Array.isArray(body.maps)) {
    return { maps: body.maps, more: body.more === true };
  }
  const code = body && typeof body === 'object' ? body.error_code : undefined;
  if (code === 'site_unreachable') return { text: FIND_TEXT.offline };
  if (code === 'site_busy') return { text: FIND_TEXT.busy };
  if (Object.hasOwn(SITE_ERRORS, code)) return { text: SITE_ERRORS[code] };
  return { text: `Unexpected reply from the service (HTTP ${httpStatus}).` };
}

// The view of the maps on the Quest.
export const MAPS_TEXT = {
  tabInstall: 'Install',
  tabMaps: 'On your Quest',
  title: 'On your Quest',
  refresh: 'Refresh',
  search: 'Search title, artist or mapper',
  searchLabel: 'Search the maps on your Quest',
  loading: 'Reading the maps on your Quest…',
  empty: 'No custom maps on your Quest yet.',
  noMatch: 'No map matches your search.',
  remove: 'Remove',
  keep: 'Keep',
  removing: 'Removing…',
  broken: 'Cannot be loaded: Info.dat is missing or unreadable',
  brokenBecause: (problem) => (problem ? `Cannot be loaded: ${problem}` : MAPS_TEXT.broken),
  fresh: 'New',
  update: 'Update',
  updateQueued: 'Update queued',
  updateAll: 'Update all',
  sortLabel: 'Sort by',
  reverse: 'Reverse order',
  anyDifficulty: 'All difficulties',
  difficultyLabel: 'Show maps with this difficulty',
  anyCharacteristic: 'All modes',
  characteristicLabel: 'Show maps with this mode',
  selectAll: 'Select all shown',
  selectNone: 'Clear selection',
  removeSelected: 'Remove selected',
  keepNewest: 'Keep newest',
  undo: 'Undo',
  undoing: 'Putting back…',
  undoExpired: 'The undo has expired: those maps are gone for good.',
};

// "3 selected"; nothing for none.
export function selectedCount(n) {
  return n ? `${n} selected` : '';
}

export function confirmRemoveMany(n) {
  return `Remove ${n} ${n === 1 ? 'map' : 'maps'} from your Quest?`;
}

// Keep newest: the older copies of one map go.
export function confirmKeepNewest(title, older) {
  return older === 1 ? `Remove the older copy of “${title}”?` : `Remove the ${older} older copies of “${title}”?`;
}

export function copiesLabel(n) {
  return `${n} copies`;
}

// The note beside Undo after a removal: the one map's title, else how many.
export function removedNote(n, title) {
  return n === 1 && title ? `“${title}” removed.` : `${n} maps removed.`;
}

// After an undo: how many are back, and any that came back under another folder name.
export function undoneNote(restored, renamed) {
  const back = `${restored} ${restored === 1 ? 'map is' : 'maps are'} back on your Quest.`;
  return renamed.length ? `${back} ${renamed.map(([from, to]) => `“${from}” is now “${to}”`).join(', ')} (the name was taken).` : back;
}

// "2:05" for 125 seconds; '' when unknown.
export function formatLength(seconds) {
  if (typeof seconds !== 'number' || !(seconds >= 0)) return '';
  const s = Math.round(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export function formatBpm(bpm) {
  return typeof bpm === 'number' ? `${Math.round(bpm * 10) / 10} BPM` : '';
}

// The line above the list: how many maps (of how many, when searching) and the free space.
export function mapsSummary(shown, total, freeBytes) {
  const count = shown === total ? `${total} ${total === 1 ? 'map' : 'maps'}` : `${shown} of ${total} maps`;
  const free = typeof freeBytes === 'number' ? ` · ${formatSize(freeBytes)} free` : '';
  return count + free;
}

// "Artist · mapped by Mapper", leaving out what is unknown.
export function mapByline(map) {
  const parts = [];
  if (map.artist) parts.push(map.artist);
  if (map.mapper) parts.push(`mapped by ${map.mapper}`);
  return parts.join(' · ');
}

// "Expert+" for "ExpertPlus"; the characteristic is named when it is not Standard.
export function difficultyLabel({ characteristic, difficulty }) {
  const d = difficulty === 'ExpertPlus' ? 'Expert+' : difficulty || '?';
  return characteristic && characteristic !== 'Standard' ? `${characteristic} ${d}` : d;
}

export function confirmRemoval(title) {
  return `Remove “${title}” from your Quest?`;
}

export function removeLabel(title) {
  return `Remove ${title}`;
}

const LIST_ERRORS = {
  ...INSTALL_ERRORS,
  not_found: 'That map is no longer on your Quest.',
  bad_name: 'That folder name cannot be a map.',
};

// What went wrong with a list or removal reply; null for a success.
export function describeMapsReply(httpStatus, bodyText) {
  let body = null;
  try {
    body = JSON.parse(bodyText);
  } catch {
    // plain-text standard replies
  }
  if (httpStatus === 200 && body && typeof body === 'object') return null;
  const code = body && typeof body === 'object' ? body.error_code : undefined;
  if (httpStatus === 403) return INSTALL_ERRORS.forbidden;
  if (code === 'delete_failed') {
    const detail = typeof body.error === 'string' && body.error ? `: ${body.error}` : '';
    return `Removing the map failed${detail}`;
  }
  if (code === 'undo_failed') {
    const detail = typeof body.error === 'string' && body.error ? `: ${body.error}` : '';
    return `Putting the maps back failed${detail}`;
  }
  if (code === 'undo_expired') return MAPS_TEXT.undoExpired;
  if (code === 'list_failed') return listFailed(body);
  if (LIST_ERRORS[code]) return LIST_ERRORS[code];
  return `The service hit an unexpected problem (HTTP ${httpStatus}). Try again.`;
}

// The refusals that say the headset is not ready: an install refused so waits for it.
const HEADSET_CODES = new Set(['no_adb', 'none', 'unauthorized', 'offline', 'no_mods']);

// The error code of an install reply when it says the headset is not ready, else null.
export function headsetRefusal(httpStatus, bodyText) {
  if (httpStatus !== 400) return null;
  try {
    const code = JSON.parse(bodyText)?.error_code;
    return HEADSET_CODES.has(code) ? code : null;
  } catch {
    return null;
  }
}

// Whether an install reply refuses the archive itself, so that trying again cannot help.
export function refusesTheArchive(httpStatus, bodyText) {
  if (httpStatus === 413) return true;
  if (httpStatus !== 400) return false;
  try {
    return ['not_zip', 'bad_zip', 'no_info'].includes(JSON.parse(bodyText)?.error_code);
  } catch {
    return false;
  }
}

export const NOT_ZIP = { ok: false, text: INSTALL_ERRORS.not_zip };
export const WAITING = 'Waiting';
export const WAITING_FOR_HEADSET = 'Waiting for the headset…';
export const TRY_AGAIN = 'Try again';

function formatDuration(seconds) {
  if (seconds < 60) return `${Math.max(1, Math.round(seconds))} s`;
  const min = Math.floor(seconds / 60);
  const s = Math.round(seconds - min * 60);
  return s ? `${min} min ${s} s` : `${min} min`;
}

// What a row says while the service works on its map after the upload.
//   p: the progress reply {phase, done_bytes, total_bytes}; secondsLeft: an estimate or null
export function describeCopy(p, secondsLeft) {
  if (p.phase === 'moving') return 'Moving it into the game’s folder…';
  if (p.phase !== 'copying' || !(p.total_bytes > 0)) return 'Copying to the headset…';
  const done = Math.min(p.done_bytes, p.total_bytes);
  const pct = Math.floor((done / p.total_bytes) * 100);
  const sizes = `${formatSize(done)} of ${formatSize(p.total_bytes)}`;
  const known = secondsLeft !== null && secondsLeft !== undefined && done < p.total_bytes;
  const left = known ? `, about ${formatDuration(secondsLeft)} left` : '';
  return `Copying to the headset: ${sizes} (${pct} %)${left}`;
}

// The queue's summary line, e.g. "12 of 40 installed, 1 failed".
export function describeQueue({ installed, failed, total }) {
  if (total === 0) return '';
  return `${installed} of ${total} installed${failed ? `, ${failed} failed` : ''}`;
}

// The upload of an archive to the service: bytes sent, the rate, the time left.
//   rate: bytes a second, or null until measured
export function describeUpload(done, total, rate) {
  const pct = total > 0 ? Math.floor((Math.min(done, total) / total) * 100) : 0;
  const sizes = `${formatSize(Math.min(done, total))} of ${formatSize(total)}`;
  if (!(rate > 0)) return `Uploading: ${sizes} (${pct} %)`;
  const left = done < total ? `, about ${formatDuration((total - done) / rate)} left` : '';
  return `Uploading: ${sizes} (${pct} %), ${formatSize(rate)}/s${left}`;
}

// The queue's overall line, e.g. "12 of 40, about 3 min left".
export function describeOverall(ended, total, secondsLeft) {
  if (secondsLeft === null || secondsLeft === undefined || !Number.isFinite(secondsLeft)) {
    return `${ended} of ${total}`;
  }
  const left = secondsLeft < 60 ? `${Math.max(1, Math.round(secondsLeft))} s` : `${Math.round(secondsLeft / 60)} min`;
  return `${ended} of ${total}, about ${left} left`;
}

export const QUEUE_TEXT = {
  cancel: 'Cancel',
  cancelAll: 'Cancel all',
  cancelled: 'Cancelled',
  cancelling: 'Cancelling…',
  jump: 'Jump to the running install',
  // The row's headset, as the row names it.
  goesTo: (label) => `To ${label}`,
  // Try again for a row whose headset is no longer attached.
  headsetGone: (label, other) =>
    other
      ? `${label} is not connected. Install this map on ${other} instead?`
      : `${label} is not connected. Connect it, then press Try again.`,
};

export const CLOSE_TEXT = {
  question: (n) => (n === 1 ? '1 install is not finished' : `${n} installs are not finished`),
  quit: 'Quit anyway',
  keep: 'Keep open',
};

// A reply's JSON object, or null for a body that is none (the plain standard replies).
export function readBody(text) {
  try {
    const body = JSON.parse(text);
    return body && typeof body === 'object' ? body : null;
  } catch {
    return null;
  }
}
