// Playlists on the page against the real service and the fake headset: a dropped .bplist goes
// into the queue beside a zip and is added; the playlists beside the library with their image
// and how many songs are there; a playlist's songs shown alone; Remove behind a confirmation;
// maps selected in the library saved as a playlist, with a download link; a playlist's missing
// songs installed from a fake map site on loopback, in its order, with "N of M" and the songs
// the site lacks.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, beforeEach, test } from 'node:test';
import { dropFiles, makeZip, pageSuite, rows, SONGCORE, songFiles, startServer, until } from './harness.mjs';

const PLAYLISTS = 'ModData/com.beatgames.beatsaber/Mods/PlaylistManager/Playlists';
// A 1×1 PNG.
const PNG_B64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

let page;
let site;
const asked = [];
// The maps the fake site has, by hash: {key, song, zip}; a download of one in `held` waits
// until it is released.
const onSite = new Map();
const held = new Map();

function siteMap(hash, { key, song }, base) {
  return {
    id: key,
    name: song,
    uploader: { id: 1, name: 'Uploader' },
    metadata: { bpm: 120, duration: 100, songName: song, songSubName: '', songAuthorName: 'Band', levelAuthorName: 'Mapper' },
    stats: { upvotes: 1, downvotes: 0, score: 0.9 },
    versions: [{ hash, state: 'Published', createdAt: '2024-01-01T00:00:00Z', downloadURL: `${base}/cdn/${hash}.zip` }],
  };
}

function startSite() {
  const s = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    asked.push(url.pathname);
    const base = `http://127.0.0.1:${s.address().port}`;
    const [, kind, , hash] = url.pathname.match(/^\/(maps|cdn)\/(hash\/)?([0-9a-f]{40})(\.zip)?$/) || [];
    const map = onSite.get(hash);
    if (kind === 'maps' && map) {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify(siteMap(hash, map, base)));
    }
    if (kind === 'cdn' && map) {
      await held.get(hash)?.promise;
      res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': map.zip.length });
      return res.end(map.zip);
    }
    res.writeHead(404, { 'Content-Type': 'application/json' });
    return res.end('{"error":"Not Found"}');
  });
  return new Promise((resolve) => s.listen(0, '127.0.0.1', () => resolve(s)));
}

// A map the site has: its zip and hash as the site computes it.
function siteSong(key, song) {
  const info = JSON.stringify({
    _version: '2.0.0',
    _songName: song,
    _songAuthorName: 'Band',
    _levelAuthorName: 'Mapper',
    _difficultyBeatmapSets: [{ _difficultyBeatmaps: [{ _difficulty: 'Expert', _beatmapFilename: 'Expert.dat' }] }],
  });
  const notes = `{"_notes":["${song}"]}`;
  const zip = fs.readFileSync(makeZip(suite.files, `${key}.zip`, { 'Info.dat': info, 'Expert.dat': notes, 'song.egg': 'ogg' }));
  const hash = crypto.createHash('sha1').update(info).update(notes).digest('hex');
  onSite.set(hash, { key, song, zip });
  return hash;
}

function hold(hash) {
  let release;
  const promise = new Promise((resolve) => {
    release = resolve;
  });
  held.set(hash, { promise, release });
  return () => {
    held.delete(hash);
    release();
  };
}

const suite = pageSuite({
  files: 'vxp-page-playlists-',
  async start() {
    site = await startSite();
    return startServer({ env: { VXP_MAP_SITE: `http://127.0.0.1:${site.address().port}` } });
  },
});
after(() => site?.close());
// A map of one difficulty, laid straight onto the headset; its hash as the service computes it.
function place(folder, title) {
  const info = JSON.stringify({
    _songName: title,
    _songAuthorName: 'Band',
    _levelAuthorName: 'Mapper',
    _difficultyBeatmapSets: [
      { _beatmapCharacteristicName: 'Standard', _difficultyBeatmaps: [{ _difficulty: 'Hard', _beatmapFilename: 'Hard.dat' }] },
    ],
  });
  const hard = `{"notes":"${title}"}`;
  const dir = path.join(suite.server.scenario, 'sdcard', SONGCORE, folder);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'Info.dat'), info);
  fs.writeFileSync(path.join(dir, 'Hard.dat'), hard);
  return crypto.createHash('sha1').update(info).update(hard).digest('hex').toUpperCase();
}

