// The queue under the player's control, against the real service and the fake adb: each row
// keeps the headset it was dropped for, Cancel stops an upload, a copy or a waiting row (the
// headset left as it was), Cancel all, the overall line, the view that follows the running
// row until the user scrolls away, and the question before the window closes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { dropFiles, launchBrowser, makeZip, songFiles, SONGCORE, startServer, tempDir, until } from './harness.mjs';

let browser;
let server;
let context;
let page;
let files;

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  files = tempDir('vxp-page-queue-');
});
after(async () => {
  await browser?.close();
  await server?.stop();
  fs.rmSync(files, { recursive: true, force: true });
});
beforeEach(async () => {
  await context?.close();
  // Fresh settings each time: a headset picked in one test is not the next one's.
  server.forgetSettings();
  server.ready();
  context = await browser.newContext({ viewport: { width: 560, height: 760 } });
  page = await context.newPage();
  await page.goto(server.url);
  await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
});

const scenario = (name) => path.join(server.scenario, name);
const hold = (name) => fs.writeFileSync(scenario(name), '');
const release = (name) => fs.rmSync(scenario(name), { force: true });
const mods = (sdcard = 'sdcard') => path.join(server.scenario, sdcard, path.dirname(SONGCORE));
// What an install of this program left beside the custom-levels folder.
const leftovers = (sdcard) => fs.readdirSync(mods(sdcard)).filter((n) => n.startsWith('.vexmoor-push-'));
const phaseOf = (i) => document.querySelectorAll('#queue .row')[i]?.dataset.phase;
const rowText = (page, i, part) =>
  page.$eval(`#queue .row:nth-child(${i + 1}) .row-${part}`, (el) => (el.hidden ? null : el.textContent));

// A map already on the headset under the name the drop will have: it must stay whole.
function oldMap() {
  const dir = path.join(server.scenario, 'sdcard', SONGCORE, 'Old Song');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'Info.dat'), 'not json');
  fs.writeFileSync(path.join(dir, 'song.egg'), 'the old song');
  return () => [fs.readFileSync(path.join(dir, 'Info.dat'), 'utf8'), fs.readFileSync(path.join(dir, 'song.egg'), 'utf8')];
}
const OLD = ['not json', 'the old song'];

describe('each row goes to the headset it was dropped for', () => {
  test('a picker change affects only later drops', async () => {
    server.headset({
      devices: 'QUESTA\tdevice\nQUESTB\tdevice',
      models: { QUESTA: 'Quest 3', QUESTB: 'Quest 2' },
    });
    for (const d of ['sdcard_QUESTA', 'sdcard_QUESTB']) fs.mkdirSync(path.join(server.scenario, d, SONGCORE), { recursive: true });
    await page.reload();
    await until(page, () => document.querySelector('#device-pick').options.length === 2);
    await page.selectOption('#device-pick', 'QUESTA');
    await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Quest 3');
    // The first copy waits, so the second row is still waiting when the picker changes.
    hold('hold_push');
    await dropFiles(page, [makeZip(files, 'First.zip', songFiles('First'))]);
    await until(page, () => document.querySelector('#queue .row')?.dataset.phase === 'copying');
    await page.selectOption('#device-pick', 'QUESTB');
    await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Quest 2');
    await dropFiles(page, [makeZip(files, 'Second.zip', songFiles('Second'))]);
    assert.equal(await rowText(page, 0, 'where'), 'To Quest 3 (USB)');
    assert.equal(await rowText(page, 1, 'where'), 'To Quest 2 (USB)');
    release('hold_push');
    await until(page, () => [...document.querySelectorAll('#queue .row')].every((r) => r.dataset.phase === 'done'));
    const levels = (d) => fs.readdirSync(path.join(server.scenario, d, SONGCORE));
    assert.deepEqual(levels('sdcard_QUESTA'), ['First']);
    assert.deepEqual(levels('sdcard_QUESTB'), ['Second']);
    // The title is the song's, read from the map, beside the archive's name.
    assert.equal(await rowText(page, 0, 'title'), 'First');
    assert.equal(await rowText(page, 0, 'name'), 'First.zip');
  });

  test('Try again asks when the row’s headset is gone, and goes to the one in use if told so', async () => {
    server.headset({ devices: 'QUESTA\tdevice', models: { QUESTA: 'Quest 3' } });
    fs.mkdirSync(path.join(server.scenario, 'sdcard_QUESTA', SONGCORE), { recursive: true });
    fs.writeFileSync(scenario('push_exit'), '1');
    fs.writeFileSync(scenario('push_stderr'), 'adb: error: device offline\n');
    await page.reload();
    await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Quest 3');
    await dropFiles(page, [makeZip(files, 'Again.zip', songFiles('Again'))]);
    await until(page, () => document.querySelector('#queue .row')?.dataset.phase === 'failed');
    release('push_exit');
    // Quest 3 is unplugged, another headset comes.
    fs.writeFileSync(scenario('devices'), 'List of devices attached\nQUESTB\tdevice\n\n');
    fs.writeFileSync(scenario('model_QUESTB'), 'Quest 2');
    fs.mkdirSync(path.join(server.scenario, 'sdcard_QUESTB', SONGCORE), { recursive: true });
    await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Quest 2', undefined, 15000);
    const asked = [];
    page.once('dialog', (d) => {
      asked.push(d.message());
      d.accept();
    });
    await page.click('#queue .row-retry');
    await until(page, () => document.querySelector('#queue .row').dataset.phase === 'done');
    assert.deepEqual(asked, ['Quest 3 (USB) is not connected. Install this map on Quest 2 (USB) instead?']);
    assert.equal(await rowText(page, 0, 'where'), 'To Quest 2 (USB)');
    assert.deepEqual(fs.readdirSync(path.join(server.scenario, 'sdcard_QUESTB', SONGCORE)), ['Again']);
  });
});

