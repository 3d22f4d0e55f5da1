// The library view with a large library in Debian's chromium: how long sorting, filtering and
// searching 2,000 maps take until the next frame, beside a baseline in the same page (the same
// number of bare rows reordered by a plain sort), which is the least any such view pays.
// The page's own files are served from pusher/static with a fake listing of the maps and the
// few other replies the page asks for; nothing else is reached.
// Usage: node bench/page/library.mjs [runs] [maps]
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const require = createRequire(path.join(root, 'tests/page/package.json'));
const { chromium } = require('playwright-core');

const RUNS = Number(process.argv[2] || 15);
const COUNT = Number(process.argv[3] || 2000);
const GOAL_MS = 100;

// A library as players have them: varied texts, a few difficulties, some copies.
function listing(n) {
  const modes = ['Standard', 'Standard', 'Standard', 'OneSaber', 'Lawless', '360Degree'];
  const levels = ['Easy', 'Normal', 'Hard', 'Expert', 'ExpertPlus'];
  const maps = [];
  for (let i = 0; i < n; i++) {
    const difficulties = [];
    for (let k = 0; k < 1 + (i % 5); k++) difficulties.push({ characteristic: modes[(i + k) % modes.length], difficulty: levels[(i * 7 + k) % 5] });
    const copy = i % 97 === 0 && i > 0;
    maps.push({
      folder: `${(i * 2654435761) % 100000} (Song ${i} - Mapper ${i % 300})`,
      name: `${(i * 2654435761) % 100000} (Song ${i} - Mapper ${i % 300})`,
      title: `Song ${(i * 7919) % n} ${['Rush', 'Drive', 'Night', 'Light', 'Storm'][i % 5]}`,
      subtitle: i % 3 ? '' : 'feat. Someone',
      artist: `Artist ${(i * 31) % 500}`,
      mapper: `Mapper ${i % 300}`,
      bpm: 80 + ((i * 13) % 140),
      length: 90 + ((i * 17) % 240),
      difficulties,
      hash: copy ? 'A'.repeat(40) : i.toString(16).toUpperCase().padStart(40, '0'),
      bytes: 2_000_000 + ((i * 104729) % 30_000_000),
      modified: 1_700_000_000 + i * 3600,
      cover: true,
    });
  }
  return { maps, free_bytes: 50_000_000_000 };
}

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml' };

function serve(body) {
  const answers = {
    '/api/quest/status': { state: 'ok', model: 'Quest 3', serial: 'BENCH', devices: [{ serial: 'BENCH', state: 'ok', model: 'Quest 3', wifi: false }] },
    '/api/maps': body,
    '/api/site/updates': { updates: [] },
    '/api/playlists': { playlists: [] },
    '/api/site/links': { keys: [], refused: [] },
    '/api/site/handler': { handler: true },
    '/api/about': { name: 'Vexmoor Push', version: 'bench', project_page: '' },
    '/api/push/progress': { phase: 'idle', downloads: [] },
  };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname.endsWith('/cover')) return res.writeHead(200, { 'Content-Type': 'image/png' }).end(PNG);
    if (answers[url.pathname]) {
      return res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(answers[url.pathname]));
    }
    const file = url.pathname === '/' ? 'index.html' : url.pathname.replace(/^\/static\//, '');
    const full = path.join(root, 'pusher/static', path.normalize(file));
    if (!full.startsWith(path.join(root, 'pusher/static')) || !fs.existsSync(full)) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(full)] || 'application/octet-stream' }).end(fs.readFileSync(full));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const p = path.join(dir || '.', name);
    if (fs.existsSync(p)) return p;
  }
  throw new Error(`${name} is not on PATH`);
}

const median = (xs, part = 'frame') => xs.map((x) => x[part]).sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const worst = (xs) => Math.max(...xs.map((x) => x.frame));

const server = await serve(listing(COUNT));
const browser = await chromium.launch({
  executablePath: findOnPath('chromium'),
  args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
});
try {
  const page = await browser.newPage({ viewport: { width: 560, height: 760 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.click('#tab-maps');
  await page.waitForFunction((n) => document.querySelector('#maps-summary').textContent.startsWith(`${n} maps`), COUNT, {
    timeout: 60000,
  });

  // Each step: from the event to the next frame drawn after it (a task after the frame's
  // callbacks, so its layout and paint are done), and the script's part of that.
  const figures = await page.evaluate(
    async ({ runs, count }) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
      async function timed(act) {
        await frame();
        const t0 = performance.now();
        act();
        const script = performance.now() - t0;
        await frame();
        return { script, frame: performance.now() - t0 };
      }
      const pick = (id, value) => {
        const el = document.getElementById(id);
        el.value = value;
        el.dispatchEvent(new Event(el.tagName === 'INPUT' ? 'input' : 'change', { bubbles: true }));
      };
      const sorts = ['title', 'artist', 'mapper', 'size', 'bpm', 'length', 'added'];
      const difficulties = ['Expert', 'Easy', 'ExpertPlus', ''];
      const words = ['rush', 'artist 4', 'mapper 12', ''];
      // The baselines: a frame with nothing to do, and as many bare rows as there are maps
      // reordered by a plain sort of their texts (what a view drawing every row pays at least).
      const bare = document.createElement('ul');
      const items = [];
      for (let i = 0; i < count; i++) {
        const li = document.createElement('li');
        li.textContent = `Song ${(i * 7919) % count} Rush`;
        items.push(li);
      }
      bare.append(...items);
      const out = { sort: [], filter: [], search: [], baseline: [], idle: [] };
      for (let i = 0; i < runs; i++) {
        out.sort.push(await timed(() => pick('maps-sort', sorts[i % sorts.length])));
        out.filter.push(await timed(() => pick('maps-difficulty', difficulties[i % difficulties.length])));
        out.search.push(await timed(() => pick('maps-search', words[i % words.length])));
        const dir = i % 2 ? 1 : -1;
        // In the document only for its own step: elsewhere its rows would be laid out again
        // with every change of the view above them.
        document.body.append(bare);
        out.baseline.push(await timed(() => bare.replaceChildren(...items.sort((a, b) => dir * a.textContent.localeCompare(b.textContent)))));
        bare.remove();
        out.idle.push(await timed(() => {}));
      }
      return out;
    },
    { runs: RUNS, count: COUNT },
  );
  const base = median(figures.baseline);
  console.log(`library view, ${COUNT} maps, ${RUNS} runs each, ms from the event to the next frame (median, worst)`);
  console.log(`  empty frame: ${median(figures.idle).toFixed(1)} ms, ${worst(figures.idle).toFixed(1)} ms`);
  console.log(`  baseline (${COUNT} bare rows, plain sort): ${base.toFixed(1)} ms, ${worst(figures.baseline).toFixed(1)} ms`);
  let missed = false;
  for (const kind of ['sort', 'filter', 'search']) {
    const m = median(figures[kind]);
    const w = worst(figures[kind]);
    if (m > GOAL_MS) missed = true;
    const script = median(figures[kind], 'script');
    console.log(
      `  ${kind.padEnd(6)} ${m.toFixed(1)} ms (worst ${w.toFixed(1)} ms, script ${script.toFixed(1)} ms), ${(m / base).toFixed(2)}× the baseline; goal ≤ ${GOAL_MS} ms`,
    );
  }
  process.exitCode = missed ? 1 : 0;
} finally {
  await browser.close();
  server.close();
}
