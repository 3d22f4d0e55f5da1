// The view of the maps on the Quest against the real service and the fake headset: the list
// newest first, the search, removal behind a confirmation (library.test.mjs has the rest), a fresh install showing at once, the
// keyboard path, and both window sizes. Screenshots go to PAGE_SHOTS.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { beforeEach, test } from 'node:test';
import { dropFiles, makeZip, pageSuite, rows, SONGCORE, until } from './harness.mjs';

const suite = pageSuite({ files: 'vxp-page-quest-' });
let page;

const info = (title, artist, mapper, levels = ['Easy', 'ExpertPlus']) =>
  JSON.stringify({
    _version: '2.1.0',
    _songName: title,
    _songAuthorName: artist,
    _levelAuthorName: mapper,
    _coverImageFilename: 'cover.png',
    _difficultyBeatmapSets: [
      {
        _beatmapCharacteristicName: 'Standard',
        _difficultyBeatmaps: levels.map((d) => ({ _difficulty: d, _beatmapFilename: `${d}.dat` })),
      },
    ],
  });

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

function mapFiles(title, artist, mapper) {
  return {
    'Info.dat': info(title, artist, mapper),
    'Easy.dat': `{"easy":"${title}"}`,
    'ExpertPlus.dat': `{"hard":"${title}"}`,
    'cover.png': PNG,
  };
}

// Lays a map folder straight onto the fake headset, `age` seconds old.
function place(folder, content, age) {
  const dir = path.join(suite.server.scenario, 'sdcard', SONGCORE, folder);
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, data] of Object.entries(content)) fs.writeFileSync(path.join(dir, name), data);
  const t = Date.now() / 1000 - age;
  fs.utimesSync(dir, t, t);
}

const titles = (p) => p.$$eval('#maps .map-row .map-title', (els) => els.map((e) => e.lastChild.textContent));

async function openMaps(p) {
  await p.click('#tab-maps');
  await until(p, () => document.querySelector('#maps-summary').textContent !== '');
}

