// Playlists on the page against the real service and the fake headset: a dropped .bplist goes
// into the queue beside a zip and is added; the playlists beside the library with their image
// and how many songs are there; a playlist's songs shown alone; Remove behind a confirmation;
// maps selected in the library saved as a playlist, with a download link.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, test } from 'node:test';
import { dropFiles, launchBrowser, makeZip, rows, SONGCORE, songFiles, startServer, tempDir, until } from './harness.mjs';

const PLAYLISTS = 'ModData/com.beatgames.beatsaber/Mods/PlaylistManager/Playlists';
// A 1×1 PNG.
const PNG_B64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

let browser;
let server;
let files;
let page;

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  files = tempDir('vxp-page-playlists-');
});
after(async () => {
  await page?.close();
  await browser?.close();
  await server?.stop();
  fs.rmSync(files, { recursive: true, force: true });
});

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
  const dir = path.join(server.scenario, 'sdcard', SONGCORE, folder);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'Info.dat'), info);
  fs.writeFileSync(path.join(dir, 'Hard.dat'), hard);
  return crypto.createHash('sha1').update(info).update(hard).digest('hex').toUpperCase();
}

const folder = () => path.join(server.scenario, 'sdcard', PLAYLISTS);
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
  const out = path.join(files, name);
  fs.writeFileSync(out, JSON.stringify(p));
  return out;
}

let hashes;

beforeEach(async () => {
  await page?.close();
  server.ready();
  hashes = [place('One', 'First Light'), place('Two', 'Second Wind')];
  page = await browser.newPage({ viewport: { width: 560, height: 760 } });
  await page.goto(server.url);
  await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
});

test('a dropped playlist goes into the queue beside a zip and is added', async () => {
  const zip = makeZip(files, 'Night.zip', songFiles('Night Drive'));
  const list = playlistFile('Pack.bplist', 'Weekly Pack', [hashes[0], 'ab'.repeat(20), 'not a hash']);
  await dropFiles(page, [list, zip]);
  await until(page, () => [...document.querySelectorAll('#queue .row')].every((r) => r.dataset.phase === 'done'));
  const shown = await rows(page);
  assert.deepEqual(shown[0], [
    'Pack.bplist',
    'Added “Weekly Pack”: 1 of 2 songs on the headset; 1 missing; 1 without a valid hash.',
  ]);
  assert.equal(shown[1][0], 'Night.zip');
  assert.deepEqual(onHeadset(), ['Weekly Pack.bplist']);
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(folder(), 'Weekly Pack.bplist'), 'utf8')).playlistTitle, 'Weekly Pack');

  // A file that is no playlist is said to be one the program cannot read, and cannot be retried.
  const bad = path.join(files, 'broken.json');
  fs.writeFileSync(bad, '{"not":"a playlist"}');
  await dropFiles(page, [bad]);
  await until(page, () => document.querySelector('#queue .row:last-child').dataset.phase === 'failed');
  const last = (await rows(page)).at(-1);
  assert.match(last[1], /^Not a playlist this program can read: .*no list of songs/);
  assert.equal(await page.isVisible('#queue .row:last-child .row-retry'), false);
  await page.screenshot({ path: path.join(process.env.PAGE_SHOTS, 'playlist-queue-560x760.png') });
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
  assert.deepEqual(server.installed(), ['One', 'Two']);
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
