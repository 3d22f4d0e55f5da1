// Installs through the page against the real service and the fake headset: dropped queues,
// upload progress, the size cap, device failures, a lost service and the keyboard path.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import { dropFiles, makeZip, MAP_FILES, pageSuite, rows, songFiles, startServer, until, untilUnderClock } from './harness.mjs';

const MAX_BODY = 314_572_800;

const allFinished = (n) =>
  document.querySelectorAll('#queue .row').length === n &&
  [...document.querySelectorAll('#queue .row')].every((r) => ['done', 'failed'].includes(r.dataset.phase));

// Records every phase change and progress value of the queue's rows, in order.
function watchRows() {
  window.__log = [];
  new MutationObserver((muts) => {
    for (const m of muts) {
      const row = m.target.closest('.row');
      if (!row) continue;
      const i = [...row.parentNode.children].indexOf(row);
      if (m.attributeName === 'data-phase') window.__log.push([i, 'phase', row.dataset.phase]);
      if (m.attributeName === 'aria-valuenow') window.__log.push([i, 'progress', Number(m.target.getAttribute('aria-valuenow'))]);
    }
  }).observe(document.querySelector('#queue'), {
    subtree: true,
    attributes: true,
    attributeFilter: ['data-phase', 'aria-valuenow'],
  });
}

// The folded part of each queue row: whether it shows, is open, its heading and its words.
const rowDetails = (page) =>
  page.$$eval('#queue .row .row-details', (els) =>
    els.map((d) => ({ shown: !d.hidden, open: d.open, summary: d.querySelector('summary').textContent, text: d.querySelector('pre').textContent })),
  );

const suite = pageSuite({ files: 'vxp-page-maps-' });
let page;

beforeEach(async () => {
  await page?.close();
  suite.server.ready();
  page = await suite.browser.newPage();
  // Listening from the start turns on the file chooser's interception before any click.
  page.on('filechooser', () => {});
  await page.goto(suite.server.url);
  await page.evaluate(watchRows);
  // Files chosen before the first status has come would wait for the headset first.
  await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
});

