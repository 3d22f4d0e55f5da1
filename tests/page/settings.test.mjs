// The settings survive a change of port: two services on two ports share one settings folder,
// as the app on 8766 and the app on another port (8766 taken) do; what the page sets through
// one is what the page finds through the other, and an older page's web storage is taken in
// once without overriding them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { launchBrowser, startServer, tempDir, until } from './harness.mjs';

let browser;
let config;
let a;
let b;

const options = () => [...document.querySelectorAll('#device-pick option')].map((o) => [o.value, o.textContent]);

before(async () => {
  browser = await launchBrowser();
  config = tempDir('vxp-page-config-');
  a = await startServer({ configHome: config });
  b = await startServer({ configHome: config });
  for (const s of [a, b]) {
    s.headset({ devices: 'PHONE01\tdevice\n1WMHH0\tdevice', models: { PHONE01: 'Pixel 7', '1WMHH0': 'Quest 3' } });
  }
});
after(async () => {
  await browser?.close();
  await a?.stop();
  await b?.stop();
  fs.rmSync(config, { recursive: true, force: true });
});

test('what is set through one port is found through another', async () => {
  assert.notEqual(a.url, b.url);
  const first = await browser.newContext();
  const pa = await first.newPage();
  await pa.goto(a.url);
  await until(pa, () => document.querySelector('#status h2').textContent === 'Ready: Quest 3');
  assert.equal(await pa.isVisible('#help'), true);
  await pa.click('#help-dismiss');
  await pa.selectOption('#device-pick', 'PHONE01');
  await until(pa, () => document.querySelector('#status h2').textContent === 'Ready: Pixel 7');
  await pa.click('#name-headset');
  await pa.fill('#name-input', 'Test phone');
  await pa.click('#name-form button[type=submit]');
  // The library's sort order goes through the same module.
  assert.equal(
    await pa.evaluate(async () =>
      (await import('/static/js/settings.js')).setSetting('library_sort', { by: 'bpm', descending: true }),
    ),
    true,
  );
  await a.untilSettings((s) => s.help_dismissed === true && s.device === 'PHONE01' && s.device_names?.PHONE01 === 'Test phone');
  await first.close();

  // Another profile on another port, with values an older page left in its web storage:
  // the service's settings win, and the old keys go.
  const second = await browser.newContext();
  await second.addInitScript(() => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    localStorage.setItem('vexmoor-push.device', '1WMHH0');
    localStorage.setItem('vexmoor-push.help-dismissed', '1');
  });
  const pb = await second.newPage();
  await pb.goto(b.url);
  await until(pb, () => document.querySelector('#status h2').textContent === 'Ready: Pixel 7');
  assert.equal(await pb.isVisible('#help'), false);
  assert.equal(await pb.inputValue('#device-pick'), 'PHONE01');
  assert.deepEqual(await pb.evaluate(options), [
    ['PHONE01', 'Test phone (Pixel 7, USB)'],
    ['1WMHH0', 'Quest 3 (USB)'],
  ]);
  assert.deepEqual(
    await pb.evaluate(async () => (await import('/static/js/settings.js')).getSetting('library_sort')),
    { by: 'bpm', descending: true },
  );
  await until(pb, () => localStorage.length === 0);
  assert.equal(b.settings().device, 'PHONE01');
  await second.close();
});

test('a page whose settings the service refuses goes on with the change in hand', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(a.url);
  await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
  const before = fs.readFileSync(a.settingsFile, 'utf8');
  const got = await page.evaluate(async () => {
    const s = await import('/static/js/settings.js');
    const kept = await s.setSetting('device_names', { PHONE01: 'x'.repeat(41) });
    return { kept, here: s.getSetting('device_names').PHONE01.length };
  });
  assert.deepEqual(got, { kept: false, here: 41 });
  assert.equal(fs.readFileSync(a.settingsFile, 'utf8'), before, 'the file is as it was');
  await context.close();
});