// Lays out the headset afresh; a listing the last test left running may still be writing.
async function resetHeadset() {
  for (let attempt = 0; ; attempt++) {
    try {
      suite.server.ready();
      return;
    } catch (e) {
      if (attempt > 30) throw e;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

beforeEach(async () => {
  await page?.close();
  await resetHeadset();
  place('Old Song', mapFiles('Old Song', 'Band A', 'Mapper One'), 3000);
  place('Middle', mapFiles('Neon Rush', 'Band B', 'Mapper Two'), 2000);
  place('Newest', mapFiles('Sunrise', 'Band C', 'Mapper One'), 1000);
  place('Broken', { 'song.egg': 'x' }, 4000);
  page = await suite.browser.newPage({ viewport: { width: 560, height: 760 } });
  await page.goto(suite.server.url);
});

test('lists the maps newest first with artist, mapper, difficulties, size, cover and free space', async () => {
  await openMaps(page);
  assert.deepEqual(await titles(page), ['Sunrise', 'Neon Rush', 'Old Song', 'Broken']);
  const summary = await page.textContent('#maps-summary');
  assert.match(summary, /^4 maps · [\d.]+ (GB|MB|kB) free$/);
  const first = await page.$eval('#maps .map-row', (el) => ({
    by: el.querySelector('.map-by').textContent,
    chips: [...el.querySelectorAll('.chip')].map((c) => c.textContent),
    size: el.querySelector('.map-size').textContent,
  }));
  const bytes = Object.values(mapFiles('Sunrise', 'Band C', 'Mapper One')).reduce((n, v) => n + Buffer.byteLength(v), 0);
  assert.deepEqual(first, { by: 'Band C · mapped by Mapper One', chips: ['Easy', 'Expert+'], size: `${bytes} bytes` });
  const broken = await page.$eval('#maps .map-row[data-broken="true"] .map-by', (e) => e.textContent);
  assert.match(broken, /Info\.dat/);
  // The covers load from the service.
  const loaded = await until(page, () => {
    const imgs = [...document.querySelectorAll('#maps img.map-cover')];
    return imgs.length === 3 && imgs.every((i) => i.complete && i.naturalWidth === 1) && imgs.length;
  });
  assert.equal(loaded, 3);
});

test('the search narrows the list by title, artist or mapper', async () => {
  await openMaps(page);
  for (const [words, want] of [
    ['neon', ['Neon Rush']],
    ['mapper one', ['Sunrise', 'Old Song']],
    ['SUNRISE', ['Sunrise']],
    ['two', ['Neon Rush']],
    ['nothing like it', []],
    ['', ['Sunrise', 'Neon Rush', 'Old Song', 'Broken']],
  ]) {
    await page.fill('#maps-search', words);
    assert.deepEqual(await titles(page), want, words);
  }
  await page.fill('#maps-search', 'mapper one');
  assert.match(await page.textContent('#maps-summary'), /^2 of 4 maps · /);
  await page.fill('#maps-search', 'nothing like it');
  assert.equal(await page.textContent('#maps-note'), 'No map matches your search.');
});

test('removal asks first; Keep and Escape leave the map, Remove takes it off the Quest', async () => {
  await openMaps(page);
  const row = '#maps .map-row[data-folder="Middle"]';
  await page.click(`${row} [data-action="remove"]`);
  assert.equal(await page.textContent(`${row} .map-confirm`), 'Remove “Neon Rush” from your Quest?');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'keep', 'the safe choice has the focus');
  await page.keyboard.press('Enter');
  assert.equal(await page.$(`${row} .map-confirm`), null);
  await page.click(`${row} [data-action="remove"]`);
  await page.keyboard.press('Escape');
  assert.equal(await page.$(`${row} .map-confirm`), null);
  assert.ok(suite.server.installed().includes('Middle'));

  await page.click(`${row} [data-action="remove"]`);
  await page.click(`${row} [data-action="confirm"]`);
  await until(page, () => !document.querySelector('#maps .map-row[data-folder="Middle"]'));
  assert.deepEqual(await titles(page), ['Sunrise', 'Old Song', 'Broken']);
  assert.ok(!suite.server.installed().includes('Middle'));
  assert.match(await page.textContent('#maps-summary'), /^3 maps/);
});

test('a map removed by hand meanwhile is reported, and the list catches up', async () => {
  await openMaps(page);
  fs.rmSync(path.join(suite.server.scenario, 'sdcard', SONGCORE, 'Old Song'), { recursive: true });
  const row = '#maps .map-row[data-folder="Old Song"]';
  await page.click(`${row} [data-action="remove"]`);
  // The list drawn again after the removal asks the site for updates; their answer draws it
  // once more, and the note must outlive that.
  const updates = page.waitForResponse((r) => r.url().includes('/api/site/updates'));
  await page.click(`${row} [data-action="confirm"]`);
  await until(page, () => document.querySelector('#maps-note').textContent.includes('no longer'));
  await updates;
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))));
  assert.match(await page.textContent('#maps-note'), /no longer/);
  assert.deepEqual(await titles(page), ['Sunrise', 'Neon Rush', 'Broken']);
});

test('a fresh install shows at once; the same map again is already there', async () => {
  await openMaps(page);
  const zip = makeZip(suite.files, 'Night Drive.zip', mapFiles('Night Drive', 'Band D', 'Mapper Three'));
  await dropFiles(page, [zip]);
  await until(page, () => document.querySelector('#queue .row')?.dataset.phase === 'done');
  assert.deepEqual(await rows(page), [['Night Drive.zip', 'Installed as “Night Drive”']]);
  await page.click('#tab-maps');
  await until(page, () => document.querySelector('#maps .map-row')?.dataset.folder === 'Night Drive');
  assert.equal(await page.textContent('#maps .map-row .map-fresh'), 'New');

  await page.click('#tab-install');
  await dropFiles(page, [makeZip(suite.files, 'Night Drive (1).zip', mapFiles('Night Drive', 'Band D', 'Mapper Three'))]);
  await until(page, () => document.querySelectorAll('#queue .row')[1]?.dataset.phase === 'done');
  assert.deepEqual((await rows(page))[1], ['Night Drive (1).zip', 'Already on your Quest as “Night Drive”']);
  const changed = mapFiles('Night Drive', 'Band D', 'Mapper Three');
  changed['Easy.dat'] = '{"easy":"better"}';
  await dropFiles(page, [makeZip(suite.files, 'Night Drive.zip', changed)]);
  await until(page, () => document.querySelectorAll('#queue .row')[2]?.dataset.phase === 'done');
  assert.deepEqual((await rows(page))[2], ['Night Drive.zip', 'Updated “Night Drive”']);
});

