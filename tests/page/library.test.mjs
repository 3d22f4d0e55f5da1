// The library view as a manager, against the real service and the fake headset: the orders
// (kept for the next visit), the difficulty and mode filters, selecting as a file manager
// does, removing the selection with one question and an undo, and copies of one map flagged
// with Keep newest.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { beforeEach, test } from 'node:test';
import { pageSuite, SONGCORE, until, untilUnderClock } from './harness.mjs';

const suite = pageSuite();
let page;

// An Ogg Vorbis file whose last page ends `seconds` into a song at 44.1 kHz.
function oggSong(seconds) {
  const pageOf = (granule, packet) => {
    const head = Buffer.alloc(28);
    head.write('OggS', 0, 'latin1');
    head.writeBigUInt64LE(BigInt(granule), 6);
    head.writeUInt32LE(7, 14);
    head[26] = 1;
    head[27] = packet.length;
    return Buffer.concat([head, packet]);
  };
  const id = Buffer.alloc(30);
  id.write('\x01vorbis', 0, 'latin1');
  id.writeUInt32LE(44100, 12);
  return Buffer.concat([pageOf(0, id), Buffer.alloc(500, 1), pageOf(44100 * seconds, Buffer.alloc(50))]);
}

// Levels: [characteristic, difficulty] pairs.
function mapFiles({ title, artist, mapper, bpm, seconds, levels, pad }) {
  const sets = {};
  for (const [c, d] of levels) (sets[c] ||= []).push({ _difficulty: d, _beatmapFilename: `${c}${d}.dat` });
  const files = {
    'Info.dat': JSON.stringify({
      _version: '2.1.0',
      _songName: title,
      _songAuthorName: artist,
      _levelAuthorName: mapper,
      _beatsPerMinute: bpm,
      _songFilename: 'song.egg',
      _difficultyBeatmapSets: Object.entries(sets).map(([c, list]) => ({ _beatmapCharacteristicName: c, _difficultyBeatmaps: list })),
    }),
    'song.egg': seconds ? oggSong(seconds) : 'not a song',
    'pad.bin': Buffer.alloc(pad),
  };
  for (const [c, d] of levels) files[`${c}${d}.dat`] = `{"notes":"${title} ${c} ${d}"}`;
  return files;
}

const levels = () => path.join(suite.server.scenario, 'sdcard', SONGCORE);

function place(folder, content, age) {
  const dir = path.join(levels(), folder);
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, data] of Object.entries(content)) fs.writeFileSync(path.join(dir, name), data);
  const t = Date.now() / 1000 - age;
  fs.utimesSync(dir, t, t);
}

// What is in a map folder on the headset, file by file.
function onDisk(folder) {
  const dir = path.join(levels(), folder);
  if (!fs.existsSync(dir)) return null;
  return Object.fromEntries(fs.readdirSync(dir).sort().map((n) => [n, fs.readFileSync(path.join(dir, n)).toString('base64')]));
}

const DELTA = { title: 'Delta', artist: 'Wu', mapper: 'Ann', bpm: 100, seconds: 30, levels: [['Standard', 'Normal']], pad: 20000 };
const MAPS = {
  Alpha: [{ title: 'Alpha', artist: 'Zed', mapper: 'Mia', bpm: 90, seconds: 200, levels: [['Standard', 'Easy'], ['Standard', 'ExpertPlus']], pad: 50000 }, 5000],
  Bravo: [{ title: 'bravo', artist: 'Yan', mapper: 'Kim', bpm: 180, seconds: 60, levels: [['OneSaber', 'Hard']], pad: 10000 }, 4000],
  Charlie: [{ title: 'Charlie', artist: 'Xu', mapper: 'Lee', bpm: 120, seconds: 0, levels: [['Standard', 'Expert'], ['Lawless', 'Expert']], pad: 30000 }, 3000],
  // Two copies of one map: the same files, so the same hash.
  // Added between Bravo and Alpha: only its copy keeps it near the top.
  Delta: [DELTA, 4500],
  'Delta (2)': [DELTA, 1000],
};

const folders = (p) => p.$$eval('#maps .map-row', (els) => els.map((e) => e.dataset.folder));
const selected = (p) => p.$$eval('#maps .map-row[data-selected="true"]', (els) => els.map((e) => e.dataset.folder));
const row = (folder) => `#maps .map-row[data-folder="${folder}"]`;

async function openLibrary(p) {
  await p.click('#tab-maps');
  await until(p, () => document.querySelectorAll('#maps .map-row').length > 0);
}

beforeEach(async () => {
  await page?.close();
  suite.server.ready();
  // The order is a setting the service keeps: each test starts from the default one.
  const reset = await fetch(`${suite.server.url}api/settings`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ library_sort: null }),
  });
  assert.equal(reset.status, 200, await reset.text());
  for (const [folder, [m, age]] of Object.entries(MAPS)) place(folder, mapFiles(m), age);
  page = await suite.browser.newPage({ viewport: { width: 560, height: 760 } });
  await page.goto(suite.server.url);
  await openLibrary(page);
});