describe('Cancel', () => {
  test('during the copy stops it: no staging folder is left and the old map is whole', async () => {
    const old = oldMap();
    hold('hold_pushed');
    await dropFiles(page, [makeZip(files, 'Old Song.zip', songFiles('Old Song'))]);
    // The copy has put the map in the staging folder and not yet ended.
    await until(page, () => document.querySelector('#queue .row')?.dataset.phase === 'copying');
    for (let i = 0; i < 500 && !fs.existsSync(scenario('pushed')); i++) await new Promise((r) => setTimeout(r, 20));
    assert.ok(fs.existsSync(scenario('pushed')), 'the copy never reached the headset');
    assert.ok(leftovers().some((n) => !n.endsWith('.sh')), 'the staging folder holds the copy');
    await page.click('#queue .row-cancel');
    await until(page, () => document.querySelector('#queue .row').dataset.phase === 'cancelled');
    release('hold_pushed');
    assert.equal(await rowText(page, 0, 'phase'), 'Cancelled');
    assert.deepEqual(leftovers(), []);
    assert.deepEqual(old(), OLD);
    assert.deepEqual(server.installed(), ['Old Song']);
  });

  test('during the upload drops it: nothing reaches the headset', async () => {
    const old = oldMap();
    release('log');
    const cdp = await context.newCDPSession(page);
    // 4 MB at 400 kB/s: the upload is still going out when Cancel is pressed.
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: 400 * 1000,
    });
    await dropFiles(page, [makeZip(files, 'Old Song.zip', songFiles('Old Song', { 'song.egg': Buffer.alloc(4_000_000, 7) }))]);
    await until(page, () => /^Uploading: .* of 4\.0 MB/.test(document.querySelector('#queue .row-phase').textContent));
    await page.click('#queue .row-cancel');
    await until(page, () => document.querySelector('#queue .row').dataset.phase === 'cancelled');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    // The service has let the install go: the next one runs at once and finds the headset as it was.
    await dropFiles(page, [makeZip(files, 'Other.zip', songFiles('Other'))]);
    await until(page, () => document.querySelectorAll('#queue .row')[1]?.dataset.phase === 'done');
    const copies = server.calls().filter((c) => c.includes('push') && !c.at(-1).endsWith('.sh'));
    assert.equal(copies.length, 1, 'only the second was copied');
    assert.deepEqual(leftovers(), []);
    assert.deepEqual(old(), OLD);
    assert.deepEqual(server.installed(), ['Old Song', 'Other']);
  });

  test('Cancel all stops the running install and every waiting one; the overall line counts them', async () => {
    hold('hold_pushed');
    const zips = ['A', 'B', 'C'].map((n) => makeZip(files, `${n}.zip`, songFiles(n)));
    await dropFiles(page, zips);
    await until(page, () => document.querySelector('#queue .row')?.dataset.phase === 'copying');
    assert.match(await page.textContent('#queue-overall'), /^0 of 3(, about \d+ (s|min) left)?$/);
    assert.equal(await page.isVisible('#cancel-all'), true);
    await page.click('#cancel-all');
    await until(page, () => [...document.querySelectorAll('#queue .row')].every((r) => r.dataset.phase === 'cancelled'));
    release('hold_pushed');
    assert.deepEqual(server.installed(), []);
    assert.deepEqual(leftovers(), []);
    assert.equal(await page.isVisible('#queue-overall'), false, 'nothing runs or waits');
    assert.equal(await page.isVisible('#cancel-all'), false);
    assert.equal(await page.isEnabled('#clear'), true);
  });

  test('a waiting row leaves the queue; the others go on', async () => {
    hold('hold_push');
    const zips = ['One', 'Two', 'Three'].map((n) => makeZip(files, `${n}.zip`, songFiles(n)));
    await dropFiles(page, zips);
    await until(page, () => document.querySelector('#queue .row')?.dataset.phase === 'copying');
    await page.click('#queue .row:nth-child(2) .row-cancel');
    assert.equal(await page.evaluate(phaseOf, 1), 'cancelled');
    release('hold_push');
    await until(page, () => document.querySelectorAll('#queue .row')[2].dataset.phase === 'done');
    assert.deepEqual(server.installed(), ['One', 'Three']);
    assert.equal(await page.textContent('#queue-summary'), '2 of 3 installed');
  });
});