test('the keyboard reaches every part: tabs by arrows, search, remove', async () => {
  await page.focus('#tab-install');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-maps');
  await until(page, () => !document.querySelector('#view-maps').hidden && document.querySelector('#maps .map-row'));
  // The headset bar's controls (when shown) come first; then the view's own.
  const order = [];
  for (let i = 0; i < 6 && order.at(-1) !== 'maps-search'; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
  }
  assert.deepEqual(order.slice(-2), ['maps-refresh', 'maps-search'], order.join(' '));
  await page.keyboard.type('sunrise');
  // Then the order, the filters and the selection's buttons.
  const tools = [];
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Tab');
    tools.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(tools, ['maps-sort', 'maps-reverse', 'maps-difficulty', 'maps-characteristic', 'maps-select-all']);
  // The row's selection box comes before its Remove.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Select Sunrise');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Remove Sunrise');
  await page.keyboard.press('ArrowLeft');
  await page.focus('#tab-maps');
  await page.keyboard.press('Home');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-install');
  assert.equal(await page.isVisible('.drop'), true);
});

test('fits both window sizes without sideways scrolling', async () => {
  const shots = process.env.PAGE_SHOTS || path.join(os.tmpdir(), 'vxp-page-shots');
  fs.mkdirSync(shots, { recursive: true });
  place(
    'Long',
    mapFiles('A title long enough to need cutting short in any window at all, really', 'An artist with a long name too', 'And a mapper'),
    500,
  );
  for (const [width, height] of [
    [560, 760],
    [480, 640],
  ]) {
    await page.setViewportSize({ width, height });
    await page.goto(suite.server.url);
    await openMaps(page);
    await page.click('#maps .map-row[data-folder="Middle"] [data-action="remove"]');
    const g = await page.evaluate(() => ({
      sideways: document.documentElement.scrollWidth > document.documentElement.clientWidth,
      rowsInside: [...document.querySelectorAll('#maps .map-row')].every(
        (r) => r.getBoundingClientRect().right <= document.documentElement.clientWidth,
      ),
      smallest: Math.min(
        ...[...document.querySelectorAll('#maps .map-row *')]
          .filter((e) => e.textContent.trim() && !e.children.length)
          .map((e) => parseFloat(getComputedStyle(e).fontSize)),
      ),
    }));
    assert.deepEqual([g.sideways, g.rowsInside], [false, true], `${width}×${height}`);
    assert.ok(g.smallest >= 11, `text at least 11 px at ${width}: ${g.smallest}`);
    await page.screenshot({ path: path.join(shots, `quest-${width}x${height}.png`) });
  }
});

test('two folders whose names look alike are two rows, and each removal takes its own', async () => {
  const levels = path.join(suite.server.scenario, 'sdcard', SONGCORE);
  // "Caf" then 0xE9 (not UTF-8), and "Caf" then U+FFFD, which the first one reads as.
  const latin1 = Buffer.concat([Buffer.from('Caf'), Buffer.from([0xe9])]);
  const replacement = Buffer.from('Caf\ufffd');
  for (const [name, title, age] of [
    [latin1, 'Look Alike One', 100],
    [replacement, 'Look Alike Two', 50],
  ]) {
    const dir = Buffer.concat([Buffer.from(`${levels}/`), name]);
    fs.mkdirSync(dir);
    for (const [file, data] of Object.entries(mapFiles(title, 'Band', 'Mapper'))) {
      fs.writeFileSync(Buffer.concat([dir, Buffer.from(`/${file}`)]), data);
    }
  }
  const onDisk = () =>
    fs
      .readdirSync(levels, { encoding: 'buffer' })
      .filter((n) => n.subarray(0, 3).toString() === 'Caf')
      .map((n) => n.toString('hex'));
  await openMaps(page);
  const folders = await page.$$eval('#maps .map-row', (els) => els.map((e) => e.dataset.folder));
  assert.ok(folders.includes('Caf%E9') && folders.includes('Caf\ufffd'), folders.join(' | '));

  const first = '#maps .map-row[data-folder="Caf%E9"]';
  await page.click(`${first} [data-action="remove"]`);
  await page.click(`${first} [data-action="confirm"]`);
  await until(page, () => !document.querySelector('#maps .map-row[data-folder="Caf%E9"]'));
  assert.ok((await titles(page)).includes('Look Alike Two'));
  assert.deepEqual(onDisk(), [replacement.toString('hex')]);

  const second = '#maps .map-row[data-folder="Caf\ufffd"]';
  await page.click(`${second} [data-action="remove"]`);
  await page.click(`${second} [data-action="confirm"]`);
  await until(page, () => !document.querySelector('#maps .map-row[data-folder="Caf\ufffd"]'));
  assert.deepEqual(onDisk(), []);
  assert.ok(!(await titles(page)).some((t) => t.startsWith('Look Alike')));
});
