// The status card against the real service: every headset state in words, polling, and the
// service that stops answering or answers with something that is not a status.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, startServer, until, untilUnderClock } from './harness.mjs';

const card = () => {
  const el = document.querySelector('#status');
  return [el.dataset.tone, el.querySelector('h2').textContent, el.querySelector('p').textContent];
};

async function cardOnceSettled(page) {
  await until(page, () => document.querySelector('#status').dataset.tone !== 'wait');
  return page.evaluate(card);
}

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe('with the fake adb', () => {
  let server;
  let page;
  before(async () => {
    server = await startServer({ adbTimeoutMs: 1000 });
    page = await browser.newPage();
  });
  after(async () => {
    await page?.close();
    await server?.stop();
  });

  const cases = [
    {
      name: 'no headset',
      headset: {},
      tone: 'warn',
      headline: /^No headset connected$/,
      hint: /USB cable.*Developer mode/,
    },
    {
      name: 'unauthorized',
      headset: { devices: '1WMHH0\tunauthorized' },
      tone: 'warn',
      headline: /Allow USB debugging/,
      hint: /Put the headset on.*Always allow/,
    },
    {
      name: 'offline',
      headset: { devices: '1WMHH0\toffline' },
      tone: 'warn',
      headline: /not answering/,
      hint: /plug it back in/,
    },
    {
      name: 'mods missing, with the model',
      headset: { devices: '1WMHH0\tdevice', model: 'Quest 3S\n', mods: null },
      tone: 'warn',
      headline: /^Mods missing on Quest 3S$/,
      hint: /^No SongCore or SongLoader CustomLevels folder in \/sdcard\/ModData\/com\.beatgames\.beatsaber\/Mods\. Install the mod loader \(Scotland2\) and SongCore, then start the game once\.$/,
    },
    {
      name: 'ready, through the SongLoader folder',
      headset: { devices: '1WMHH0\tdevice', model: 'Quest Pro', mods: 'SongLoader' },
      tone: 'ok',
      headline: /^Ready: Quest Pro$/,
      hint: /Drop map archives/,
    },
    {
      name: 'ready, with a model the headset does not tell',
      headset: { devices: '1WMHH0\tdevice', model: '  ' },
      tone: 'ok',
      headline: /^Ready: headset connected$/,
      hint: /Drop map archives/,
    },
    {
      // A folder probe outlasts its limit: the service gives its generic 500.
      name: 'a reply that is not the status',
      headset: { devices: '1WMHH0\tdevice', delays: { probe: 3 } },
      tone: 'bad',
      headline: /could not be read/,
      hint: /HTTP 500/,
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      server.headset(c.headset);
      await page.goto(server.url);
      const [tone, headline, hint] = await cardOnceSettled(page);
      assert.equal(tone, c.tone);
      assert.match(headline, c.headline);
      assert.match(hint, c.hint);
    });
  }

  test('follows the headset without a reload, and announces the change', async () => {
    server.headset({});
    await page.goto(server.url);
    await until(page, () => document.querySelector('#status h2').textContent === 'No headset connected');
    const live = await page.$eval('#status-headline', (h) => h.closest('[aria-live]')?.getAttribute('aria-live'));
    assert.equal(live, 'polite');

    server.ready('Quest 2');
    const t0 = Date.now();
    await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Quest 2', null, 6000);
    assert.ok(Date.now() - t0 < 6000);

    server.headset({ devices: '1WMHH0\tunauthorized' });
    await until(page, () => /USB debugging/.test(document.querySelector('#status h2').textContent), null, 6000);
  });

  test('asks again at once when the window gains focus', async () => {
    server.headset({});
    await page.goto(server.url);
    await until(page, () => document.querySelector('#status h2').textContent === 'No headset connected');
    // Right after an answer the next poll is two seconds away; focus must not wait for it.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
    server.ready('Quest 3');
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await until(page, () => document.querySelector('#status h2').textContent === 'Ready: Quest 3', null, 1200);
  });
});

test('the footer names the program and its version', async () => {
  const server = await startServer();
  const page = await browser.newPage();
  try {
    await page.goto(server.url);
    await until(page, () => document.querySelector('#about').textContent !== '');
    assert.match(await page.textContent('#about'), /^Vexmoor Push \d+\.\d+\.\d+$/);
  } finally {
    await page.close();
    await server.stop();
  }
});

test('no adb anywhere', async () => {
  const server = await startServer({ adb: false });
  const page = await browser.newPage();
  try {
    await page.goto(server.url);
    const [tone, headline, hint] = await cardOnceSettled(page);
    assert.deepEqual([tone, headline], ['bad', 'The adb tool is missing']);
    // The page runs on Linux here: the distribution's package, not Android's download.
    assert.match(hint, /distribution’s adb package serves: sudo apt install adb/);
  } finally {
    await page.close();
    await server.stop();
  }
});

test('a service that stops answering', async () => {
  const server = await startServer();
  const page = await browser.newPage();
  try {
    server.ready();
    await page.goto(server.url);
    await until(page, () => document.querySelector('#status').dataset.tone === 'ok');
    await server.stop();
    await until(page, () => /not answering/.test(document.querySelector('#status h2').textContent), null, 6000);
    const [tone, headline, hint] = await page.evaluate(card);
    assert.deepEqual([tone, headline], ['bad', 'The service is not answering']);
    assert.match(hint, /background service.*start the app again/);
  } finally {
    await page.close();
    await server.stop();
  }
});

// A status request that hangs (the service holds it) is given up once the longest status
// could have ended; the card says so, and the polling goes on.
test('a status request that is never answered', async () => {
  const server = await startServer();
  const page = await browser.newPage();
  try {
    server.ready();
    await page.clock.install();
    let asked = 0;
    await page.route('**/api/quest/status', (route) => {
      if (asked++ > 0) return route.continue();
      // The first is left hanging.
    });
    await page.goto(server.url);
    await page.clock.runFor(60 * 1000);
    assert.equal(asked, 1, 'no second request while the first may still be answered');
    await page.clock.runFor(40 * 1000);
    await untilUnderClock(page, () => /not answering/.test(document.querySelector('#status h2').textContent));
    await page.clock.runFor(3000);
    await untilUnderClock(page, () => document.querySelector('#status').dataset.tone === 'ok');
    assert.ok(asked >= 2);
  } finally {
    await page.close();
    await server.stop();
  }
});
