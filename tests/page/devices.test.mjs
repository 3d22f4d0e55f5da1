// Several devices and adb over Wi-Fi on the page: the picker, its memory in the service's
// settings, the choice reaching status and installs, a remembered device that is gone,
// headsets of one model told apart and named, and the Wi-Fi controls with the addresses they
// remember. The fake adb stands in for the devices; no address here is ever dialled.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { beforeEach, test } from 'node:test';
import { dropFiles, makeZip, MAP_FILES, pageSuite, until } from './harness.mjs';

const headline = () => document.querySelector('#status h2').textContent;
const pickerShown = () => !document.querySelector('#picker').hidden;
const options = () => [...document.querySelectorAll('#device-pick option')].map((o) => [o.value, o.textContent]);

let context;
const suite = pageSuite({ files: 'vxp-page-devices-', server: { adbTimeoutMs: 2000 } });
let page;

beforeEach(async () => {
  await context?.close();
  // A fresh context and settings each time: nothing remembered from the test before.
  suite.server.forgetSettings();
  context = await suite.browser.newContext();
  page = await context.newPage();
});

// A phone listed before the Quest, both ready.
function twoDevices(extra = '') {
  suite.server.headset({
    devices: `PHONE01\tdevice\n1WMHH0\tdevice${extra}`,
    models: { PHONE01: 'Pixel 7', '1WMHH0': 'Quest 3' },
  });
}

// The serials that device commands of a kind named, from the fake adb's log. The model
// queries are left out: the status asks every ready device for the picker's words.
const serialsUsed = (kind) =>
  suite.server
    .calls()
    .filter((c) => c[0] === '-s' && c[2] === kind && c[3] !== 'getprop')
    .map((c) => c[1]);

test('the picker chooses, remembers, and sends the choice with status and installs', async () => {
  twoDevices();
  await page.goto(suite.server.url);
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Quest 3');
  assert.equal(await page.evaluate(pickerShown), true);
  assert.deepEqual(await page.evaluate(options), [
    ['PHONE01', 'Pixel 7 (USB)'],
    ['1WMHH0', 'Quest 3 (USB)'],
  ]);
  assert.equal(await page.inputValue('#device-pick'), '1WMHH0', 'the Quest, though listed second');

  await page.selectOption('#device-pick', 'PHONE01');
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Pixel 7');
  await suite.server.untilSettings((s) => s.device === 'PHONE01');

  await page.reload();
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Pixel 7');
  assert.equal(await page.inputValue('#device-pick'), 'PHONE01');

  fs.rmSync(suite.server.scenario + '/log', { force: true });
  await dropFiles(page, [makeZip(suite.files, 'Chosen.zip', MAP_FILES)]);
  await until(page, () => document.querySelector('#queue .row')?.dataset.phase === 'done');
  assert.deepEqual([...new Set(serialsUsed('push'))], ['PHONE01']);
  assert.deepEqual([...new Set(serialsUsed('shell'))], ['PHONE01'], 'probes, staging removal, move');
  assert.equal(suite.server.calls().filter((c) => c[0] !== '-s' && c[0] !== 'devices').length, 0);
});

test('a remembered device that is gone reads as none and can be switched away from', async () => {
  twoDevices();
  await page.goto(suite.server.url);
  // Remembered by an older page, in this origin's web storage: taken into the settings once.
  await page.evaluate(() => localStorage.setItem('vexmoor-push.device', 'PHONE01'));
  await page.reload();
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Pixel 7');
  assert.equal(suite.server.settings().device, 'PHONE01');
  assert.equal(await page.evaluate(() => localStorage.length), 0);

  suite.server.headset({ devices: '1WMHH0\tdevice', models: { '1WMHH0': 'Quest 3' } });
  await until(page, () => document.querySelector('#status h2').textContent === 'No headset connected', null, 6000);
  // One device is left, but the remembered one is missing: the picker stays to leave it.
  assert.equal(await page.evaluate(pickerShown), true);
  assert.deepEqual(await page.evaluate(options), [
    ['1WMHH0', 'Quest 3 (USB)'],
    ['PHONE01', 'PHONE01 (not connected)'],
  ]);
  await page.selectOption('#device-pick', '1WMHH0');
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Quest 3');
  assert.equal(await page.evaluate(pickerShown), false, 'one device, nothing to choose');
});