describe('a drop of several archives', () => {
  test('gives one row each, installed one after another with its own outcome', async () => {
    const good = makeZip(suite.files, 'Night Drive.zip', MAP_FILES);
    const broken = path.join(suite.files, 'broken.zip');
    fs.writeFileSync(broken, fs.readFileSync(good).subarray(0, 60));
    const notZip = path.join(suite.files, 'cover.png');
    fs.writeFileSync(notZip, 'PNG, honestly');

    const { overlayShown } = await dropFiles(page, [notZip, broken, good]);
    assert.ok(overlayShown, 'the drop overlay shows while files are dragged over the page');
    assert.equal(await page.isVisible('#drop-overlay'), false);

    await until(page, allFinished, 3);
    assert.deepEqual(await rows(page), [
      ['cover.png', 'Not a map archive: only .zip files can be installed.'],
      ['broken.zip', 'The archive is damaged or cannot be read.'],
      ['Night Drive.zip', 'Installed as “Night Drive”'],
    ]);
    assert.deepEqual(suite.server.installed(), ['Night Drive']);

    // The file that is no archive is refused at once, never sent. The others go one at a
    // time: a row starts only once the row before it has its outcome.
    const phases = (await page.evaluate(() => window.__log)).filter((e) => e[1] === 'phase');
    const order = phases.filter((e) => e[2] !== 'waiting').map(([i, , p]) => `${i}:${p}`);
    assert.ok(!order.includes('0:uploading'), order.join(' '));
    const ends = [1, 2].map((i) => order.findIndex((s) => s.startsWith(`${i}:`) && /done|failed/.test(s)));
    const starts = [1, 2].map((i) => order.indexOf(`${i}:uploading`));
    assert.ok(starts.every((s) => s >= 0), order.join(' '));
    assert.ok(ends[0] < starts[1], order.join(' '));
    assert.equal(await page.textContent('#queue-summary'), '1 of 3 installed, 2 failed');
    // Another try cannot mend a file that is no archive or a damaged one.
    assert.equal(await page.locator('#queue .row-retry:visible').count(), 0);

    // The headset state is asked again as soon as an install ends, not at the next poll.
    // (A resource shows in the timeline once it has finished.)
    const [pushes, delay] = await until(page, () => {
      const t = performance.getEntriesByType('resource').map((e) => [new URL(e.name).pathname, e.startTime, e.responseEnd]);
      const p = t.filter(([n]) => n === '/api/push');
      const next = t.find(([n, start]) => n === '/api/quest/status' && start >= p.at(-1)[2]);
      return next && [p.length, next[1] - p.at(-1)[2]];
    });
    assert.equal(pushes, 2);
    assert.ok(delay < 300, `status asked ${delay} ms after the last install`);
    assert.match(await page.textContent('#announce'), /Night Drive\.zip: Installed as/);
  });

  test('a failed copy is told in words, the queue goes on, and Try again installs it', async () => {
    const first = makeZip(suite.files, 'first.zip', MAP_FILES);
    const second = makeZip(suite.files, 'second.zip', MAP_FILES);
    fs.writeFileSync(path.join(suite.server.scenario, 'push_exit'), '1');
    fs.writeFileSync(path.join(suite.server.scenario, 'push_stderr'), 'adb: error: device offline\n');
    await dropFiles(page, [first, second]);
    await until(page, allFinished, 2);
    const lost = 'The headset disconnected during the copy: reconnect it and press Try again';
    assert.deepEqual(await rows(page), [
      ['first.zip', lost],
      ['second.zip', lost],
    ]);
    // adb's own words only under Details, folded until asked for.
    assert.deepEqual(await rowDetails(page), [
      { shown: true, open: false, summary: 'Details', text: 'adb: error: device offline' },
      { shown: true, open: false, summary: 'Details', text: 'adb: error: device offline' },
    ]);
    assert.ok(!(await page.innerText('#queue')).includes('adb: error'));
    assert.equal(await page.textContent('#queue-summary'), '0 of 2 installed, 2 failed');
    fs.rmSync(path.join(suite.server.scenario, 'push_exit'));
    await page.click('#queue .row:nth-child(2) .row-retry');
    await until(page, () => document.querySelector('#queue .row:nth-child(2)').dataset.phase === 'done');
    assert.equal((await rowDetails(page))[1].shown, false, 'the details went with the failure');
    assert.equal(await page.isVisible('#queue .row:nth-child(2) .row-retry'), false);
    assert.equal(await page.isVisible('#queue .row:nth-child(1) .row-retry'), true);
    assert.deepEqual(suite.server.installed(), ['second']);
    assert.equal(await page.textContent('#queue-summary'), '1 of 2 installed, 1 failed');
  });

  test('no staging folder is named outside Details', async () => {
    const staged = '/sdcard/ModData/com.beatgames.beatsaber/Mods/SongCore/.vexmoor-push-4242/song.egg';
    const words = `adb: error: failed to copy 'song.egg' to '${staged}': remote couldn't create file: Permission denied`;
    fs.writeFileSync(path.join(suite.server.scenario, 'push_exit'), '1');
    fs.writeFileSync(path.join(suite.server.scenario, 'push_stdout'), `${words}\n`);
    await dropFiles(page, [makeZip(suite.files, 'refused.zip', MAP_FILES)]);
    await until(page, allFinished, 1);
    assert.deepEqual(await rows(page), [['refused.zip', 'Copying to the headset failed: Permission denied']]);
    assert.ok(!(await page.innerText('#queue')).includes('vexmoor-push'), await page.innerText('#queue'));
    assert.match(await page.textContent('#announce'), /refused\.zip: Copying to the headset failed: Permission denied$/);
    await page.click('#queue .row-details summary');
    assert.deepEqual(await rowDetails(page), [{ shown: true, open: true, summary: 'Details', text: words }]);
    assert.ok((await page.innerText('#queue')).includes(staged), 'the words show once unfolded');
    fs.rmSync(path.join(suite.server.scenario, 'push_exit'));
    fs.rmSync(path.join(suite.server.scenario, 'push_stdout'));
  });
});

