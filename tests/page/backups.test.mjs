// The Backups section on the page against the real service and the scripted fake adb: "Back up
// now" makes a backup that the list shows, Restore puts back a map lost since, "Open folder"
// asks for the service's own folder, and Remove takes the file away after a confirmation.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { pageSuite, SONGCORE, songFiles, until } from './harness.mjs';

const PLAYLISTS = 'ModData/com.beatgames.beatsaber/Mods/PlaylistManager/Playlists';

const suite = pageSuite();
let page;

const sdcard = (...parts) => path.join(suite.server.scenario, 'sdcard', ...parts);
function place(folder, song) {
  const dir = sdcard(SONGCORE, folder);
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, data] of Object.entries(songFiles(song))) fs.writeFileSync(path.join(dir, name), data);
}
const note = (p) => p.textContent('#backups-note');

test('back up, restore a lost map, open the folder and remove the backup', async () => {
  suite.server.ready();
  place('First', 'Song One');
  place('Second', 'Song Two');
  fs.mkdirSync(sdcard(PLAYLISTS), { recursive: true });
  fs.writeFileSync(sdcard(PLAYLISTS, 'Mine.bplist'), JSON.stringify({ playlistTitle: 'Mine', songs: [] }));
  page = await suite.browser.newPage({ viewport: { width: 560, height: 760 } });
  await page.goto(suite.server.url);
  await page.click('#tab-maps');
  await until(page, () => document.querySelector('#backups-note').textContent.startsWith('No backups yet'));
  assert.match(await page.textContent('#backups-folder'), /backups$/);

  await page.click('#backup-start');
  await until(page, () => document.querySelector('#backups-list .backup-row'));
  assert.match(await note(page), /^Backed up 2 maps and 1 playlist \(/);
  const file = await page.getAttribute('#backups-list .backup-row', 'data-file');
  assert.match(file, /^Quest 3 \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.zip$/);
  assert.match(await page.textContent('#backups-list .row-meta'), /Quest 3 · .* · 2 maps · /);
  assert.ok(fs.existsSync(path.join(suite.server.work, 'backups', file)));

  fs.rmSync(sdcard(SONGCORE, 'Second'), { recursive: true });
  await page.click('#backups-list [data-action="restore"]');
  await until(page, () => document.querySelector('#backups-note').textContent.startsWith('Restored'));
  assert.equal(await note(page), 'Restored 1 map; 1 already on the headset; 0 playlists put back.');
  assert.equal(fs.readFileSync(sdcard(SONGCORE, 'Second', 'Info.dat'), 'utf8'), songFiles('Song Two')['Info.dat']);

  await page.click('#backups-open');
  const opened = path.join(suite.server.work, 'opened');
  for (let i = 0; i < 100 && !fs.existsSync(opened); i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(fs.readFileSync(opened, 'utf8'), `${path.join(suite.server.work, 'backups')}\n`);

  // Remove asks first: a dismissed question keeps the file.
  page.once('dialog', (d) => d.dismiss());
  await page.click('#backups-list [data-action="remove"]');
  await until(page, () => document.querySelector('#backups-list .backup-row'));
  assert.ok(fs.existsSync(path.join(suite.server.work, 'backups', file)));
  page.once('dialog', (d) => d.accept());
  await page.click('#backups-list [data-action="remove"]');
  await until(page, () => !document.querySelector('#backups-list .backup-row'));
  assert.ok(!fs.existsSync(path.join(suite.server.work, 'backups', file)));
});