test('every order, reversed, with BPM, length and folder shown; the order is kept for the next visit', async () => {
  const all = ['Delta (2)', 'Delta', 'Charlie', 'Bravo', 'Alpha'];
  assert.deepEqual(await folders(page), all, 'newest first by default');
  for (const [sort, want] of [
    ['title', ['Alpha', 'Bravo', 'Charlie', 'Delta (2)', 'Delta']],
    ['artist', ['Delta (2)', 'Delta', 'Charlie', 'Bravo', 'Alpha']],
    ['mapper', ['Delta (2)', 'Delta', 'Bravo', 'Charlie', 'Alpha']],
    ['size', ['Alpha', 'Charlie', 'Delta (2)', 'Delta', 'Bravo']],
    ['bpm', ['Bravo', 'Charlie', 'Delta (2)', 'Delta', 'Alpha']],
    // Charlie's song is no Ogg file: without a length it comes last both ways.
    ['length', ['Alpha', 'Bravo', 'Delta (2)', 'Delta', 'Charlie']],
    ['added', all],
  ]) {
    await page.selectOption('#maps-sort', sort);
    assert.deepEqual(await folders(page), want, sort);
  }
  await page.selectOption('#maps-sort', 'length');
  await page.click('#maps-reverse');
  assert.deepEqual(await folders(page), ['Delta (2)', 'Delta', 'Bravo', 'Alpha', 'Charlie'], 'shortest first');

  const facts = await page.$eval(row('Bravo'), (el) => ({
    bpm: el.querySelector('.map-bpm').textContent,
    length: el.querySelector('.map-length').textContent,
    folder: el.querySelector('.map-folder').textContent,
  }));
  assert.deepEqual(facts, { bpm: '180 BPM', length: '1:00', folder: 'Bravo' });
  assert.equal(await page.$(`${row('Charlie')} .map-length`), null);

  // Kept by the service, so a page on another port finds it too (the page sends each change on
  // its own time: the last one may still be on its way).
  await suite.server.untilSettings((s) => s.library_sort?.by === 'length' && s.library_sort.descending === false);
  await page.reload();
  await openLibrary(page);
  assert.equal(await page.inputValue('#maps-sort'), 'length');
  assert.deepEqual(await folders(page), ['Delta (2)', 'Delta', 'Bravo', 'Alpha', 'Charlie']);
});

test('the difficulty and mode filters narrow the list, together and with the search', async () => {
  const modes = await page.$$eval('#maps-characteristic option', (els) => els.map((e) => e.value));
  assert.deepEqual(modes, ['', 'Standard', 'Lawless', 'OneSaber']);
  for (const [difficulty, mode, want] of [
    ['Expert', '', ['Charlie']],
    ['ExpertPlus', '', ['Alpha']],
    ['', 'OneSaber', ['Bravo']],
    ['', 'Standard', ['Delta (2)', 'Delta', 'Charlie', 'Alpha']],
    ['Expert', 'Lawless', ['Charlie']],
    ['Easy', 'Lawless', []],
    ['', '', ['Delta (2)', 'Delta', 'Charlie', 'Bravo', 'Alpha']],
  ]) {
    await page.selectOption('#maps-difficulty', difficulty);
    await page.selectOption('#maps-characteristic', mode);
    assert.deepEqual(await folders(page), want, `${difficulty}/${mode}`);
  }
  await page.selectOption('#maps-characteristic', 'Standard');
  await page.fill('#maps-search', 'mia');
  assert.deepEqual(await folders(page), ['Alpha']);
  assert.match(await page.textContent('#maps-summary'), /^1 of 5 maps/);
  await page.selectOption('#maps-difficulty', 'Hard');
  assert.equal(await page.textContent('#maps-note'), 'No map matches your search.');
});

