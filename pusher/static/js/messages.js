// The page's words: what the service's replies mean to a player and what to do next.
// Pure functions of the reply, with no DOM, so they can be checked outside a browser.

const STATES = {
  no_adb: {
    tone: 'bad',
    headline: 'The adb tool is missing',
    hint:
      'Vexmoor Push reaches the headset through Android’s adb tool. Install the Android ' +
      'SDK Platform Tools so that adb is on your PATH.',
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
      'Install the game’s mod loader and SongCore, then start the modded Beat Saber once ' +
      'so that it creates its song folders.',
  },
  ok: {
    tone: 'ok',
    headline: (model) => `Ready: ${model || 'headset connected'}`,
    hint: 'Drop map archives anywhere on this window to install them.',
  },
};

export const DEVICE_STATES = Object.keys(STATES);

// What the status card shows for one status answer.
//   answer: {state, model} from the service, {unreachable: true}, or {badReply: httpStatus}
export function describeStatus(answer) {
  if (answer.unreachable) {
    return {
      tone: 'bad',
      headline: 'The service is not answering',
      hint: 'Vexmoor Push’s background service may have stopped. Close this window and start the app again.',
    };
  }
  const s = STATES[answer.state];
  if (!s) {
    const what = answer.badReply ? ` (HTTP ${answer.badReply})` : '';
    return {
      tone: 'bad',
      headline: 'The headset state could not be read',
      hint: `The service gave an unexpected answer${what}. Asking again shortly.`,
    };
  }
  const headline = typeof s.headline === 'function' ? s.headline(answer.model) : s.headline;
  return { tone: s.tone, headline, hint: s.hint };
}

// Reads a status reply (HTTP status and body text) into an answer for describeStatus.
export function readStatus(httpStatus, bodyText) {
  if (httpStatus !== 200) return { badReply: httpStatus };
  let body;
  try {
    body = JSON.parse(bodyText);
  } catch {
    return { badReply: httpStatus };
  }
  if (!body || typeof body !== 'object' || !STATES[body.state]) return { badReply: httpStatus };
  const model = typeof body.model === 'string' ? body.model : '';
  return { state: body.state, model };
}

const INSTALL_ERRORS = {
  not_zip: 'Not a map archive: only .zip files can be installed.',
  no_adb: 'The adb tool is missing: install the Android SDK Platform Tools.',
  none: 'No headset connected: connect the Quest by USB.',
  unauthorized: 'USB debugging is not allowed yet: accept the prompt in the headset.',
  offline: 'The headset is not answering: reconnect the USB cable.',
  no_mods: 'The game’s mods are missing: install the mod loader and SongCore.',
  bad_zip: 'The archive is damaged or cannot be read.',
  no_info: 'No map in this archive: it holds no Info.dat.',
  forbidden: 'Refused: the service only takes maps from its own page.',
};

export const LOST_CONNECTION = 'Lost the connection to the Vexmoor Push service.';
export const TOO_LARGE = { ok: false, text: 'Too large: archives over 300 MB are refused.' };

// The outcome of one install reply: {ok, text}.
export function describeInstall(httpStatus, bodyText) {
  let body = null;
  try {
    body = JSON.parse(bodyText);
  } catch {
    // The standard replies (404, 405, 413, the generic 500) are plain text.
  }
  const code = body && typeof body === 'object' ? body.error_code : undefined;

  if (httpStatus === 200 && body && body.ok === true && typeof body.name === 'string') {
    if (body.already_installed === true) {
      return { ok: true, name: body.name, text: `Already on your Quest as “${body.name}”` };
    }
    if (body.replaced === true) return { ok: true, name: body.name, text: `Updated “${body.name}”` };
    return { ok: true, name: body.name, text: `Installed as “${body.name}”` };
  }
  if (code === 'bad_map') {
    const detail = typeof body.error === 'string' && body.error ? `: ${body.error}` : '';
    return { ok: false, text: `The game could not load this map${detail}.` };
  }
  if (httpStatus === 413) return TOO_LARGE;
  if (httpStatus === 403) return { ok: false, text: INSTALL_ERRORS.forbidden };
  if (code === 'push_failed') {
    const detail = typeof body.error === 'string' && body.error ? body.error : 'no details given';
    return { ok: false, text: `Copying to the headset failed: ${detail}` };
  }
  if (httpStatus === 400 && INSTALL_ERRORS[code]) return { ok: false, text: INSTALL_ERRORS[code] };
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
  fresh: 'New',
};

// "1.2 GB", "340 MB", "12 KB".
export function formatBytes(bytes) {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) return '';
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  if (bytes >= 1e6) return `${Math.round(bytes / 1e6)} MB`;
  return `${Math.max(1, Math.round(bytes / 1e3))} KB`;
}

// The line above the list: how many maps (of how many, when searching) and the free space.
export function mapsSummary(shown, total, freeBytes) {
  const count = shown === total ? `${total} ${total === 1 ? 'map' : 'maps'}` : `${shown} of ${total} maps`;
  const free = typeof freeBytes === 'number' ? ` · ${formatBytes(freeBytes)} free` : '';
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
  if (LIST_ERRORS[code]) return LIST_ERRORS[code];
  return `The service hit an unexpected problem (HTTP ${httpStatus}). Try again.`;
}
