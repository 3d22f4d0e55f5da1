// The "Find maps" view against the real service and a fake map site on loopback: search as
// the player types and on Enter, more results, an install into the queue that lands on the
// fake headset and marks the result, and the site's failures said plainly.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, beforeEach, test } from 'node:test';
import { makeZip, pageSuite, rows, SONGCORE, startServer, until } from './harness.mjs';

let site;
let page;
const asked = [];

const INFO = JSON.stringify({
  _version: '2.0.0',
  _songName: 'Night Drive',
  _songAuthorName: 'Artist',
  _levelAuthorName: 'Mapper',
  _difficultyBeatmapSets: [{ _difficultyBeatmaps: [{ _difficulty: 'Expert', _beatmapFilename: 'Expert.dat' }] }],
});
const NOTES = '{"_notes":[]}';
const HASH = crypto.createHash('sha1').update(INFO).update(NOTES).digest('hex');
const NEW_NOTES = '{"_notes":[1]}';
const NEW_HASH = crypto.createHash('sha1').update(INFO).update(NEW_NOTES).digest('hex');
let zipBytes;
let newZipBytes;
let newer = false; // the site has a new version of 1a

function siteMap(key, song, base) {
  return {
    id: key,
    name: `${song} map`,
    uploader: { id: 1, name: 'Uploader' },
    metadata: { bpm: 128, duration: 151, songName: song, songSubName: '', songAuthorName: 'Artist', levelAuthorName: 'Mapper' },
    stats: { upvotes: 12, downvotes: 3, score: 0.8 },
    versions: [
      {
        hash: key === '1a' ? (newer ? NEW_HASH : HASH) : 'b'.repeat(40),
        state: 'Published',
        createdAt: '2024-01-01T00:00:00Z',
        downloadURL: `${base}/cdn/${key}.zip`,
        coverURL: `${base}/cdn/${key}.jpg`,
        previewURL: `${base}/cdn/${key}.mp3`,
      },
    ],
  };
}

function startSite() {
  const s = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    asked.push(url.pathname + url.search);
    const base = `http://127.0.0.1:${s.address().port}`;
    const json = (status, body) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    const q = url.searchParams.get('q');
    if (url.pathname.startsWith('/search/text/')) {
      const p = Number(url.pathname.split('/').pop());
      if (q === 'busy') return json(429, { error: 'slow down' });
      if (q === 'down') return json(503, {});
      if (q === 'nothing') return json(200, { docs: [], info: { total: 0, pages: 0 } });
      const docs = p === 0 ? [siteMap('1a', 'Night Drive', base), siteMap('2b', 'Day Ride', base)] : [siteMap('3c', 'Late Show', base)];
      return json(200, { docs, info: { total: 3, pages: 2 } });
    }
    if (url.pathname === '/maps/id/1a') return json(200, siteMap('1a', 'Night Drive', base));
    if (url.pathname === `/maps/hash/${HASH}`) return json(200, siteMap('1a', 'Night Drive', base));
    if (url.pathname === '/cdn/1a.zip') {
      const bytes = newer ? newZipBytes : zipBytes;
      res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': bytes.length });
      return res.end(bytes);
    }
    if (url.pathname.endsWith('.jpg')) {
      res.writeHead(404);
      return res.end();
    }
    return json(404, { error: 'Not Found' });
  });
  return new Promise((resolve) => s.listen(0, '127.0.0.1', () => resolve(s)));
}

const suite = pageSuite({
  files: 'vxp-page-find-',
  async start() {
    zipBytes = fs.readFileSync(makeZip(suite.files, 'map.zip', { 'Info.dat': INFO, 'Expert.dat': NOTES, 'song.egg': 'ogg' }));
    newZipBytes = fs.readFileSync(makeZip(suite.files, 'new.zip', { 'Info.dat': INFO, 'Expert.dat': NEW_NOTES, 'song.egg': 'ogg' }));
    site = await startSite();
    // xdg-mime as the service finds it on PATH: keeps what was made the default and answers
    // the query with it.
    const bin = path.join(suite.files, 'bin');
    fs.mkdirSync(bin);
    fs.writeFileSync(
      path.join(bin, 'xdg-mime'),
      '#!/bin/sh\nd="$(dirname "$0")"\nif [ "$1" = default ]; then echo "$2" > "$d/default"; fi\n' +
        'if [ "$1" = query ]; then cat "$d/default" 2>/dev/null; fi\n',
      { mode: 0o755 },
    );
    return startServer({
      env: { VXP_MAP_SITE: `http://127.0.0.1:${site.address().port}`, PATH: `${bin}:${process.env.PATH}` },
    });
  },
});
after(() => site?.close());
beforeEach(async () => {
  await page?.close();
  suite.server.ready();
  asked.length = 0;
  page = await suite.browser.newPage({ viewport: { width: 560, height: 760 } });
  await page.goto(suite.server.url);
  await page.click('#tab-find');
});

const results = () =>
  [...document.querySelectorAll('#find-results .find-row')].map((li) => [
    li.dataset.key,
    li.querySelector('.map-title').firstChild.textContent.trim(),
    li.querySelector('.find-facts').textContent,
    li.dataset.installed === 'true',
  ]);