test('rows are selected by click, Shift-click and Ctrl-click; Select all shown takes only what is shown', async () => {
  // Shown: Delta (2), Delta, Charlie, Bravo, Alpha.
  const click = (folder, modifiers = []) => page.click(`${row(folder)} .map-title`, { modifiers });
  await click('Delta (2)');
  assert.deepEqual(await selected(page), ['Delta (2)']);
  await click('Bravo', ['Shift']);
  assert.deepEqual(await selected(page), ['Delta (2)', 'Delta', 'Charlie', 'Bravo']);
  await click('Delta', ['Control']);
  assert.deepEqual(await selected(page), ['Delta (2)', 'Charlie', 'Bravo']);
  assert.equal(await page.textContent('#maps-selected'), '3 selected');
  await click('Alpha');
  assert.deepEqual(await selected(page), ['Alpha']);
  await click('Charlie', ['Meta']);
  assert.deepEqual(await selected(page), ['Charlie', 'Alpha']);
  // Shift from the last one clicked (Charlie), after a Ctrl-click: the range replaces the rest.
  await click('Delta', ['Shift']);
  assert.deepEqual(await selected(page), ['Delta', 'Charlie']);
  // The row's box adds its own row, as Ctrl does.
  await page.click(`${row('Alpha')} .map-pick`);
  assert.deepEqual(await selected(page), ['Delta', 'Charlie', 'Alpha']);
  assert.equal(await page.isChecked(`${row('Alpha')} .map-pick`), true);

  await page.click('#maps-select-none');
  assert.deepEqual(await selected(page), []);
  assert.equal(await page.isVisible('#maps-remove-selected'), false);
  await page.selectOption('#maps-characteristic', 'Standard');
  await page.click('#maps-select-all');
  await page.selectOption('#maps-characteristic', '');
  assert.deepEqual(await selected(page), ['Delta (2)', 'Delta', 'Charlie', 'Alpha']);
  // Kept across a sort.
  await page.selectOption('#maps-sort', 'title');
  assert.deepEqual(await selected(page), ['Alpha', 'Charlie', 'Delta (2)', 'Delta']);
});

test('Remove selected asks once, takes them all off the Quest, and Undo brings them back whole', async () => {
  const before = Object.fromEntries(['Alpha', 'Bravo', 'Charlie'].map((f) => [f, onDisk(f)]));
  await page.click(`${row('Charlie')} .map-title`);
  await page.click(`${row('Alpha')} .map-title`, { modifiers: ['Shift'] });
  await page.click('#maps-remove-selected');
  assert.equal(await page.textContent('#maps-confirm-text'), 'Remove 3 maps from your Quest?');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'maps-confirm-no', 'the safe choice has the focus');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#maps-confirm'), false);
  assert.ok(onDisk('Alpha'));

  await page.click('#maps-remove-selected');
  await page.click('#maps-confirm-yes');
  await until(page, () => document.querySelectorAll('#maps .map-row').length === 2);
  assert.deepEqual(await folders(page), ['Delta (2)', 'Delta']);
  for (const f of Object.keys(before)) assert.equal(onDisk(f), null, f);
  assert.equal(await page.textContent('#maps-undo-text'), '3 maps removed.');
  assert.deepEqual(await selected(page), []);

  await page.click('#maps-undo-button');
  await until(page, () => document.querySelectorAll('#maps .map-row').length === 5);
  for (const [f, files] of Object.entries(before)) assert.deepEqual(onDisk(f), files, f);
  assert.equal(await page.textContent('#maps-note'), '3 maps are back on your Quest.');
  assert.equal(await page.isVisible('#maps-undo'), false);
});

test('one map removed from its row can be undone too, until the undo runs out', async () => {
  await page.clock.install();
  await page.click(`${row('Bravo')} [data-action="remove"]`);
  await page.click(`${row('Bravo')} [data-action="confirm"]`);
  await untilUnderClock(page, () => !document.querySelector('#maps .map-row[data-folder="Bravo"]'));
  assert.equal(await page.textContent('#maps-undo-text'), '“bravo” removed.');
  await page.clock.runFor(9 * 60 * 1000);
  assert.equal(await page.isVisible('#maps-undo'), true);
  await page.clock.runFor(61 * 1000);
  assert.equal(await page.isVisible('#maps-undo'), false);
});

test('copies of one map are flagged, kept together, and Keep newest removes the older ones', async () => {
  // Newest first would part them (Delta is older than Bravo): they are kept together.
  const flags = await page.$$eval('#maps .map-row', (els) =>
    els.map((e) => [e.dataset.folder, e.querySelector('.map-copies')?.textContent ?? '']),
  );
  assert.deepEqual(flags, [
    ['Delta (2)', '2 copies'],
    ['Delta', '2 copies'],
    ['Charlie', ''],
    ['Bravo', ''],
    ['Alpha', ''],
  ]);
  await page.click(`${row('Delta')} [data-action="newest"]`);
  assert.equal(await page.textContent(`${row('Delta')} .map-confirm`), 'Remove the older copy of “Delta”?');
  await page.click(`${row('Delta')} [data-action="confirm"]`);
  await until(page, () => !document.querySelector('#maps .map-row[data-folder="Delta"]'));
  assert.equal(onDisk('Delta'), null);
  assert.ok(onDisk('Delta (2)'));
  assert.equal(await page.$(`${row('Delta (2)')} .map-copies`), null);
  assert.equal(await page.$(`${row('Delta (2)')} [data-action="newest"]`), null);

  await page.click('#maps-undo-button');
  await until(page, () => document.querySelectorAll('#maps .map-copies').length === 2);
  assert.ok(onDisk('Delta'));
});