const folder = () => path.join(suite.server.scenario, 'sdcard', PLAYLISTS);
// The playlist files; the service's own hidden files come and go while it reads the folder.
const onHeadset = () =>
  fs.existsSync(folder()) ? fs.readdirSync(folder()).filter((n) => !n.startsWith('.')).sort() : [];

function playlistFile(name, title, hashes, image = true) {
  const p = {
    playlistTitle: title,
    playlistAuthor: 'Curator',
    songs: hashes.map((hash, i) => ({ hash: hash.toLowerCase(), songName: `Song ${i}` })),
  };
  if (image) p.image = `data:image/png;base64,${PNG_B64}`;
  const out = path.join(suite.files, name);
  fs.writeFileSync(out, JSON.stringify(p));
  return out;
}

let hashes;

beforeEach(async () => {
  await page?.close();
  suite.server.ready();
  asked.length = 0;
  onSite.clear();
  hashes = [place('One', 'First Light'), place('Two', 'Second Wind')];
  page = await suite.browser.newPage({ viewport: { width: 560, height: 760 } });
  await page.goto(suite.server.url);
  await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
});

test('a dropped playlist goes into the queue beside a zip and is added', async () => {
  const zip = makeZip(suite.files, 'Night.zip', songFiles('Night Drive'));
  const list = playlistFile('Pack.bplist', 'Weekly Pack', [hashes[0], 'ab'.repeat(20), 'not a hash']);
  await dropFiles(page, [list, zip]);
  // The missing song is asked of the site, which does not have it.
  await until(page, () => document.querySelectorAll('#queue .row').length === 3);
  await until(page, () => [...document.querySelectorAll('#queue .row')].every((r) => ['done', 'failed'].includes(r.dataset.phase)));
  const shown = await rows(page);
  assert.deepEqual(shown[0], [
    'Pack.bplist',
    'Added “Weekly Pack”: 1 of 2 songs on the headset; 1 missing; 1 without a valid hash.',
  ]);
  assert.equal(shown[1][0], 'Night.zip');
  assert.equal(shown[2][0], 'Song 1');
  assert.equal(await page.textContent('#playlist-runs'), '“Weekly Pack”: 0 of 1 missing song installed. The map site does not have: Song 1.');
  assert.deepEqual(onHeadset(), ['Weekly Pack.bplist']);
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(folder(), 'Weekly Pack.bplist'), 'utf8')).playlistTitle, 'Weekly Pack');

  // A file that is no playlist is said to be one the program cannot read, and cannot be retried.
  const bad = path.join(suite.files, 'broken.json');
  fs.writeFileSync(bad, '{"not":"a playlist"}');
  await dropFiles(page, [bad]);
  await until(page, () => document.querySelector('#queue .row:last-child').dataset.phase === 'failed');
  const last = (await rows(page)).at(-1);
  assert.match(last[1], /^Not a playlist this program can read: .*no list of songs/);
  assert.equal(await page.isVisible('#queue .row:last-child .row-retry'), false);
  await page.screenshot({ path: path.join(process.env.PAGE_SHOTS, 'playlist-queue-560x760.png') });
});

