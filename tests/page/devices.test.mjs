// Several devices and adb over Wi-Fi on the page: the picker, its memory in web storage, the
// choice reaching status and installs, a remembered device that is gone, and the Wi-Fi
// controls. The fake adb stands in for the devices; no address here is ever dialled.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, beforeEach, test } from 'node:test';
import { dropFiles, launchBrowser, MAP_FILES, makeZip, startServer, tempDir, until } from './harness.mjs';

const headline = () => document.querySelector('#status h2').textContent;
const pickerShown = () => !document.querySelector('#picker').hidden;
const options = () => [...document.querySelectorAll('#device-pick option')].map((o) => [o.value, o.textContent]);

let browser;
let server;
let context;
let page;
let files;

before(async () => {
  browser = await launchBrowser();
  server = await startServer({ adbTimeoutMs: 2000 });
  files = tempDir('vxp-page-devices-');
});
after(async () => {
  await browser?.close();
  await server?.stop();
  fs.rmSync(files, { recursive: true, force: true });
});
beforeEach(async () => {
  await context?.close();
  // A fresh context each time: nothing remembered from the test before.
  context = await browser.newContext();
  page = await context.newPage();
});

// A phone listed before the Quest, both ready.
function twoDevices(extra = '') {
  server.headset({
    devices: `PHONE01\tdevice\n1WMHH0\tdevice${extra}`,
    models: { PHONE01: 'Pixel 7', '1WMHH0': 'Quest 3' },
  });
}

// The serials that device commands of a kind named, from the fake adb's log. The model
// queries are left out: the status asks every ready device for the picker's words.
const serialsUsed = (kind) =>
  server
    .calls()
    .filter((c) => c[0] === '-s' && c[2] === kind && c[3] !== 'getprop')
    .map((c) => c[1]);

test('the picker chooses, remembers, and sends the choice with status and installs', async () => {
  twoDevices();
  await page.goto(server.url);
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Quest 3');
  assert.equal(await page.evaluate(pickerShown), true);
  assert.deepEqual(await page.evaluate(options), [
    ['PHONE01', 'Pixel 7 (USB)'],
    ['1WMHH0', 'Quest 3 (USB)'],
  ]);
  assert.equal(await page.inputValue('#device-pick'), '1WMHH0', 'the Quest, though listed second');

  await page.selectOption('#device-pick', 'PHONE01');
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Pixel 7');
  assert.equal(await page.evaluate(() => localStorage.getItem('vexmoor-push.device')), 'PHONE01');

  await page.reload();
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Pixel 7');
  assert.equal(await page.inputValue('#device-pick'), 'PHONE01');

  fs.rmSync(server.scenario + '/log', { force: true });
  await dropFiles(page, [makeZip(files, 'Chosen.zip', MAP_FILES)]);
  await until(page, () => document.querySelector('#queue .row')?.dataset.phase === 'done');
  assert.deepEqual([...new Set(serialsUsed('push'))], ['PHONE01']);
  assert.deepEqual([...new Set(serialsUsed('shell'))], ['PHONE01'], 'probes, staging removal, move');
  assert.equal(server.calls().filter((c) => c[0] !== '-s' && c[0] !== 'devices').length, 0);
});

test('a remembered device that is gone reads as none and can be switched away from', async () => {
  twoDevices();
  await page.goto(server.url);
  await page.evaluate(() => localStorage.setItem('vexmoor-push.device', 'PHONE01'));
  await page.reload();
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Pixel 7');

  server.headset({ devices: '1WMHH0\tdevice', models: { '1WMHH0': 'Quest 3' } });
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
  server.ready();
  await page.goto(server.url);
  await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
  assert.equal(await page.evaluate(pickerShown), false);
  assert.equal(await page.evaluate(() => localStorage.getItem('vexmoor-push.device')), null);
  assert.equal(await page.isVisible('#use-wifi'), true, 'a ready headset on USB can switch');
});

test('Use Wi-Fi switches the headset and the page says it is on Wi-Fi', async () => {
  server.headset({
    devices: '1WMHH0\tdevice',
    model: 'Quest 3',
    files: { wifi: '    inet 127.0.0.1/8 scope global wlan0\n' },
  });
  await page.goto(server.url);
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Quest 3');
  await page.click('#use-wifi');
  await until(page, () => /Connected over Wi-Fi as 127\.0\.0\.1:5555/.test(document.querySelector('#wifi-note').textContent));
  await until(page, () => document.querySelector('#status h2').textContent === 'Ready over Wi-Fi: Quest 3');
  assert.equal(await page.evaluate(() => localStorage.getItem('vexmoor-push.device')), '127.0.0.1:5555');
  assert.equal(await page.isVisible('#use-wifi'), false, 'already on Wi-Fi');
  const hint = await page.textContent('#status-hint');
  assert.doesNotMatch(hint, /USB/);
  const tcpip = server.calls().find((c) => c[2] === 'tcpip');
  assert.deepEqual(tcpip, ['-s', '1WMHH0', 'tcpip', '5555']);

  // The wireless headset drops off: the words speak of Wi-Fi, not of a cable.
  server.headset({ devices: '1WMHH0\tdevice', model: 'Quest 3' });
  await until(page, () => document.querySelector('#status h2').textContent === 'The headset on Wi-Fi is gone', null, 6000);
  assert.doesNotMatch(await page.textContent('#status-hint'), /USB/);
});

test('Connect by address shows adb’s words when it fails and refuses other networks', async () => {
  server.headset({
    devices: '1WMHH0\tdevice',
    files: { connect: "failed to connect to '127.0.0.1:5556': Connection refused\n" },
  });
  await page.goto(server.url);
  await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
  await page.click('#wifi summary');
  await page.fill('#connect-address', '127.0.0.1:5556');
  await page.press('#connect-address', 'Enter');
  await until(page, () => /^Could not connect: failed to connect to '127\.0\.0\.1:5556': Connection refused$/.test(document.querySelector('#wifi-note').textContent));

  fs.rmSync(server.scenario + '/log', { force: true });
  await page.fill('#connect-address', 'headset.example.com');
  await page.click('#connect-form button');
  await until(page, () => /not an address on your own network/.test(document.querySelector('#wifi-note').textContent));
  assert.equal(server.calls().filter((c) => c[0] === 'connect').length, 0, 'adb never ran for it');
});