test('the overall line tells how many have ended and the time left at the measured rate', async () => {
  // Each copy takes a moment (ten progress steps), so a rate can be measured.
  fs.writeFileSync(scenario('push_progress'), '10 0.1');
  const zips = ['R1', 'R2', 'R3', 'R4'].map((n) => makeZip(files, `${n}.zip`, songFiles(n, { 'song.egg': Buffer.alloc(200_000, 1) })));
  await dropFiles(page, zips);
  const seen = new Set();
  await page.exposeFunction('__overall', (t) => seen.add(t));
  await page.evaluate(() => {
    const el = document.querySelector('#queue-overall');
    new MutationObserver(() => window.__overall(el.hidden ? '' : el.textContent)).observe(el, {
      childList: true,
      characterData: true,
      subtree: true,
      attributes: true,
    });
  });
  await until(page, () => [...document.querySelectorAll('#queue .row')].every((r) => r.dataset.phase === 'done'), undefined, 30000);
  const lines = [...seen].filter(Boolean);
  for (const l of lines) assert.match(l, /^[0-3] of 4(, about \d+ (s|min) left)?$/);
  assert.ok(lines.some((l) => /^[1-3] of 4, about \d+ s left$/.test(l)), lines.join(' | '));
  assert.equal(await page.isVisible('#queue-overall'), false);
});

test('the view follows the running row until the user scrolls away; the button brings it back', async () => {
  await page.setViewportSize({ width: 560, height: 500 });
  hold('hold_push');
  // Rows refused at once fill the view, so the install that runs is below the fold.
  const refused = Array.from({ length: 8 }, (_, i) => {
    const p = path.join(files, `note${i}.txt`);
    fs.writeFileSync(p, 'not a map');
    return p;
  });
  await dropFiles(page, [...refused, makeZip(files, 'Below.zip', songFiles('Below'))]);
  const runningInView = () => {
    const r = document.querySelector('#queue .row[data-phase="copying"], #queue .row[data-phase="uploading"]');
    if (!r) return false;
    const b = r.getBoundingClientRect();
    return b.bottom > 0 && b.top < window.innerHeight;
  };
  await until(page, runningInView, undefined, 15000);
  assert.ok(await page.evaluate(() => window.scrollY > 0), 'followed below the fold');
  await page.mouse.move(280, 250);
  await page.mouse.wheel(0, -5000);
  await until(page, () => !document.querySelector('#queue-jump').hidden);
  assert.equal(await page.evaluate(runningInView), false);
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  await page.click('#queue-jump');
  await until(page, runningInView);
  assert.equal(await page.isVisible('#queue-jump'), false);
  release('hold_push');
  await until(page, () => document.querySelector('#queue .row:last-child').dataset.phase === 'done', undefined, 30000);
});

describe('closing the window', () => {
  test('with installs unfinished asks first; Keep open stays, Quit anyway tells the window', async () => {
    await page.evaluate(() => {
      window.__quit = [];
      window.webkit = { messageHandlers: { vexmoorQuit: { postMessage: (m) => window.__quit.push(m) } } };
    });
    assert.equal(await page.evaluate(() => window.vexmoorAskToClose()), true, 'nothing runs: close at once');
    hold('hold_push');
    await dropFiles(page, [makeZip(files, 'Q1.zip', songFiles('Q1')), makeZip(files, 'Q2.zip', songFiles('Q2'))]);
    await until(page, () => document.querySelector('#queue .row')?.dataset.phase === 'copying');
    assert.equal(await page.evaluate(() => window.vexmoorAskToClose()), false);
    assert.equal(await page.isVisible('#close-prompt'), true);
    assert.equal(await page.textContent('#close-text'), '2 installs are not finished');
    await page.click('#close-keep');
    assert.equal(await page.isVisible('#close-prompt'), false);
    assert.deepEqual(await page.evaluate(() => window.__quit), []);
    await page.evaluate(() => window.vexmoorAskToClose());
    await page.click('#close-quit');
    assert.deepEqual(await page.evaluate(() => window.__quit), ['quit']);
    release('hold_push');
  });

  test('a browser window asks through beforeunload while an install waits', async () => {
    hold('hold_push');
    await dropFiles(page, [makeZip(files, 'B1.zip', songFiles('B1'))]);
    await until(page, () => document.querySelector('#queue .row')?.dataset.phase === 'copying');
    // The page must have been used (a click) before a browser lets it ask.
    await page.click('#queue-title');
    const dialog = new Promise((resolve) =>
      page.once('dialog', async (d) => {
        const type = d.type();
        await d.dismiss();
        resolve(type);
      }),
    );
    await page.close({ runBeforeUnload: true });
    assert.equal(await dialog, 'beforeunload');
    assert.equal(page.isClosed(), false, 'dismissed: the page stays');
    release('hold_push');
  });
});
