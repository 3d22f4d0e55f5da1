// Map packs, unzipped map folders and new versions of installed songs, through the page, the
// real service and the fake adb; and the page's stored zips, read back by Info-ZIP's unzip.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import { crc32, storedZip } from '../../pusher/static/js/zip_writer.js';
import { dropFiles, makeZip, pageSuite, rows, songFiles, until } from './harness.mjs';

const finished = (n) =>
  document.querySelectorAll('#queue .row').length === n &&
  [...document.querySelectorAll('#queue .row')].every((r) => ['done', 'failed', 'asking'].includes(r.dataset.phase));

// A map of `title` whose Info.dat differs by `version`: another hash, the same song.
const version = (title, v) =>
  songFiles(title, { 'Info.dat': JSON.stringify({ _songName: title, _songAuthorName: 'Test', _songSubName: v }) });

// `maps` ({folder: files}) laid out as folders of one archive.
function packFiles(maps) {
  const out = {};
  for (const [folder, files] of Object.entries(maps)) {
    for (const [name, content] of Object.entries(files)) out[`${folder}/${name}`] = content;
  }
  return out;
}

// Writes `files` ({path: content}) below `dir`.
function writeTree(dir, files) {
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), content);
  }
  return dir;
}

const packMaps = (page) =>
  page.$$eval('#queue .row .pack-map', (els) =>
    els.map((el) => [el.querySelector('.pack-map-name').textContent, el.dataset.outcome, el.querySelector('.pack-map-outcome').textContent]),
  );

const suite = pageSuite({ files: 'vxp-page-packs-' });
let page;

beforeEach(async () => {
  await page?.close();
  suite.server.ready();
  page = await suite.browser.newPage();
  await page.goto(suite.server.url);
  await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
});

test('a map pack gets one row that opens on each map’s own outcome', async () => {
  await dropFiles(page, [makeZip(suite.files, 'Beta.zip', songFiles('Beta'))]);
  await until(page, finished, 1);
  const broken = { ...songFiles('Bad'), 'Info.dat': '{not json' };
  const pack = makeZip(suite.files, 'pack.zip', packFiles({ Alpha: songFiles('Alpha'), Bad: broken, Beta: songFiles('Beta') }));
  await dropFiles(page, [pack]);
  await until(page, finished, 2);

  assert.deepEqual((await rows(page))[1], ['pack.zip', '3 maps: 1 installed, 1 already on your Quest, 1 failed']);
  assert.equal(await page.getAttribute('#queue .row:nth-child(2)', 'data-phase'), 'failed');
  assert.equal(await page.isVisible('#queue .row:nth-child(2) .pack-map'), false, 'folded at first');
  await page.click('#queue .row:nth-child(2) .pack summary');
  assert.equal(await page.isVisible('#queue .row:nth-child(2) .pack-map'), true);
  assert.deepEqual(await packMaps(page), [
    ['Alpha', 'done', 'Installed as “Alpha”'],
    ['Bad', 'failed', 'The game could not load this map: Info.dat is not valid JSON.'],
    ['Beta', 'there', 'Already on your Quest as “Beta”'],
  ]);
  assert.deepEqual(suite.server.installed(), ['Alpha', 'Beta']);
});

describe('an unzipped map folder', () => {
  test('chosen with the folder picker installs as its zip would', async () => {
    const folder = writeTree(path.join(suite.files, 'picked', 'Night Folder'), songFiles('Night Folder', { 'sub/extra.dat': 'x' }));
    await page.setInputFiles('#folder-input', folder);
    await until(page, finished, 1);
    assert.deepEqual(await rows(page), [['Night Folder.zip', 'Installed as “Night Folder”']]);
    const on = path.join(suite.server.scenario, 'sdcard', 'ModData/com.beatgames.beatsaber/Mods/SongCore/CustomLevels', 'Night Folder');
    assert.equal(fs.readFileSync(path.join(on, 'sub', 'extra.dat'), 'utf8'), 'x');
    assert.equal(fs.readFileSync(path.join(on, 'Info.dat'), 'utf8'), songFiles('Night Folder')['Info.dat']);
  });

  test('dropped: a map, a folder of maps, one without a map and one too deep each get their row', async () => {
    // The browser's directory entries, as a drag from a file manager hands them over; each
    // folder lists its entries in two batches, as readEntries may.
    await page.evaluate((dropped) => {
      const entryOf = (name, content) => {
        if (typeof content === 'string') {
          return { name, isFile: true, isDirectory: false, file: (ok) => ok(new File([content], name)) };
        }
        const children = Object.entries(content).map(([n, c]) => entryOf(n, c));
        return {
          name,
          isFile: false,
          isDirectory: true,
          createReader() {
            const batches = [children.slice(0, 1), children.slice(1), []];
            return { readEntries: (ok) => setTimeout(() => ok(batches.shift() ?? []), 0) };
          },
        };
      };
      const items = Object.entries(dropped).map(([name, content]) => ({
        kind: 'file',
        webkitGetAsEntry: () => entryOf(name, content),
        getAsFile: () => null,
      }));
      const drop = new Event('drop', { bubbles: true, cancelable: true });
      Object.defineProperty(drop, 'dataTransfer', { value: { types: ['Files'], items, files: [] } });
      window.dispatchEvent(drop);
    }, {
      'Dropped Map': songFiles('Dropped Map'),
      'My Maps': { One: songFiles('One'), Two: songFiles('Two') },
      Photos: { 'a.jpg': 'jpeg', sub: { 'info.txt': 'x' } },
      Deep: { Outer: { Inner: songFiles('Inner') } },
    });
    await until(page, finished, 4);
    assert.deepEqual(await rows(page), [
      ['Dropped Map.zip', 'Installed as “Dropped Map”'],
      ['My Maps.zip', '2 maps: 2 installed'],
      ['Photos', 'No map in the folder “Photos”: it holds no Info.dat.'],
      [
        'Deep.zip',
        'No map installed: Info.dat was found in “Outer/Inner”, two folders deep, which is too deep: a map’s Info.dat must lie at the top of the archive or in a folder at its top.',
      ],
    ]);
    assert.deepEqual(suite.server.installed(), ['Dropped Map', 'One', 'Two']);
  });
});