describe('a queue that forgives', () => {
  test('rows wait while no headset is ready and go on by themselves once it is', async () => {
    suite.server.headset({ devices: '1WMHH0\tunauthorized' });
    await until(page, () => /Allow USB debugging/.test(document.querySelector('#status-headline').textContent));
    const pushed = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/api/push') pushed.push(r.url());
    });
    const maps = ['One', 'Two', 'Three'].map((n) => makeZip(suite.files, `${n}.zip`, songFiles(n)));
    await dropFiles(page, maps);
    await new Promise((r) => setTimeout(r, 2500));
    assert.deepEqual((await rows(page)).map(([, t]) => t), Array(3).fill('Waiting for the headset…'));
    assert.deepEqual(pushed, [], 'nothing is sent while the headset is not ready');
    assert.equal(await page.textContent('#queue-summary'), '0 of 3 installed');

    suite.server.ready();
    await until(page, allFinished, 3, 15000);
    assert.deepEqual(suite.server.installed(), ['One', 'Three', 'Two']);
    assert.equal(await page.textContent('#queue-summary'), '3 of 3 installed');
  });

  test('a row turned away because the headset went since the status waits for it again', async () => {
    const map = makeZip(suite.files, 'Again.zip', MAP_FILES);
    await until(page, () => /Ready/.test(document.querySelector('#status-headline').textContent));
    // The status said ready; the headset is gone by the time the install asks.
    suite.server.headset({ devices: null });
    await dropFiles(page, [map]);
    await until(page, () => document.querySelector('#queue .row-phase').textContent === 'Waiting for the headset…');
    suite.server.ready();
    await until(page, allFinished, 1, 15000);
    assert.deepEqual(await rows(page), [['Again.zip', 'Installed as “Again”']]);
  });

  test('the copy shows its bytes, share and time left, and the active row stays in view', async () => {
    await page.setViewportSize({ width: 560, height: 760 });
    fs.writeFileSync(path.join(suite.server.scenario, 'push_progress'), '8 0.25');
    const names = Array.from({ length: 8 }, (_, i) => `Map ${String(i + 1).padStart(2, '0')}.zip`);
    const maps = names.map((n) => makeZip(suite.files, n, songFiles(n, { 'song.egg': Buffer.alloc(200_000, 7) })));
    await page.evaluate(() => {
      window.__texts = [];
      window.__inView = [];
      new MutationObserver(() => {
        for (const row of document.querySelectorAll('#queue .row[data-phase="copying"]')) {
          window.__texts.push(row.querySelector('.row-phase').textContent);
          const r = row.getBoundingClientRect();
          window.__inView.push(r.top >= -1 && r.bottom <= window.innerHeight + 1 ? true : `${r.top} ${r.bottom} ${window.innerHeight} ${row.dataset.phase} ${row.querySelector('.row-phase').textContent}`);
        }
      }).observe(document.querySelector('#queue'), { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await dropFiles(page, maps);
    await until(page, allFinished, 8, 60000);
    const [texts, inView] = await page.evaluate(() => [window.__texts, window.__inView]);
    const measured = texts.filter((t) => /^Copying to the headset: [\d.]+ (bytes|kB|MB) of [\d.]+ (kB|MB) \(\d+ %\)/.test(t));
    assert.ok(measured.length >= 8 * 3, `copy texts: ${[...new Set(texts)].slice(0, 12).join(' | ')}`);
    assert.ok(texts.some((t) => /, about \d+ s left$/.test(t)), 'a time left is shown');
    assert.ok(inView.length > 0 && inView.every((v) => v === true), `the active row is always in view: ${inView.filter((v) => v !== true).slice(0, 5).join(' | ')}`);
    assert.equal(await page.textContent('#queue-summary'), '8 of 8 installed');
  });
});

test('the progress bar follows a large upload, then the copy to the headset shows', async () => {
  const big = makeZip(suite.files, 'Long Song.zip', { ...MAP_FILES, 'song.egg': Buffer.alloc(12 * 1024 * 1024, 0x5a) });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  // About three seconds of upload for twelve megabytes.
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false,
    latency: 0,
    downloadThroughput: -1,
    uploadThroughput: 4 * 1024 * 1024,
  });
  fs.writeFileSync(path.join(suite.server.scenario, 'delay_push'), '1');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#choose')]);
  await chooser.setFiles(big);
  await until(page, allFinished, 1, 30000);

  const log = await page.evaluate(() => window.__log);
  const during = [];
  for (const [, kind, v] of log) {
    if (kind === 'phase' && v !== 'uploading' && during.length) break;
    if (kind === 'progress') during.push(v);
  }
  const inside = [...new Set(during.filter((v) => v > 0 && v < 100))];
  assert.ok(inside.length >= 4, `progress seen: ${during.join(' ')}`);
  assert.deepEqual(during, [...during].sort((a, b) => a - b), 'progress never goes back');
  const phases = log.filter((e) => e[1] === 'phase').map((e) => e[2]);
  assert.deepEqual(phases.filter((p, i) => p !== phases[i - 1]), ['uploading', 'copying', 'done']);
  assert.deepEqual(await rows(page), [['Long Song.zip', 'Installed as “Long Song”']]);
});

