// Wires the page together: status card, headset picker, first-run help, drop zone, button
// and queue, and the view of the maps on the Quest.
import { showAbout } from './about.js';
import { createBackupsView } from './backups.js';
import { createDevices } from './devices.js';
import { enableDrop } from './drop.js';
import { keepFocusInside } from './focus.js';
import { folderArchive, foldersOfEntries, foldersOfPicked } from './map_folder.js';
import { createFindView } from './find.js';
import { createMapsView } from './maps.js';
import { FIND_TEXT, MAPS_TEXT, QUEUE_TEXT } from './messages.js';
import { createPlaylistRuns } from './playlist_runs.js';
import { createPlaylistsView, playlistUploader } from './playlists.js';
import { createQueue } from './queue.js';
import { getSetting, loadSettings, setSetting } from './settings.js';
import { startStatus } from './status.js';
import { createViews } from './views.js';
import { guardClose } from './close_guard.js';

const $ = (id) => document.getElementById(id);

// The settings come first: the picker, the help card and the library read them as they start.
await loadSettings();

const devices = createDevices(
  {
    picker: $('picker'),
    select: $('device-pick'),
    wifiButton: $('use-wifi'),
    connectForm: $('connect-form'),
    connectInput: $('connect-address'),
    known: $('wifi-known'),
    addresses: $('known-addresses'),
    note: $('wifi-note'),
    nameButton: $('name-headset'),
    nameForm: $('name-form'),
    nameInput: $('name-input'),
    nameCancel: $('name-cancel'),
  },
  {
    onChange() {
      status.refresh();
      maps.changed();
      playlists?.changed();
    },
  },
);
// The queue waits while the chosen headset is not ready; set once the queue exists.
let queue = null;
const status = startStatus($('status'), {
  onAnswer(answer) {
    devices.update(answer);
    queue?.setReady(answer.state === 'ok');
  },
  query: devices.query,
});

const help = $('help');
help.hidden = getSetting('help_dismissed') === true;
$('help-dismiss').addEventListener('click', () => {
  setSetting('help_dismissed', true);
  help.hidden = true;
  $('choose').focus();
});

const list = $('queue');
// Set once the library view exists; the library tells it of its selection.
let playlists = null;
const announcer = $('announce');
const maps = createMapsView($('view-maps'), {
  query: devices.query,
  update(map) {
    queue.addSite([map]);
  },
  announce(text) {
    announcer.textContent = text;
  },
  onSelect: (count) => playlists?.selectionChanged(count),
});
const find = createFindView($('view-find'), {
  query: devices.query,
  install(map) {
    queue.addSite([map]);
  },
  announce(text) {
    announcer.textContent = text;
  },
});
// Set once the queue exists: a playlist's missing songs queued as maps from the site.
let runs = null;
playlists = createPlaylistsView($('view-maps'), {
  maps,
  query: devices.query,
  installMissing(playlist) {
    views.show('view-install');
    runs.start(playlist);
  },
  announce(text) {
    announcer.textContent = text;
  },
});
const backups = createBackupsView($('view-maps'), {
  query: devices.query,
  announce(text) {
    announcer.textContent = text;
  },
  onRestored() {
    maps.load();
    playlists.changed();
  },
});
$('tab-install').textContent = MAPS_TEXT.tabInstall;
$('tab-maps').textContent = MAPS_TEXT.tabMaps;
$('tab-find').textContent = FIND_TEXT.tab;
const views = createViews([$('tab-install'), $('tab-maps'), $('tab-find')], {
  onShow(id) {
    if (id === 'view-maps') {
      maps.load();
      playlists.load();
      backups.load();
    }
    if (id === 'view-find') find.shown();
  },
});
queue = createQueue(list, {
  summary: $('queue-summary'),
  overall: $('queue-overall'),
  jump: $('queue-jump'),
  onChange() {
    $('queue-empty').hidden = list.children.length > 0;
    $('clear').disabled = !list.querySelector('[data-phase="done"], [data-phase="failed"], [data-phase="cancelled"]');
    $('cancel-all').hidden = queue.unfinished() === 0;
  },
  onFinished(outcome) {
    status.refresh();
    if (outcome.ok && outcome.folder) maps.installed(outcome.folder);
    if (outcome.ok) find.installed(outcome.key);
  },
  announce(text) {
    announcer.textContent = text;
  },
  target: () => devices.target(),
  present: (serial) => devices.present(serial),
  uploaders: [
    playlistUploader({
      onAdded(playlist) {
        playlists.changed();
        runs.start(playlist);
      },
    }),
  ],
});
runs = createPlaylistRuns($('playlist-runs'), { queue, onEnded: () => playlists.changed() });
$('cancel-all').textContent = QUEUE_TEXT.cancelAll;
$('queue-jump').textContent = QUEUE_TEXT.jump;
$('cancel-all').addEventListener('click', () => {
  queue.cancelAll();
  $('choose').focus();
});
guardClose(
  { box: $('close-prompt'), text: $('close-text'), quit: $('close-quit'), keep: $('close-keep') },
  () => queue.unfinished(),
);
$('clear').addEventListener('click', () => {
  queue.clearFinished();
  $('choose').focus();
});

const input = $('file-input');
$('choose').addEventListener('click', () => input.click());
input.addEventListener('change', () => {
  const files = [...input.files];
  // Cleared so that choosing the same file again still counts as a change.
  input.value = '';
  if (files.length) queue.add(files);
});

// One-click links that later launches handed to the app: queued as Install in the Find view
// queues a map, or as a dropped playlist file, with the install view shown; a link that is
// neither gets a row saying so.
const LINKS_POLL_MS = 1000;
async function takeLinks() {
  try {
    const r = await fetch('/api/site/links', { cache: 'no-store' });
    const waiting = r.ok ? await r.json() : null;
    const keys = Array.isArray(waiting?.keys) ? waiting.keys.filter((k) => typeof k === 'string') : [];
    const refused = Array.isArray(waiting?.refused) ? waiting.refused.filter((l) => typeof l === 'string') : [];
    const lists = Array.isArray(waiting?.playlists) ? waiting.playlists.filter((l) => typeof l === 'string') : [];
    if (keys.length || refused.length || lists.length) views.show('view-install');
    for (const link of refused) queue.notice(link, FIND_TEXT.notALink);
    if (keys.length) queue.addSite(keys.map((key) => ({ key, title: key })));
    // A playlist's link: the playlist is added from its address, then its missing songs queued.
    if (lists.length) queue.add(lists.map((url) => ({ name: url, url, size: null })));
  } catch {
    // The service is away for a moment; the next poll asks again.
  }
  setTimeout(takeLinks, LINKS_POLL_MS);
}
takeLinks();

// Map folders go into the queue as the archives made of them, in the order given.
async function addFolders(folders) {
  for (const folder of folders) {
    const made = await folderArchive(folder);
    if (made.file) queue.add([made.file]);
    else queue.notice(folder.name, made.refusal);
  }
}

const folderInput = $('folder-input');
$('choose-folder').addEventListener('click', () => folderInput.click());
folderInput.addEventListener('change', () => {
  const folders = foldersOfPicked([...folderInput.files]);
  folderInput.value = '';
  addFolders(folders);
});

enableDrop($('drop-overlay'), async (files, folders) => {
  views.show('view-install');
  if (files.length) queue.add(files);
  if (folders.length) addFolders(await foldersOfEntries(folders));
});
keepFocusInside();
showAbout($('about'));
