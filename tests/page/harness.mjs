// Shared set-up for the page tests: a real service (page_server) on a loopback port with the
// scripted fake adb, a headset scenario folder to steer it, map archives, and Debian's chromium.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const need = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set: run these tests through ctest`);
  return v;
};

export const SONGCORE = 'ModData/com.beatgames.beatsaber/Mods/SongCore/CustomLevels';

export function tempDir(prefix = 'vxp-page-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Starts the service. `adb: false` leaves no adb anywhere the service looks.
// `env`: more environment for the service (VXP_MAP_SITE, say).
// `configHome`: the settings folder's parent (XDG_CONFIG_HOME), for services that share one;
// else one of the service's own.
export async function startServer({ adb = true, adbTimeoutMs = 3000, maxBody, env: extra = {}, configHome } = {}) {
  const root = tempDir();
  const base = path.join(root, 'base');
  const scenario = path.join(root, 'headset');
  const work = path.join(root, 'work');
  for (const d of [base, scenario, work, path.join(scenario, 'sdcard')]) fs.mkdirSync(d, { recursive: true });
  fs.symlinkSync(need('PAGE_STATIC'), path.join(base, 'static'));
  // No test reaches the real map site: unless a test names its own fake one, the site is a
  // closed loopback port (the discard port, where nothing listens), so its lookups fail at once.
  const config = configHome || path.join(root, 'config');
  const env = {
    ...process.env,
    VXP_MAP_SITE: 'http://127.0.0.1:9',
    FAKE_ADB_DIR: scenario,
    XDG_CONFIG_HOME: config,
    ...extra,
  };
  if (adb) {
    fs.mkdirSync(path.join(base, 'bin'));
    fs.copyFileSync(need('FAKE_ADB'), path.join(base, 'bin', 'adb'));
    fs.chmodSync(path.join(base, 'bin', 'adb'), 0o755);
  } else {
    // An empty PATH hides the system's adb as well.
    env.PATH = path.join(root, 'empty-path');
    fs.mkdirSync(env.PATH);
  }
  const args = [base, work, String(adbTimeoutMs)];
  if (maxBody !== undefined) args.push(String(maxBody));
  const child = spawn(need('PAGE_SERVER'), args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (l) => resolve(Number(l)));
    child.once('exit', (code) => reject(new Error(`page_server ended with ${code}`)));
  });
  let retired = 0;
  const server = {
    url: `http://127.0.0.1:${port}/`,
    scenario,
    work,
    // Lays out what the fake headset reports. mods: 'SongCore', 'SongLoader' or null;
    // models: {serial: model} for several devices; files: other scenario files by name.
    headset({ devices = null, model = 'Quest 3', mods = 'SongCore', delays = {}, models = {}, files = {} } = {}) {
      const f = (n) => path.join(scenario, n);
      // A command the service started for the test before may still be running, and may
      // make a folder (a playlist scan's mkdir -p) while a removal walks the tree. Folders are
      // moved out of the way in one rename instead, and removed when the service stops.
      for (const n of fs.readdirSync(scenario)) {
        if (n === 'log') continue;
        if (fs.statSync(f(n)).isDirectory()) fs.renameSync(f(n), path.join(root, `old-${++retired}`));
        else fs.rmSync(f(n), { force: true });
      }
      fs.mkdirSync(f('sdcard'));
      if (devices !== null) fs.writeFileSync(f('devices'), `List of devices attached\n${devices}\n\n`);
      fs.writeFileSync(f('model'), model);
      if (mods) {
        fs.mkdirSync(path.join(scenario, 'sdcard', SONGCORE.replace('SongCore', mods)), { recursive: true });
      }
      for (const [kind, seconds] of Object.entries(delays)) fs.writeFileSync(f(`delay_${kind}`), String(seconds));
      for (const [serial, m] of Object.entries(models)) fs.writeFileSync(f(`model_${serial}`), m);
      for (const [name, content] of Object.entries(files)) fs.writeFileSync(f(name), content);
    },
    // Every adb command run so far, as argument lists.
    calls() {
      const log = path.join(scenario, 'log');
      if (!fs.existsSync(log)) return [];
      return fs
        .readFileSync(log, 'utf8')
        .split('\n')
        .filter(Boolean)
        .map((line) => line.split('\x1f').slice(0, -1));
    },
    // The settings file the service keeps (GET/PUT /api/settings), as parsed JSON or null.
    settingsFile: path.join(config, 'vexmoor-push', 'settings.json'),
    settings() {
      return fs.existsSync(server.settingsFile) ? JSON.parse(fs.readFileSync(server.settingsFile, 'utf8')) : null;
    },
    // Waits until the settings file satisfies `pred`; gives the settings.
    async untilSettings(pred, timeout = 10000) {
      const end = Date.now() + timeout;
      for (;;) {
        const now = server.settings();
        if (now && pred(now)) return now;
        if (Date.now() > end) throw new Error(`untilSettings: ${JSON.stringify(now)} never passed ${pred}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    // Back to a first run: the service reads the file afresh on every request.
    forgetSettings() {
      fs.rmSync(server.settingsFile, { force: true });
    },
    // Hands the service a one-click link, as a later launch of the app would.
    link(text) {
      child.stdin.write(`link ${text}\n`);
    },
    ready(model = 'Quest 3') {
      server.headset({ devices: '1WMHH000000000\tdevice', model });
    },
    installed() {
      const dir = path.join(scenario, 'sdcard', SONGCORE);
      return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];
    },
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((r) => child.once('exit', r));
        child.stdin.end();
        await ended;
      }
      await removeTree(root);
    },
  };
  return server;
}

// Removes `dir` and all below it. A fake adb that a stopped service started just before it
// ended may still write its log line there meanwhile: the removal is made again until it holds
// (for ten seconds at most).
async function removeTree(dir) {
  for (let attempt = 1; ; attempt++) {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
      return;
    } catch (e) {
      if (e.code !== 'ENOTEMPTY' || attempt >= 100) throw e;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const p = path.join(dir || '.', name);
    try {
      fs.accessSync(p, fs.constants.X_OK);
      return p;
    } catch {
      // next entry
    }
  }
  throw new Error(`${name} is not on PATH`);
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: findOnPath('chromium'),
    args: [
      '--headless',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// The usual set-up of a page test file, registered with node:test's before and after: Debian's
// chromium, a temporary folder of the prefix `files` when one is named, and one service, which
// `start(suite)` makes when it needs what came before (a fake site's port, a folder of its
// own), else startServer(`server`). The returned object holds them once `before` has run.
export function pageSuite({ files: prefix, server: options, start } = {}) {
  const suite = { browser: null, files: null, server: null };
  before(async () => {
    suite.browser = await launchBrowser();
    if (prefix) suite.files = tempDir(prefix);
    suite.server = await (start ? start(suite) : startServer(options));
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.stop();
    if (suite.files) fs.rmSync(suite.files, { recursive: true, force: true });
  });
  return suite;
}

// Writes a zip of `files` ({name: content}) laid out at the archive's root; returns its path.
export function makeZip(dir, zipName, files) {
  const src = fs.mkdtempSync(path.join(dir, 'src-'));
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(src, name)), { recursive: true });
    fs.writeFileSync(path.join(src, name), content);
  }
  const out = path.join(dir, zipName);
  execFileSync('zip', ['-q', '-r', '-0', out, '.'], { cwd: src });
  return out;
}

export const MAP_FILES = {
  'Info.dat': JSON.stringify({ _songName: 'Night Drive', _songAuthorName: 'Test' }),
  'ExpertStandard.dat': JSON.stringify({ _notes: [] }),
  'song.egg': 'not really audio',
};

// The files of a map of its own song: a map of the same Info.dat and difficulties is
// installed only once.
export function songFiles(songName, extra = {}) {
  return { ...MAP_FILES, 'Info.dat': JSON.stringify({ _songName: songName, _songAuthorName: 'Test' }), ...extra };
}

// Waits until fn() (run in the page) returns a truthy value; gives that value.
export async function until(page, fn, arg, timeout = 10000) {
  const handle = await page.waitForFunction(fn, arg, { timeout, polling: 50 });
  return handle.jsonValue();
}

// The same, polling from here: for pages whose own timers are held by a fake clock.
export async function untilUnderClock(page, fn, arg, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v) return v;
    if (Date.now() > end) throw new Error(`untilUnderClock: timed out waiting for ${fn}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Text of each queue row: [name, phase text] in page order.
export function rows(page) {
  return page.$$eval('#queue .row', (els) =>
    els.map((el) => [el.querySelector('.row-name').textContent, el.querySelector('.row-phase').textContent]),
  );
}

// Drops files (paths on this machine) onto the page the way a drag from the desktop does.
export async function dropFiles(page, paths) {
  const files = paths.map((p) => ({ name: path.basename(p), data: fs.readFileSync(p).toString('base64') }));
  const dt = await page.evaluateHandle((list) => {
    const t = new DataTransfer();
    for (const f of list) {
      const bytes = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0));
      t.items.add(new File([bytes], f.name, { type: 'application/zip' }));
    }
    return t;
  }, files);
  for (const type of ['dragenter', 'dragover']) await page.dispatchEvent('main', type, { dataTransfer: dt });
  const overlayShown = await page.isVisible('#drop-overlay');
  await page.dispatchEvent('#drop-overlay', 'drop', { dataTransfer: dt });
  return { overlayShown };
}
