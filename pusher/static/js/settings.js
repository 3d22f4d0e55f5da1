// The user's settings, kept by the service (GET and PUT /api/settings) so that the page finds
// them whatever port it was served on; web storage is per origin, so per port.
// loadSettings() runs once before the page's parts start; getSetting() then answers at once,
// and setSetting() changes the value here at once and sends the change to the service.
//
// Keys: help_dismissed (true/false), device (a serial or null), device_names and
// wifi_addresses ({serial: name}, {serial: "a.b.c.d:port"}: setSetting gives the entries to
// change, null removes one), library_sort ({by: title|artist|mapper|added|size|bpm|length,
// descending: true/false} or null).
import { request } from './request.js';

const DEFAULTS = {
  help_dismissed: false,
  device: null,
  device_names: {},
  wifi_addresses: {},
  library_sort: null,
};
const PER_HEADSET = new Set(['device_names', 'wifi_addresses']);
// A settings call is small and local; past this the service is taken to be away.
const LIMIT_MS = 10 * 1000;
// What older pages kept in web storage, and the setting each becomes.
const OLD_PREFIX = 'vexmoor-push.';
const OLD_KEYS = {
  device: (v) => (v ? { device: v } : {}),
  'help-dismissed': (v) => (v === '1' ? { help_dismissed: true } : {}),
};

let values = structuredClone(DEFAULTS);

function take(body) {
  if (!body || typeof body !== 'object') return;
  for (const key of Object.keys(DEFAULTS)) {
    if (key in body) values[key] = body[key];
  }
}

// One call to /api/settings, whose reply (the settings) is taken in; true when it came.
async function exchange(method, change) {
  const r = await request(method, '/api/settings', {
    ...(change ? { body: JSON.stringify(change), contentType: 'application/json' } : {}),
    stallMs: LIMIT_MS,
  });
  if (r.status !== 200) return false;
  try {
    take(JSON.parse(r.text));
  } catch {
    return false;
  }
  return true;
}

const put = (change) => exchange('PUT', change);
const read = () => exchange('GET', null);

// The values an older page left in this origin's web storage, moved into the service's
// settings once: a setting the service already has wins, and the old keys are removed only
// when the service took the change.
async function migrate() {
  let storage;
  const found = {};
  try {
    storage = window.localStorage;
    for (const [old, convert] of Object.entries(OLD_KEYS)) {
      const v = storage.getItem(OLD_PREFIX + old);
      if (v !== null) found[old] = convert(v);
    }
  } catch {
    return; // no web storage: nothing to move
  }
  if (!Object.keys(found).length) return;
  const change = {};
  for (const part of Object.values(found)) {
    for (const [key, v] of Object.entries(part)) {
      if (JSON.stringify(values[key]) === JSON.stringify(DEFAULTS[key])) change[key] = v;
    }
  }
  if (Object.keys(change).length && !(await put(change))) return;
  for (const old of Object.keys(found)) storage.removeItem(OLD_PREFIX + old);
}

// Reads the settings from the service; without an answer the page starts with the defaults.
export async function loadSettings() {
  if (await read()) await migrate();
}

export function getSetting(name) {
  if (!(name in DEFAULTS)) throw new Error(`no setting ${name}`);
  return structuredClone(values[name]);
}

// Resolves to true once the service has kept the change. The value here changes at once
// either way, so the page goes on as the user asked for as long as it is open.
export function setSetting(name, value) {
  if (!(name in DEFAULTS)) throw new Error(`no setting ${name}`);
  if (PER_HEADSET.has(name) && value !== null) {
    const merged = { ...values[name] };
    for (const [serial, v] of Object.entries(value)) {
      if (v === null) delete merged[serial];
      else merged[serial] = v;
    }
    values[name] = merged;
  } else {
    values[name] = value === null ? structuredClone(DEFAULTS[name]) : value;
  }
  return put({ [name]: value });
}

// Reads them again, for a change the service made itself (a Wi-Fi address it remembered).
export async function reloadSettings() {
  await read();
}