test('archives over the size cap get their own row and do not stop the queue', async () => {
  // Exactly the cap: the file alone fits, but the form around it does not, so the service
  // refuses it. One byte more and the page does not send it at all.
  const atCap = path.join(suite.files, 'at cap.zip');
  const overCap = path.join(suite.files, 'over cap.zip');
  fs.writeFileSync(atCap, '');
  fs.truncateSync(atCap, MAX_BODY);
  fs.writeFileSync(overCap, '');
  fs.truncateSync(overCap, MAX_BODY + 1);
  const good = makeZip(suite.files, 'After.zip', MAP_FILES);
  const pushed = [];
  page.on('response', (r) => {
    if (new URL(r.url()).pathname === '/api/push') pushed.push(r.status());
  });

  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#choose')]);
  await chooser.setFiles([atCap, overCap, good]);
  await until(page, allFinished, 3, 30000);
  assert.deepEqual(await rows(page), [
    ['at cap.zip', 'Too large: archives over 314.6 MB are refused.'],
    ['over cap.zip', 'Too large: archives over 314.6 MB are refused.'],
    ['After.zip', 'Installed as “After”'],
  ]);
  assert.deepEqual(pushed, [413, 200]);
});

test('a service lost during an upload', async () => {
  const own = await startServer();
  const p = await suite.browser.newPage();
  try {
    own.ready();
    await p.goto(own.url);
    const cdp = await p.context().newCDPSession(p);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: 1024 * 1024,
    });
    const big = makeZip(suite.files, 'Cut Short.zip', { ...MAP_FILES, 'song.egg': Buffer.alloc(8 * 1024 * 1024, 1) });
    const [chooser] = await Promise.all([p.waitForEvent('filechooser'), p.click('#choose')]);
    await chooser.setFiles(big);
    await until(p, () => document.querySelector('#queue .row')?.dataset.phase === 'uploading');
    await own.stop();
    await until(p, allFinished, 1);
    assert.deepEqual(await rows(p), [['Cut Short.zip', 'Lost the connection to the Vexmoor Push service.']]);
  } finally {
    await p.close();
    await own.stop();
  }
});