test("a playlist's missing songs come from the site in its order, counted as they go", async () => {
  const a = siteSong('a1', 'Alpha');
  const b = siteSong('b2', 'Bravo');
  const c = siteSong('c3', 'Charlie');
  const lacking = 'ef'.repeat(20);
  const list = playlistFile('Road.bplist', 'Road Mix', [hashes[0], a, lacking, b, c]);
  const releaseB = hold(b);
  try {
    await dropFiles(page, [list]);
    await until(page, () => document.querySelectorAll('#queue .row').length === 5);
    const names = await page.$$eval('#queue .row .row-name', (els) => els.map((e) => e.textContent));
    assert.deepEqual(names, ['Road.bplist', 'Song 1', 'Song 2', 'Song 3', 'Song 4']);
    // Bravo's download is held: Alpha is in and the site's answer for the lacking song is in.
    await until(page, () => document.querySelector('#playlist-runs').textContent.endsWith(': 2 of 4'));
    assert.equal(await page.textContent('#playlist-runs'), 'Installing the missing songs of “Road Mix”: 2 of 4');
  } finally {
    releaseB();
  }
  await until(page, () => document.querySelector('#playlist-runs .playlist-run').dataset.ended === 'true');
  assert.equal(
    await page.textContent('#playlist-runs'),
    '“Road Mix”: 3 of 4 missing songs installed. The map site does not have: Song 2.',
  );
  const phases = await page.$$eval('#queue .row', (els) => els.map((e) => e.dataset.phase));
  assert.deepEqual(phases, ['done', 'done', 'failed', 'done', 'done']);
  // Asked of the site in the playlist's order, each archive once.
  const looked = asked.filter((p) => /^\/maps\/hash\/[0-9a-f]{40}$/.test(p)).map((p) => p.slice('/maps/hash/'.length));
  assert.deepEqual(looked, [a, lacking, b, c]);
  for (const h of [a, b, c]) assert.equal(asked.filter((p) => p === `/cdn/${h}.zip`).length, 1);
  assert.deepEqual(suite.server.installed(), ['One', 'Two', 'a1 (Alpha - Mapper)', 'b2 (Bravo - Mapper)', 'c3 (Charlie - Mapper)']);
});

test("Install the missing songs on a headset's playlist", async () => {
  const a = siteSong('d4', 'Delta');
  fs.mkdirSync(folder(), { recursive: true });
  fs.copyFileSync(playlistFile('p.bplist', 'Partly', [hashes[0], a]), path.join(folder(), 'Partly.bplist'));
  fs.copyFileSync(playlistFile('w.bplist', 'Whole', hashes), path.join(folder(), 'Whole.bplist'));
  await page.click('#tab-maps');
  await until(page, () => document.querySelectorAll('#playlists-list .playlist-row').length === 2);
  // Only a playlist with songs missing offers them.
  assert.equal(await page.locator('.playlist-row[data-file="Whole.bplist"] [data-action="install-missing"]').count(), 0);
  await page.click('.playlist-row[data-file="Partly.bplist"] [data-action="install-missing"]');
  assert.equal(await page.isVisible('#view-install'), true);
  await until(page, () => document.querySelector('#playlist-runs .playlist-run')?.dataset.ended === 'true');
  assert.equal(await page.textContent('#playlist-runs'), '“Partly”: 1 of 1 missing song installed.');
  assert.deepEqual(await page.$$eval('#queue .row', (els) => els.map((e) => [e.querySelector('.row-name').textContent, e.dataset.phase])), [['Song 1', 'done']]);
  assert.deepEqual(suite.server.installed(), ['One', 'Two', 'd4 (Delta - Mapper)']);
  await page.click('#tab-maps');
  await until(page, () => document.querySelector('.playlist-row[data-file="Partly.bplist"] .playlist-count')?.textContent === '2 of 2 songs on the headset');
  assert.equal(await page.locator('.playlist-row[data-file="Partly.bplist"] [data-action="install-missing"]').count(), 0);
});