test('one device: no picker, nothing stored', async () => {
  suite.server.ready();
  await page.goto(suite.server.url);
  await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
  assert.equal(await page.evaluate(pickerShown), false);
  assert.equal(suite.server.settings(), null, 'nothing written');
  assert.equal(await page.isVisible('#use-wifi'), true, 'a ready headset on USB can switch');
});

test('Use Wi-Fi switches the headset and the page says it is on Wi-Fi', async () => {
  suite.server.headset({
    devices: '1WMHH0\tdevice',
    model: 'Quest 3',
    files: { wifi: '    inet 127.0.0.1/8 scope global wlan0\n' },
  });
  await page.goto(suite.server.url);
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Quest 3');
  await page.click('#use-wifi');
  await until(page, () => /Connected over Wi-Fi as 127\.0\.0\.1:5555\. You can unplug the USB cable now\./.test(document.querySelector('#wifi-note').textContent));
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready over Wi-Fi: Quest 3');
  const kept = await suite.server.untilSettings((s) => s.device === '127.0.0.1:5555');
  assert.deepEqual(kept.wifi_addresses, { '1WMHH0': '127.0.0.1:5555' });
  assert.equal(await page.isVisible('#use-wifi'), false, 'already on Wi-Fi');
  const hint = await page.textContent('#status-hint');
  assert.doesNotMatch(hint, /USB/);
  const tcpip = suite.server.calls().find((c) => c[2] === 'tcpip');
  assert.deepEqual(tcpip, ['-s', '1WMHH0', 'tcpip', '5555']);

  // The wireless headset drops off: the words speak of Wi-Fi, not of a cable.
  suite.server.headset({ devices: '1WMHH0\tdevice', model: 'Quest 3' });
  await until(page, () => document.querySelector('#status h2').textContent === 'The headset on Wi-Fi is gone', null, 6000);
  assert.doesNotMatch(await page.textContent('#status-hint'), /USB/);
});

test('Connect by address shows adb’s words when it fails and refuses other networks', async () => {
  suite.server.headset({
    devices: '1WMHH0\tdevice',
    files: { connect: "failed to connect to '127.0.0.1:5556': Connection refused\n" },
  });
  await page.goto(suite.server.url);
  await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
  await page.click('#wifi summary');
  await page.fill('#connect-address', '127.0.0.1:5556');
  await page.press('#connect-address', 'Enter');
  await until(page, () => /^Could not connect: failed to connect to '127\.0\.0\.1:5556': Connection refused$/.test(document.querySelector('#wifi-note').textContent));

  fs.rmSync(suite.server.scenario + '/log', { force: true });
  await page.fill('#connect-address', 'headset.example.com');
  await page.click('#connect-form button');
  await until(page, () => /not an address on your own network/.test(document.querySelector('#wifi-note').textContent));
  assert.equal(suite.server.calls().filter((c) => c[0] === 'connect').length, 0, 'adb never ran for it');
});

const note = () => document.querySelector('#wifi-note').textContent;

