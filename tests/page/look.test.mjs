// The page at the window sizes it must work at: nothing jumps when the state changes, nothing
// needs sideways scrolling, text stays readable, and the page keeps nothing of its own.
// Screenshots of a busy queue go to PAGE_SHOTS (or the system's temporary folder).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { dropFiles, makeZip, MAP_FILES, pageSuite, until } from './harness.mjs';

const suite = pageSuite({ files: 'vxp-page-look-' });

const SIZES = [
  [560, 760],
  [480, 640],
];

// Where the blocks below the status card start, and whether anything overflows sideways.
const geometry = () => ({
  status: document.querySelector('#status').getBoundingClientRect().height,
  dropTop: document.querySelector('.drop').getBoundingClientRect().top,
  sideways: document.documentElement.scrollWidth > document.documentElement.clientWidth,
});

test('the state card keeps its size in every state, at every window size', async () => {
  const states = [
    {},
    { devices: 'X\tunauthorized' },
    { devices: 'X\toffline' },
    { devices: 'X\tdevice', model: 'Meta Quest 3S Xbox Edition (Limited)', mods: null },
    { devices: 'X\tdevice', model: 'Meta Quest 3S Xbox Edition (Limited)' },
    { devices: 'X\tdevice', delays: { getprop: 4 } },
  ];
  for (const [width, height] of SIZES) {
    const page = await suite.browser.newPage({ viewport: { width, height } });
    const seen = [];
    try {
      let shown = 'Looking for the headset…';
      for (const [i, s] of states.entries()) {
        suite.server.headset(s);
        if (i === 0) await page.goto(suite.server.url);
        else await page.evaluate(() => window.dispatchEvent(new Event('focus')));
        await until(page, (b) => document.querySelector('#status-headline').textContent !== b, shown, 8000);
        shown = await page.textContent('#status-headline');
        seen.push({ state: shown, ...(await page.evaluate(geometry)) });
      }
    } finally {
      await page.close();
    }
    assert.equal(new Set(seen.map((g) => g.state)).size, states.length, JSON.stringify(seen));
    for (const g of seen) {
      assert.deepEqual([g.status, g.dropTop, g.sideways], [seen[0].status, seen[0].dropTop, false], `${width}: ${JSON.stringify(g)}`);
    }
  }
});

test('a busy queue at both window sizes: readable, no sideways scrolling, first run fits', async () => {
  const shots = process.env.PAGE_SHOTS || path.join(os.tmpdir(), 'vxp-page-shots');
  fs.mkdirSync(shots, { recursive: true });
  const good = makeZip(suite.files, 'Night Drive.zip', MAP_FILES);
  const broken = path.join(suite.files, 'Broken Dreams.zip');
  fs.writeFileSync(broken, 'not a zip at all');
  const long = makeZip(suite.files, 'A Very Long Map Name That Goes On And On (Expert+ Remix by Someone).zip', MAP_FILES);
  const big = makeZip(suite.files, 'Long Song.zip', { ...MAP_FILES, 'song.egg': Buffer.alloc(4 * 1024 * 1024, 3) });
  suite.server.ready('Quest 3');

  for (const [width, height] of SIZES) {
    const page = await suite.browser.newPage({ viewport: { width, height } });
    suite.server.forgetSettings();
    try {
      await page.goto(suite.server.url);
      await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
      // First run: the help shows, and the button is still on screen without scrolling.
      assert.equal(await page.isVisible('#help'), true);
      const button = await page.$eval('#choose', (b) => b.getBoundingClientRect().bottom);
      assert.ok(button <= height, `the button ends at ${button} of ${height}`);
      await page.screenshot({ path: path.join(shots, `first-run-${width}x${height}.png`) });

      await page.click('#help-dismiss');
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Network.enable');
      await cdp.send('Network.emulateNetworkConditions', {
        offline: false,
        latency: 0,
        downloadThroughput: -1,
        uploadThroughput: 2 * 1024 * 1024,
      });
      await dropFiles(page, [good, broken, long, big]);
      await until(page, () => Number(document.querySelectorAll('#queue .bar')[3]?.getAttribute('aria-valuenow')) >= 40);
      const g = await page.evaluate(geometry);
      assert.equal(g.sideways, false);
      const rowRight = await page.$$eval('#queue .row', (rs) => Math.max(...rs.map((r) => r.getBoundingClientRect().right)));
      assert.ok(rowRight <= width, `a row reaches ${rowRight} of ${width}`);
      await page.screenshot({ path: path.join(shots, `queue-${width}x${height}.png`) });

      const low = await page.evaluate(lowContrast);
      assert.deepEqual(low, [], 'text with too little contrast');
      // Let the last install end here, so that it does not write on the next test's headset.
      await until(page, () => [...document.querySelectorAll('#queue .row')].every((r) => /done|failed/.test(r.dataset.phase)));
    } finally {
      await page.close();
    }
  }
});

// Text elements whose colour against their background is under the 4.5:1 of WCAG AA.
function lowContrast() {
  const rgb = (c) => (c.match(/[\d.]+/g) || []).map(Number);
  const lum = ([r, g, b]) => {
    const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const background = (el) => {
    for (let e = el; e; e = e.parentElement) {
      const c = rgb(getComputedStyle(e).backgroundColor);
      if (c.length === 3 || c[3] > 0) return c.slice(0, 3);
    }
    return [255, 255, 255];
  };
  const out = [];
  const selectors = 'h1, h2, p, li, .row-name, .row-size, .row-phase, .button:not(.primary):not(:disabled)';
  for (const el of document.querySelectorAll(selectors)) {
    if (!el.offsetParent || !el.textContent.trim()) continue;
    const [a, b] = [lum(rgb(getComputedStyle(el).color)), lum(background(el))];
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (ratio < 4.5) out.push(`${el.className || el.tagName}: ${ratio.toFixed(2)}`);
  }
  return out;
}

test('the service keeps the dismissed help; web storage holds nothing, about maps or else', async () => {
  const context = await suite.browser.newContext();
  suite.server.forgetSettings();
  try {
    suite.server.ready();
    const page = await context.newPage();
    await page.goto(suite.server.url);
    // The help card shows once the page has its settings, which comes before its first status.
    await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
    assert.equal(await page.isVisible('#help'), true);
    await page.click('#help-dismiss');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'choose', 'focus moves on, not to the page');
    await suite.server.untilSettings((s) => s.help_dismissed === true);

    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#choose')]);
    await chooser.setFiles(makeZip(suite.files, 'Stored Nowhere.zip', MAP_FILES));
    await until(page, () => document.querySelector('#queue .row')?.dataset.phase === 'done');

    await page.reload();
    await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
    assert.equal(await page.isVisible('#help'), false);
    assert.equal(await page.locator('#queue .row').count(), 0);
    const stored = await page.evaluate(() => ({
      local: Object.fromEntries(Object.entries(localStorage)),
      session: Object.keys(sessionStorage),
    }));
    assert.deepEqual(stored, { local: {}, session: [] });
    assert.equal(suite.server.settings().help_dismissed, true);

    // Another browser profile (another port's storage would be the same): still put away.
    const fresh = await suite.browser.newPage();
    await fresh.goto(suite.server.url);
    await until(fresh, () => document.querySelector('#status').dataset.tone === 'ok');
    assert.equal(await fresh.isVisible('#help'), false);
    await fresh.close();
  } finally {
    await context.close();
  }
});