test('a new version of an installed song asks “Replace the old version?” and does as answered', async () => {
  await dropFiles(page, [makeZip(suite.files, 'Song v1.zip', version('Song', '1'))]);
  await until(page, finished, 1);

  await dropFiles(page, [makeZip(suite.files, 'Song v2.zip', version('Song', '2'))]);
  await until(page, finished, 2);
  assert.deepEqual((await rows(page))[1], ['Song v2.zip', 'Replace the old version? “Song v1” holds an earlier version of this song.']);
  assert.deepEqual(suite.server.installed(), ['Song v1'], 'nothing changes before the answer');
  await page.click('#queue .row:nth-child(2) .new-version [data-answer="replace"]');
  await until(page, () => document.querySelector('#queue .row:nth-child(2)').dataset.phase === 'done');
  assert.deepEqual((await rows(page))[1], ['Song v2.zip', 'Updated “Song v1”']);
  assert.equal(await page.isVisible('#queue .row:nth-child(2) .new-version'), false);
  const levels = path.join(suite.server.scenario, 'sdcard', 'ModData/com.beatgames.beatsaber/Mods/SongCore/CustomLevels');
  assert.match(fs.readFileSync(path.join(levels, 'Song v1', 'Info.dat'), 'utf8'), /"_songSubName":"2"/);

  await dropFiles(page, [makeZip(suite.files, 'Song v3.zip', version('Song', '3'))]);
  await until(page, () => document.querySelector('#queue .row:nth-child(3) .new-version'));
  await page.click('#queue .row:nth-child(3) .new-version [data-answer="keep"]');
  await until(page, () => document.querySelector('#queue .row:nth-child(3)').dataset.phase === 'done');
  assert.deepEqual((await rows(page))[2], ['Song v3.zip', 'Installed as “Song v3”']);
  assert.deepEqual(suite.server.installed(), ['Song v1', 'Song v3']);
});

describe('the page’s stored zips', () => {
  test('CRC-32 of the standard check text', () => {
    assert.equal(crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
    // Continued over pieces, as large files are read.
    const whole = new TextEncoder().encode('split across two reads');
    assert.equal(crc32(whole.subarray(5), crc32(whole.subarray(0, 5))), crc32(whole));
  });

  test('unzip reads back every file, its name in UTF-8 and its bytes, with no CRC error', async () => {
    const content = {
      'Info.dat': '{"_songName":"Café"}',
      'Çà et là/ünï.dat': 'nested',
      'empty.dat': '',
      'song.egg': Buffer.alloc(5 * 1024 * 1024 + 3, 7),
    };
    const zip = await storedZip(Object.entries(content).map(([p, c]) => ({ path: p, blob: new Blob([c]) })));
    const at = path.join(suite.files, 'made.zip');
    fs.writeFileSync(at, Buffer.from(await zip.arrayBuffer()));
    execFileSync('unzip', ['-tq', at]);
    assert.deepEqual(execFileSync('unzip', ['-Z1', at], { encoding: 'utf8' }).trim().split('\n'), Object.keys(content));
    for (const [name, c] of Object.entries(content)) {
      assert.deepEqual(execFileSync('unzip', ['-p', at, name], { maxBuffer: 64 << 20 }), Buffer.from(c), name);
    }
  });
});