test('two headsets of one model are told apart, named, and their notes stay with them', async () => {
  suite.server.headset({
    devices: '1WMHH0000001\tdevice\n1WMHH0000002\tdevice',
    model: 'Quest 3',
    files: { wifi: '    inet 127.0.0.1/8 scope global wlan0\n' },
  });
  await page.goto(suite.server.url);
  await until(page, () => document.querySelectorAll('#device-pick option').length === 2);
  assert.deepEqual(await page.evaluate(options), [
    ['1WMHH0000001', 'Quest 3 …0001 (USB)'],
    ['1WMHH0000002', 'Quest 3 …0002 (USB)'],
  ]);

  await page.selectOption('#device-pick', '1WMHH0000002');
  await page.click('#name-headset');
  assert.equal(await page.evaluate(pickerShown), false, 'the name form stands in its place');
  await page.fill('#name-input', '  Den  ');
  await page.press('#name-input', 'Enter');
  await until(page, () => /“Den”/.test(document.querySelector('#wifi-note').textContent));
  await until(page, () => [...document.querySelectorAll('#device-pick option')].some((o) => o.textContent === 'Den (Quest 3, USB)'));
  // Named apart, the other needs no serial any more.
  assert.deepEqual(await page.evaluate(options), [
    ['1WMHH0000001', 'Quest 3 (USB)'],
    ['1WMHH0000002', 'Den (Quest 3, USB)'],
  ]);
  await suite.server.untilSettings((s) => s.device_names?.['1WMHH0000002'] === 'Den');

  // Use Wi-Fi on Den: the cable may go, and the headset on Wi-Fi keeps its name.
  fs.rmSync(suite.server.scenario + '/log', { force: true });
  await page.click('#use-wifi');
  await until(page, () => /You can unplug the USB cable now\.$/.test(document.querySelector('#wifi-note').textContent));
  assert.deepEqual(
    suite.server.calls().find((c) => c[2] === 'tcpip'),
    ['-s', '1WMHH0000002', 'tcpip', '5555'],
  );
  await until(page, () => [...document.querySelectorAll('#device-pick option')].some((o) => o.value === '127.0.0.1:5555' && o.textContent === 'Den (Quest 3, Wi-Fi)'));
  assert.equal(await page.inputValue('#device-pick'), '127.0.0.1:5555');
  assert.deepEqual(suite.server.settings().wifi_addresses, { '1WMHH0000002': '127.0.0.1:5555' });

  // Another headset picked: the note about Den goes.
  await page.selectOption('#device-pick', '1WMHH0000001');
  assert.equal(await page.evaluate(note), '');
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Quest 3');
  assert.equal(await page.evaluate(note), '');
});

test('a remembered Wi-Fi address is offered again until it is connected', async () => {
  suite.server.headset({ devices: '1WMHH0000001\tdevice', model: 'Quest 3' });
  fs.mkdirSync(path.dirname(suite.server.settingsFile), { recursive: true });
  fs.writeFileSync(
    suite.server.settingsFile,
    JSON.stringify({
      version: 1,
      device_names: { '1WMHH0000002': 'Den' },
      wifi_addresses: { '1WMHH0000002': '127.0.0.1:5555', '127.0.0.2:5557': '127.0.0.2:5557' },
    }),
  );
  await page.goto(suite.server.url);
  await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
  await page.click('#wifi summary');
  const offers = () => [...document.querySelectorAll('#wifi-known button')].map((b) => b.textContent);
  assert.deepEqual((await page.evaluate(offers)).sort(), ['Connect to 127.0.0.2:5557', 'Connect to Den at 127.0.0.1:5555']);
  assert.deepEqual(
    (await page.$$eval('#known-addresses option', (os) => os.map((o) => o.value))).sort(),
    ['127.0.0.1:5555', '127.0.0.2:5557'],
    'the address field offers them too',
  );

  fs.rmSync(suite.server.scenario + '/log', { force: true });
  await page.click('#wifi-known button[data-address="127.0.0.1:5555"]');
  await until(page, () => /^Connected over Wi-Fi as 127\.0\.0\.1:5555\.$/.test(document.querySelector('#wifi-note').textContent));
  assert.ok(suite.server.calls().some((c) => c[0] === 'connect' && c[1] === '127.0.0.1:5555'));
  await until(page, () => document.querySelector('#wifi-known').textContent === 'Connect to 127.0.0.2:5557');
  await until(page, () => [...document.querySelectorAll('#device-pick option')].some((o) => o.textContent === 'Den (Quest 3, Wi-Fi)'));
});