test('typing searches once the player pauses; more results come on demand', async () => {
  await page.type('#find-q', 'night');
  const found = await until(page, (f) => document.querySelectorAll('#find-results .find-row').length === 2 && eval(f)(), `(${results})`);
  assert.deepEqual(found[0], ['1a', 'Night Drive', '128 BPM · 2:31 · ▲ 12 ▼ 3 · 1a', false]);
  assert.equal(await page.textContent('#find-results .map-by'), 'Artist · mapped by Mapper');
  // One search for the whole word, not one per key.
  assert.deepEqual(asked.filter((a) => a.startsWith('/search/')), ['/search/text/0?q=night&sortOrder=Relevance&pageSize=20']);
  await page.click('#find-more');
  await until(page, () => document.querySelectorAll('#find-results .find-row').length === 3);
  assert.equal(await page.isHidden('#find-more'), true);
  await page.selectOption('#find-sort', 'Latest');
  await until(page, () => document.querySelectorAll('#find-results .find-row').length === 2);
  assert.ok(asked.includes('/search/text/0?q=night&sortOrder=Latest&pageSize=20'));
});

test('Install queues the map, which lands on the headset and is marked installed', async () => {
  await page.fill('#find-q', 'night');
  await page.press('#find-q', 'Enter');
  await until(page, () => document.querySelectorAll('#find-results .find-row').length === 2);
  await page.click('#find-results .find-row[data-key="1a"] .find-install');
  await until(page, () => document.querySelector('#queue .row')?.dataset.phase === 'done');
  assert.deepEqual(await rows(page), [['Night Drive (1a)', 'Installed as “1a (Night Drive - Mapper)”']]);
  assert.deepEqual(suite.server.installed(), ['1a (Night Drive - Mapper)']);
  assert.ok(fs.existsSync(path.join(suite.server.scenario, 'sdcard', SONGCORE, '1a (Night Drive - Mapper)', 'Expert.dat')));
  await until(page, () => document.querySelector('.find-row[data-key="1a"]').dataset.installed === 'true');
  assert.equal(await page.isVisible('.find-row[data-key="1a"] .find-mark'), true);
  assert.equal(await page.$('.find-row[data-key="2b"] .find-mark'), null);
});

test('no results, a busy site and an unreachable one are said plainly', async () => {
  for (const [q, text] of [
    ['nothing', 'No maps found on BeatSaver.'],
    ['busy', 'BeatSaver is busy: wait a minute, then search again.'],
    ['down', 'BeatSaver cannot be reached: this computer seems to be offline.'],
  ]) {
    await page.fill('#find-q', q);
    await page.press('#find-q', 'Enter');
    const note = await until(page, (t) => document.querySelector('#find-note').textContent === t && t, text);
    assert.equal(note, text);
    assert.equal(await page.$$eval('#find-results .find-row', (r) => r.length), 0);
  }
});

test('the view works from the keyboard alone', async () => {
  await page.focus('#tab-install');
  await page.keyboard.press('End');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-find');
  // Tab passes the headset controls, then reaches the search box.
  for (let i = 0; i < 8 && (await page.evaluate(() => document.activeElement.id)) !== 'find-q'; i++) {
    await page.keyboard.press('Tab');
  }
  assert.equal(await page.evaluate(() => document.activeElement.id), 'find-q');
  await page.keyboard.type('night');
  await page.keyboard.press('Enter');
  await until(page, () => document.querySelectorAll('#find-results .find-row').length === 2);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'find-sort');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'button quiet small find-play');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  // The install ends before the next test lays out the headset afresh.
  await until(page, () => ['done', 'failed'].includes(document.querySelector('#queue .row')?.dataset.phase));
  const shots = process.env.PAGE_SHOTS;
  if (shots) {
    fs.mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, 'find-560x760.png') });
  }
});

test("one-click links handed to the app are queued; one that is no map's says so", async () => {
  fs.rmSync(path.join(suite.server.scenario, 'sdcard', SONGCORE, '1a (Night Drive - Mapper)'), { recursive: true, force: true });
  suite.server.link('beatsaver://1a/');
  suite.server.link('beatsaver://$(reboot)');
  await until(page, () => document.querySelectorAll('#queue .row').length === 2 && document.querySelector('#queue .row[data-phase="done"]'));
  assert.equal(await page.isVisible('#view-install'), true);
  assert.deepEqual(await rows(page), [
    ['beatsaver://$(reboot)', 'Not a BeatSaver map link, so nothing was installed.'],
    ['1a', 'Installed as “1a (Night Drive - Mapper)”'],
  ]);
  assert.deepEqual(suite.server.installed(), ['1a (Night Drive - Mapper)']);
});

test('the handler button makes the app open one-click links and says so', async () => {
  await until(page, () => document.querySelector('#handler-state').textContent !== '');
  assert.equal(await page.textContent('#handler-state'), 'BeatSaver one-click links open elsewhere.');
  await page.click('#handler-set');
  await until(page, () => document.querySelector('#handler-state').textContent === 'BeatSaver one-click links open in Vexmoor Push.');
  assert.equal(await page.isHidden('#handler-set'), true);
});

test('a map with a newer version on the site gets Update, which puts the new one in its place', async () => {
  const folder = path.join(suite.server.scenario, 'sdcard', SONGCORE, '1a (Night Drive - Mapper)');
  if (!fs.existsSync(folder)) {
    suite.server.link('beatsaver://1a');
    await until(page, () => document.querySelector('#queue .row[data-phase="done"]'));
  }
  newer = true;
  try {
    await page.click('#tab-maps');
    await until(page, () => document.querySelector('.map-row[data-folder="1a (Night Drive - Mapper)"] [data-action="update"]'));
    assert.equal(await page.isVisible('#maps-update-all'), true);
    await page.click('.map-row[data-folder="1a (Night Drive - Mapper)"] [data-action="update"]');
    await page.click('#tab-install');
    await until(page, () => [...document.querySelectorAll('#queue .row-phase')].some((p) => p.textContent === 'Updated “1a (Night Drive - Mapper)”'));
    assert.equal(fs.readFileSync(path.join(folder, 'Expert.dat'), 'utf8'), NEW_NOTES);
  } finally {
    newer = false;
  }
});