test('the keyboard path: Tab to the button, Enter, choose, installed', async () => {
  const good = makeZip(suite.files, 'Keys.zip', MAP_FILES);
  const visited = [];
  for (let i = 0; i < 6 && visited.at(-1) !== 'choose'; i++) {
    await page.keyboard.press('Tab');
    visited.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
  }
  assert.equal(visited.at(-1), 'choose', `focus went ${visited.join(' → ')}`);
  // A clear ring, not the browser's faint default nor none.
  const ring = await page.$eval('#choose', (b) => [getComputedStyle(b).outlineStyle, parseFloat(getComputedStyle(b).outlineWidth)]);
  assert.ok(ring[0] === 'solid' && ring[1] >= 2, `focus ring: ${ring.join(' ')}`);

  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Enter')]);
  assert.ok(chooser.isMultiple());
  await chooser.setFiles(good);
  await until(page, allFinished, 1);
  assert.deepEqual(await rows(page), [['Keys.zip', 'Installed as “Keys”']]);
  assert.deepEqual(suite.server.installed(), ['Keys']);
});

test('Tab keeps to the page’s own controls, in document order, both ways round', async () => {
  const tabs = async (key, n) => {
    const seen = [];
    for (let i = 0; i < n; i++) {
      await page.keyboard.press(key);
      seen.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
    }
    return seen;
  };
  // "Clear finished" is disabled while nothing has finished: after "Choose maps" comes the first,
  // the shown view's tab (the arrow keys move between the two), the headset bar's "Use Wi-Fi"
  // (shown once the status says the headset is on USB) and "Connect over Wi-Fi".
  await until(page, () => !document.querySelector('#use-wifi').hidden);
  assert.deepEqual(await tabs('Tab', 7), ['tab-install', 'use-wifi', 'SUMMARY', 'help-dismiss', 'choose-folder', 'choose', 'tab-install']);

  await dropFiles(page, [makeZip(suite.files, 'Order.zip', MAP_FILES)]);
  await until(page, allFinished, 1);
  await page.focus('#choose');
  assert.deepEqual(await tabs('Tab', 7), ['clear', 'tab-install', 'use-wifi', 'SUMMARY', 'help-dismiss', 'choose-folder', 'choose']);
  assert.deepEqual(await tabs('Shift+Tab', 7), ['choose-folder', 'help-dismiss', 'SUMMARY', 'use-wifi', 'tab-install', 'clear', 'choose']);

  // With the help put away its button leaves the order.
  await page.click('#help-dismiss');
  assert.deepEqual(await tabs('Tab', 6), ['clear', 'tab-install', 'use-wifi', 'SUMMARY', 'choose-folder', 'choose']);
});

// The service never answers one install (a request that hangs): the page gives it up, says
// so, and goes on with the next archive.
test('an install that is never answered is given up, and the queue goes on', async () => {
  const p = await suite.browser.newPage();
  try {
    await p.clock.install();
    let pushes = 0;
    await p.route((url) => url.pathname === '/api/push', (route) => {
      if (pushes++ > 0) return route.continue();
      // The first is left hanging: no reply, ever.
    });
    await p.goto(suite.server.url);
    const hung = makeZip(suite.files, 'Never Answered.zip', MAP_FILES);
    const next = makeZip(suite.files, 'Next.zip', MAP_FILES);
    const [chooser] = await Promise.all([p.waitForEvent('filechooser'), p.click('#choose')]);
    await chooser.setFiles([hung, next]);
    await untilUnderClock(p, () => /uploading|copying/.test(document.querySelector('#queue .row')?.dataset.phase));
    await p.clock.runFor(30 * 1000);
    assert.match((await rows(p))[0][1], /Uploading|Copying/, 'not given up at the first pause');
    // Time runs on until the first is given up, and then holds: the next one gets its time.
    for (let i = 0; i < 20 && (await rows(p))[0][1].match(/Uploading|Copying/); i++) await p.clock.runFor(30 * 1000);
    await untilUnderClock(p, allFinished, 2);
    assert.deepEqual(await rows(p), [
      ['Never Answered.zip', 'The service stopped answering, so this install was given up. Check the headset, then try again.'],
      ['Next.zip', 'Installed as “Next”'],
    ]);
  } finally {
    await p.close();
  }
});