test('the playlists beside the library: image, songs on the headset, its songs alone, removal', async () => {
  fs.mkdirSync(folder(), { recursive: true });
  fs.copyFileSync(playlistFile('a.bplist', 'Both Songs', hashes), path.join(folder(), 'Both.bplist'));
  fs.copyFileSync(playlistFile('b.bplist', 'Half There', [hashes[1], 'cd'.repeat(20)], false), path.join(folder(), 'Half.bplist'));
  await page.click('#tab-maps');
  await until(page, () => document.querySelectorAll('#playlists-list .playlist-row').length === 2);
  const shown = await page.$$eval('#playlists-list .playlist-row', (els) =>
    els.map((el) => [el.querySelector('.playlist-title').textContent, el.querySelector('.playlist-count').textContent]),
  );
  assert.deepEqual(shown, [
    ['Both Songs', '2 of 2 songs on the headset'],
    ['Half There', '1 of 2 songs on the headset'],
  ]);
  const image = await until(page, () => {
    const img = document.querySelector('#playlists-list img.playlist-image');
    return img && img.complete && img.naturalWidth;
  });
  assert.equal(image, 1);
  await page.screenshot({ path: path.join(process.env.PAGE_SHOTS, 'playlists-560x760.png') });

  // Its songs alone, then all again.
  await until(page, () => document.querySelectorAll('#maps .map-row').length === 2);
  await page.click('.playlist-row[data-file="Half.bplist"] [data-action="filter"]');
  const only = await page.$$eval('#maps .map-row', (els) => els.map((e) => e.dataset.folder));
  assert.deepEqual(only, ['Two']);
  await page.click('#playlist-filter [data-action="show-all"]');
  assert.equal(await page.locator('#maps .map-row').count(), 2);

  // Remove asks first; Keep leaves it; Remove takes the playlist and none of its maps.
  await page.click('.playlist-row[data-file="Half.bplist"] [data-action="remove"]');
  await page.click('.playlist-row[data-file="Half.bplist"] [data-action="keep"]');
  assert.deepEqual(onHeadset(), ['Both.bplist', 'Half.bplist']);
  await page.click('.playlist-row[data-file="Half.bplist"] [data-action="remove"]');
  await page.click('.playlist-row[data-file="Half.bplist"] [data-action="confirm"]');
  await until(page, () => document.querySelectorAll('#playlists-list .playlist-row').length === 1);
  assert.deepEqual(onHeadset(), ['Both.bplist']);
  assert.deepEqual(suite.server.installed(), ['One', 'Two']);
});

test('maps selected in the library are saved as a playlist that can be downloaded', async () => {
  await page.click('#tab-maps');
  await until(page, () => document.querySelectorAll('#maps .map-row').length === 2);
  assert.equal(await page.isDisabled('#playlist-save'), true);
  await page.check('#maps .map-row[data-folder="Two"] .map-pick');
  await page.click('#playlist-save');
  await page.fill('#playlist-name', '../../Road Trip');
  await page.press('#playlist-name', 'Enter');
  await until(page, () => document.querySelector('#playlists-note a.playlist-download'));
  assert.equal(await page.textContent('#playlists-note'), 'Saved on the headset as Road Trip.bplist. Download');
  assert.deepEqual(onHeadset(), ['Road Trip.bplist']);
  const saved = JSON.parse(fs.readFileSync(path.join(folder(), 'Road Trip.bplist'), 'utf8'));
  assert.equal(saved.playlistTitle, '../../Road Trip');
  assert.deepEqual(saved.songs.map((s) => [s.hash, s.songName]), [[hashes[1], 'Second Wind']]);
  // The link gives the same file.
  const href = await page.getAttribute('#playlists-note a.playlist-download', 'href');
  const fetched = await page.evaluate(async (u) => (await fetch(u)).text(), href);
  assert.deepEqual(JSON.parse(fetched), saved);
  await until(page, () => document.querySelectorAll('#playlists-list .playlist-row').length === 1);
  await page.setViewportSize({ width: 480, height: 640 });
  await page.screenshot({ path: path.join(process.env.PAGE_SHOTS, 'playlists-480x640.png') });
});
