// The headset picker and adb over Wi-Fi. The picker shows when the service lists more than one
// device (or the remembered one is gone); the choice is kept in web storage and sent as
// ?serial= by the status card, the install queue and every other call to a headset.
import { deviceLabel, describeWifi, LOST_CONNECTION, WIFI_TEXTS } from './messages.js';
import { getPref, setPref } from './prefs.js';
import { request } from './request.js';

const PREF = 'device';
// The longest a Wi-Fi call takes: the address, tcpip and connect, each with its own limit.
const WIFI_LIMIT_MS = 90 * 1000;

// els: {picker, select, wifiButton, connectForm, connectInput, note}
// onChange: the chosen device changed; ask the status again.
export function createDevices(els, { onChange = () => {} } = {}) {
  let last = null; // the last status answer
  let busy = false;

  const chosen = () => getPref(PREF) || '';

  // The query string for a call to the headset: '' or '?serial=...'.
  function query() {
    const serial = chosen();
    return serial ? `?serial=${encodeURIComponent(serial)}` : '';
  }

  function choose(serial) {
    setPref(PREF, serial);
    onChange();
  }

  function fillPicker(answer) {
    const devices = answer.devices.slice();
    const remembered = chosen();
    if (remembered && !devices.some((d) => d.serial === remembered)) {
      devices.push({ serial: remembered, gone: true, wifi: false, state: 'none', model: '' });
    }
    els.picker.hidden = devices.length < 2;
    const want = devices.map((d) => `${d.serial}\n${deviceLabel(d)}`).join('\n');
    if (els.select.dataset.options !== want) {
      els.select.replaceChildren(
        ...devices.map((d) => {
          const o = document.createElement('option');
          o.value = d.serial;
          o.textContent = deviceLabel(d);
          return o;
        }),
      );
      els.select.dataset.options = want;
    }
    const current = remembered || answer.serial;
    if (current && els.select.value !== current) els.select.value = current;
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
      label: device ? deviceLabel(device) : serial,
    };
  }

  // Whether the device `serial` was attached at the last status.
  function present(serial) {
    return Boolean(last && last.devices.some((d) => d.serial === serial));
  }

  function say(text) {
    els.note.textContent = text;
  }

  async function call(path, working) {
    if (busy) return;
    busy = true;
    els.wifiButton.disabled = true;
    els.connectForm.querySelector('button').disabled = true;
    say(working);
    const r = await request('POST', path, { stallMs: WIFI_LIMIT_MS });
    const outcome = r.status ? describeWifi(r.status, r.text) : { ok: false, text: LOST_CONNECTION };
    busy = false;
    els.wifiButton.disabled = false;
    els.connectForm.querySelector('button').disabled = false;
    say(outcome.text);
    if (outcome.ok) choose(outcome.serial);
  }

  els.select.addEventListener('change', () => choose(els.select.value));
  els.wifiButton.addEventListener('click', () =>
    call(`/api/quest/wifi${query()}`, WIFI_TEXTS.switching),
  );
  els.connectForm.addEventListener('submit', (e) => {
    e.preventDefault();
    const address = els.connectInput.value.trim();
    if (!address) {
      say(WIFI_TEXTS.typeAddress);
      els.connectInput.focus();
      return;
    }
    call(`/api/quest/connect?address=${encodeURIComponent(address)}`, WIFI_TEXTS.connecting(address));
  });

  return { query, update, wifi, target, present };
}
