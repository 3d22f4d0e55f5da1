// The headset picker, the headsets' names and adb over Wi-Fi. The picker shows when the
// service lists more than one device (or the remembered one is gone); the choice is kept in
// the service's settings and sent as ?serial= by the status card, the install queue and every
// other call to a headset. Headsets of one model are told apart by the end of their serial or
// their Wi-Fi address, and by a name the user may give (kept per serial); the Wi-Fi addresses
// the service remembered are offered again in the connect form.
import { deviceLabel, describeWifi, knownAddressLabel, LOST_CONNECTION, WIFI_TEXTS } from './messages.js';
import { getSetting, reloadSettings, setSetting } from './settings.js';
import { request } from './request.js';

// The longest a Wi-Fi call takes: the address, tcpip and connect, each with its own limit.
const WIFI_LIMIT_MS = 90 * 1000;

// els: {picker, select, wifiButton, connectForm, connectInput, known, addresses, note,
//       nameButton, nameForm, nameInput, nameCancel}
// onChange: the chosen device changed (or its name); ask the status again.
export function createDevices(els, { onChange = () => {} } = {}) {
  let last = null; // the last status answer
  let listed = []; // the picker's devices, the remembered one that is gone among them
  let busy = false;

  const chosen = () => getSetting('device') || '';

  // The query string for a call to the headset: '' or '?serial=...'.
  function query() {
    const serial = chosen();
    return serial ? `?serial=${encodeURIComponent(serial)}` : '';
  }

  function choose(serial) {
    setSetting('device', serial);
    onChange();
  }

  function say(text) {
    els.note.textContent = text;
  }

  // The device shown as chosen: the remembered one, else the one the service spoke to.
  const current = () => listed.find((d) => d.serial === (chosen() || last?.serial)) || null;

  function fillPicker(answer) {
    const devices = answer.devices.slice();
    const remembered = chosen();
    if (remembered && !devices.some((d) => d.serial === remembered)) {
      const name = getSetting('device_names')[remembered] || '';
      devices.push({ serial: remembered, gone: true, wifi: false, state: 'none', model: '', name });
    }
    listed = devices;
    els.picker.hidden = devices.length < 2 || !els.nameForm.hidden;
    const labels = devices.map((d) => deviceLabel(d, devices));
    const want = devices.map((d, i) => `${d.serial}\n${labels[i]}`).join('\n');
    if (els.select.dataset.options !== want) {
      els.select.replaceChildren(
        ...devices.map((d, i) => {
          const o = document.createElement('option');
          o.value = d.serial;
          o.textContent = labels[i];
          return o;
        }),
      );
      els.select.dataset.options = want;
    }
    const shown = remembered || answer.serial;
    if (shown && els.select.value !== shown) els.select.value = shown;
    els.nameButton.hidden = !current() || current().gone;
  }

  // The remembered addresses of headsets that are not connected by them now, as buttons.
  function offerAddresses() {
    const names = getSetting('device_names');
    const connected = new Set((last?.devices || []).map((d) => d.serial));
    const offers = Object.entries(getSetting('wifi_addresses')).filter(([, address]) => !connected.has(address));
    const want = JSON.stringify([offers, names]);
    if (els.known.dataset.offers === want) return;
    els.known.dataset.offers = want;
    els.known.replaceChildren(
      ...offers.map(([serial, address]) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'button quiet small';
        b.dataset.address = address;
        b.textContent = `Connect to ${knownAddressLabel(serial, address, names[serial] || names[address])}`;
        b.addEventListener('click', () => connectTo(address));
        return b;
      }),
    );
    els.known.hidden = offers.length === 0;
    els.addresses.replaceChildren(
      ...offers.map(([, address]) => {
        const o = document.createElement('option');
        o.value = address;
        return o;
      }),
    );
  }

  // Called with every status answer (see readStatus).
  function update(answer) {
    last = answer.devices ? answer : null;
    if (!last) return;
    fillPicker(answer);
    const usbReady = answer.state !== 'none' && !answer.wifi && answer.devices.some(
      (d) => d.serial === answer.serial && d.state === 'ok',
    );
    els.wifiButton.hidden = !usbReady;
    offerAddresses();
  }

  function wifi() {
    return Boolean(last && last.wifi);
  }

  // Where an install dropped now goes, fixed for its row: {query, wifi, serial, label}. With
  // several devices attached the row names the one in use now, even when none was picked.
  function target() {
    const several = Boolean(last && last.devices.length > 1);
    const serial = chosen() || (last && last.state !== 'none' ? last.serial || '' : '');
    const device = last?.devices.find((d) => d.serial === serial);
    const named = chosen() || several ? serial : '';
    return {
      query: named ? `?serial=${encodeURIComponent(named)}` : '',
      wifi: device ? Boolean(device.wifi) : wifi(),
      serial,
      label: labelOf(serial) || serial,
    };
  }

  // Whether the device `serial` was attached at the last status.
  function present(serial) {
    return Boolean(last && last.devices.some((d) => d.serial === serial));
  }

  // The picker's words for a serial ('' when it is not listed), for other parts of the page.
  function labelOf(serial) {
    const d = listed.find((x) => x.serial === serial);
    return d ? deviceLabel(d, listed) : '';
  }

  async function call(path, working, done) {
    if (busy) return;
    busy = true;
    els.wifiButton.disabled = true;
    els.connectForm.querySelector('button').disabled = true;
    say(working);
    const r = await request('POST', path, { stallMs: WIFI_LIMIT_MS });
    const outcome = r.status ? describeWifi(r.status, r.text) : { ok: false, text: LOST_CONNECTION };
    // The service remembered the address it reached.
    if (outcome.ok) await reloadSettings();
    busy = false;
    els.wifiButton.disabled = false;
    els.connectForm.querySelector('button').disabled = false;
    say(outcome.ok && done ? done(outcome.serial) : outcome.text);
    if (outcome.ok) choose(outcome.serial);
  }

  function connectTo(address) {
    call(`/api/quest/connect?address=${encodeURIComponent(address)}`, WIFI_TEXTS.connecting(address));
  }

  // The name form stands in for the picker while it is open.
  function openNaming() {
    const d = current();
    if (!d) return;
    els.nameForm.dataset.serial = d.usbSerial || d.serial;
    els.nameInput.value = d.name || '';
    els.nameForm.hidden = false;
    els.picker.hidden = true;
    els.nameButton.hidden = true;
    els.nameInput.focus();
  }

  function closeNaming() {
    els.nameForm.hidden = true;
    if (last) fillPicker(last);
    if (!els.picker.hidden) els.select.focus();
  }

  async function saveName() {
    const serial = els.nameForm.dataset.serial;
    const name = els.nameInput.value.trim();
    closeNaming();
    const kept = await setSetting('device_names', { [serial]: name || null });
    say(kept ? WIFI_TEXTS.nameSaved(name) : WIFI_TEXTS.nameNotKept);
    onChange();
  }

  // Notes about the headset that was chosen before do not speak of the new one.
  els.select.addEventListener('change', () => {
    say('');
    choose(els.select.value);
  });
  els.wifiButton.addEventListener('click', () =>
    call(`/api/quest/wifi${query()}`, WIFI_TEXTS.switching, WIFI_TEXTS.switched),
  );
  els.connectForm.addEventListener('submit', (e) => {
    e.preventDefault();
    const address = els.connectInput.value.trim();
    if (!address) {
      say(WIFI_TEXTS.typeAddress);
      els.connectInput.focus();
      return;
    }
    connectTo(address);
  });
  els.nameButton.addEventListener('click', openNaming);
  els.nameForm.addEventListener('submit', (e) => {
    e.preventDefault();
    saveName();
  });
  els.nameCancel.addEventListener('click', closeNaming);
  els.nameForm.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') closeNaming();
  });

  return { query, update, wifi, target, present, labelOf };
}
