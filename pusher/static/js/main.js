// Wires the page together: status card, headset picker, first-run help, drop zone, button
// and queue, and the view of the maps on the Quest.
import { showAbout } from './about.js';
import { createDevices } from './devices.js';
import { enableDrop } from './drop.js';
import { keepFocusInside } from './focus.js';
import { createMapsView } from './maps.js';
import { MAPS_TEXT } from './messages.js';
import { getPref, setPref } from './prefs.js';
import { createQueue } from './queue.js';
import { startStatus } from './status.js';
import { createViews } from './views.js';

const $ = (id) => document.getElementById(id);

const devices = createDevices(
  {
    picker: $('picker'),
    select: $('device-pick'),
    wifiButton: $('use-wifi'),
    connectForm: $('connect-form'),
    connectInput: $('connect-address'),
    note: $('wifi-note'),
  },
  {
    onChange() {
      status.refresh();
      maps.changed();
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
help.hidden = getPref('help-dismissed') === '1';
$('help-dismiss').addEventListener('click', () => {
  setPref('help-dismissed', '1');
  help.hidden = true;
  $('choose').focus();
});

const list = $('queue');
const announcer = $('announce');
const maps = createMapsView($('view-maps'), {
  query: devices.query,
  announce(text) {
    announcer.textContent = text;
  },
});
$('tab-install').textContent = MAPS_TEXT.tabInstall;
$('tab-maps').textContent = MAPS_TEXT.tabMaps;
const views = createViews([$('tab-install'), $('tab-maps')], {
  onShow(id) {
    if (id === 'view-maps') maps.load();
  },
});
queue = createQueue(list, {
  summary: $('queue-summary'),
  onChange() {
    $('queue-empty').hidden = list.children.length > 0;
    $('clear').disabled = !list.querySelector('[data-phase="done"], [data-phase="failed"]');
  },
  onFinished(outcome) {
    status.refresh();
    if (outcome.ok && outcome.name) maps.installed(outcome.name);
  },
  announce(text) {
    announcer.textContent = text;
  },
  target: () => ({ query: devices.query(), wifi: devices.wifi() }),
});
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

enableDrop($('drop-overlay'), (files) => {
  views.show('view-install');
  queue.add(files);
});
keepFocusInside();
showAbout($('about'));
