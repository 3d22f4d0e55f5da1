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

export const DEVICE_STATES = Object.keys(STATES);

// What the status card shows for one status answer.
//   answer: {state, model} from the service, {unreachable: true}, or {badReply: httpStatus}
//   system: hostSystem()'s answer, for the words that differ between systems
export function describeStatus(answer, system = hostSystem()) {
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
  const hint = typeof s.hint === 'function' ? s.hint(system) : s.hint;
  return { tone: s.tone, headline, hint };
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

// The outcome of one install reply: {ok, text}.
export function describeInstall(httpStatus, bodyText, system = hostSystem()) {
  let body = null;
  try {
    body = JSON.parse(bodyText);
  } catch {
    // The standard replies (404, 405, 413, the generic 500) are plain text.
  }
  const code = body && typeof body === 'object' ? body.error_code : undefined;

  if (httpStatus === 200 && body && body.ok === true && typeof body.name === 'string') {
    return { ok: true, text: `Installed as “${body.name}”` };
  }
  if (httpStatus === 413) return TOO_LARGE;
  if (httpStatus === 403) return { ok: false, text: INSTALL_ERRORS.forbidden };
  if (code === 'host_full') return { ok: false, text: INSTALL_ERRORS.host_full };
  if (code === 'push_failed') {
    const detail = typeof body.error === 'string' && body.error ? body.error : 'no details given';
    return { ok: false, text: `Copying to the headset failed: ${detail}` };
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
