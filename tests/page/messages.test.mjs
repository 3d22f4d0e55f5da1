// How the page reads the service's replies, including those the real service is hard to coax
// into (a foreign-origin refusal, replies from something that is not this service).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  describeCopy,
  describeInstall,
  describeMapsReply,
  describeQueue,
  describeStatus,
  describeWifi,
  deviceLabel,
  formatSize,
  headsetRefusal,
  hostSystem,
  readStatus,
  refusesTheArchive,
} from '../../pusher/static/js/messages.js';

const json = (v) => JSON.stringify(v);

describe('install replies', () => {
  const cases = [
    [200, json({ ok: true, name: 'It’s Over' }), true, /^Installed as “It’s Over”$/],
    [400, json({ error_code: 'not_zip' }), false, /only \.zip files/],
    [400, json({ error_code: 'no_adb' }), false, /adb tool is missing/],
    [400, json({ error_code: 'none' }), false, /No headset connected/],
    [400, json({ error_code: 'unauthorized' }), false, /USB debugging is not allowed/],
    [400, json({ error_code: 'offline' }), false, /reconnect the USB cable/],
    [400, json({ error_code: 'no_mods' }), false, /mod loader and SongCore/],
    [400, json({ error_code: 'bad_zip' }), false, /damaged/],
    [400, json({ error_code: 'no_info' }), false, /no Info\.dat/],
    [500, json({ error_code: 'push_failed', error: 'adb push timed out' }), false, /^Copying to the headset failed: adb push timed out$/],
    [500, json({ error_code: 'push_failed', error: '' }), false, /failed: no details given$/],
    [500, json({ error_code: 'push_failed' }), false, /failed: no details given$/],
    [500, json({ error_code: 'list_failed', error: 'the list came back incomplete' }), false, /^Reading the maps on your Quest failed: the list came back incomplete\. Check/],
    [500, json({ error_code: 'list_failed' }), false, /^Reading the maps on your Quest failed\. Check/],
    [403, json({ error_code: 'forbidden' }), false, /only takes maps from its own page/],
    [400, json({ error_code: 'no_space', error: '20.0 MB needed, 3.1 MB free' }), false, /^Not enough free space on the headset \(20\.0 MB needed, 3\.1 MB free\)\.$/],
    [400, json({ error_code: 'no_space' }), false, /^Not enough free space on the headset\.$/],
    [507, json({ error_code: 'host_full' }), false, /^This computer’s temporary folder is full/],
    [413, 'Payload Too Large', false, /^Too large: archives over 314\.6 MB are refused\.$/],
    [404, 'Not Found', false, /HTTP 404/],
    [405, 'Method Not Allowed', false, /HTTP 405/],
    [500, 'Internal Server Error', false, /unexpected problem \(HTTP 500\)/],
    [502, '<html>bad gateway</html>', false, /unexpected problem \(HTTP 502\)/],
    // Half-right replies are not taken for success, nor for a known refusal.
    [200, json({ ok: true }), false, /Unexpected reply from the service \(HTTP 200\)/],
    [200, 'ok', false, /Unexpected reply from the service \(HTTP 200\)/],
    [400, json({ error_code: 'something_new' }), false, /Unexpected reply from the service \(HTTP 400\)/],
    [400, json({ error_code: 'bad_zip' }).slice(0, 10), false, /Unexpected reply from the service \(HTTP 400\)/],
    [400, 'null', false, /Unexpected reply from the service \(HTTP 400\)/],
  ];
  for (const [status, body, ok, text] of cases) {
    test(`${status} ${body}`, () => {
      const got = describeInstall(status, body);
      assert.equal(got.ok, ok);
      assert.match(got.text, text);
    });
  }

  // The tool's own words (which may name a staging folder) are kept apart, for "Details".
  test('a failure’s details stay out of its text', () => {
    const staged = "adb: error: failed to copy 'a' to '/sdcard/x/.vexmoor-push-7/a'";
    for (const [body, text] of [
      [
        { error_code: 'headset_lost', error: 'anything', details: `${staged}: couldn't read from device` },
        'The headset disconnected during the copy: reconnect it and press Try again',
      ],
      [{ error_code: 'push_failed', error: 'Permission denied', details: `${staged}: Permission denied` }, 'Copying to the headset failed: Permission denied'],
    ]) {
      const got = describeInstall(500, json(body));
      assert.deepEqual(got, { ok: false, text, details: body.details });
    }
    assert.equal(describeInstall(500, json({ error_code: 'push_failed', error: 'adb push timed out' })).details, undefined);
    assert.equal(describeInstall(500, json({ error_code: 'push_failed', details: 7 })).details, undefined);
    // A success keeps the folder's id apart from its readable name.
    assert.deepEqual(describeInstall(200, json({ ok: true, folder: 'Caf%E9', name: 'Caf\uFFFD' })), {
      ok: true,
      folder: 'Caf%E9',
      name: 'Caf\uFFFD',
      text: 'Installed as “Caf\uFFFD”',
    });
  });

  test('every refusal code has words of its own', () => {
    const codes = ['not_zip', 'no_adb', 'none', 'unauthorized', 'offline', 'no_mods', 'bad_zip', 'no_info'];
    const texts = codes.map((c) => describeInstall(400, json({ error_code: c })).text);
    assert.equal(new Set(texts).size, codes.length);
  });
});

describe('map list replies', () => {
  const cases = [
    [200, json({ maps: [] }), null],
    [500, json({ error_code: 'list_failed', error: 'cut short' }), /^Reading the maps on your Quest failed: cut short\. Check the USB cable/],
    [500, json({ error_code: 'delete_failed', error: 'rm: busy' }), /^Removing the map failed: rm: busy$/],
    [500, 'Internal Server Error', /unexpected problem \(HTTP 500\)/],
  ];
  for (const [status, body, text] of cases) {
    test(`${status} ${body}`, () => {
      const got = describeMapsReply(status, body);
      if (text === null) assert.equal(got, null);
      else assert.match(got, text);
    });
  }
});

describe('status replies', () => {
  const cases = [
    [200, json({ state: 'ok', model: 'Quest 3' }), { state: 'ok', model: 'Quest 3', serial: '', devices: [], wifi: false }],
    [200, json({ state: 'no_mods' }), { state: 'no_mods', model: '', serial: '', devices: [], wifi: false }],
    [200, json({ state: 'none', model: 7 }), { state: 'none', model: '', serial: '', devices: [], wifi: false }],
    [
      200,
      json({
        state: 'ok',
        model: 'Quest 3',
        serial: '10.0.0.5:5555',
        devices: [{ serial: '10.0.0.5:5555', state: 'ok', model: 'Quest 3', wifi: true }, { serial: 7 }, null],
      }),
      {
        state: 'ok',
        model: 'Quest 3',
        serial: '10.0.0.5:5555',
        devices: [{ serial: '10.0.0.5:5555', state: 'ok', model: 'Quest 3', wifi: true }],
        wifi: true,
      },
    ],
    [200, json({ state: 'sleeping' }), { badReply: 200 }],
    [200, json({ error_code: 'none' }), { badReply: 200 }],
    [200, '<!doctype html>', { badReply: 200 }],
    [200, 'null', { badReply: 200 }],
    [500, 'Internal Server Error', { badReply: 500 }],
    [403, json({ error_code: 'forbidden' }), { badReply: 403 }],
  ];
  for (const [status, body, want] of cases) {
    test(`${status} ${body}`, () => assert.deepEqual(readStatus(status, body), want));
  }

  test('every state reads differently, and odd answers read as unreadable', () => {
    const states = ['no_adb', 'none', 'unauthorized', 'offline', 'no_mods', 'ok'];
    const headlines = states.map((s) => describeStatus({ state: s, model: 'Quest 3' }).headline);
    assert.equal(new Set(headlines).size, states.length);
    assert.match(describeStatus({ badReply: 404 }).hint, /HTTP 404/);
    assert.match(describeStatus({ unreachable: true }).headline, /not answering/);
  });
});

describe('a headset on Wi-Fi', () => {
  test('no state sends the player to the USB cable', () => {
    for (const state of ['none', 'unauthorized', 'offline', 'ok', 'no_mods']) {
      const d = describeStatus({ state, model: 'Quest 3', wifi: true });
      assert.doesNotMatch(`${d.headline} ${d.hint}`, /USB/, state);
    }
    assert.match(describeStatus({ state: 'ok', model: 'Quest 3', wifi: true }).headline, /^Ready over Wi-Fi: Quest 3$/);
    for (const code of ['none', 'unauthorized', 'offline']) {
      const text = describeInstall(400, json({ error_code: code }), 'linux', { wifi: true }).text;
      assert.doesNotMatch(text, /USB/, code);
      assert.match(describeInstall(400, json({ error_code: code })).text, /USB/, code);
    }
  });

  test('a vanished wireless choice still reads as on Wi-Fi', () => {
    assert.equal(readStatus(200, json({ state: 'none', devices: [] }), '10.0.0.5:5555').wifi, true);
    assert.equal(readStatus(200, json({ state: 'none', devices: [] }), '1WMHH0').wifi, false);
  });

  const wifiCases = [
    [200, json({ ok: true, serial: '10.0.0.5:5555' }), true, /as 10\.0\.0\.5:5555/],
    [500, json({ error_code: 'connect_failed', error: "failed to connect to '10.0.0.5:5555': Connection refused" }), false, /^Could not connect: failed to connect to '10\.0\.0\.5:5555': Connection refused$/],
    [500, json({ error_code: 'wifi_failed', error: 'error: closed' }), false, /did not switch to Wi-Fi: error: closed$/],
    [400, json({ error_code: 'bad_address' }), false, /not an address on your own network/],
    [400, json({ error_code: 'no_wifi' }), false, /no Wi-Fi address/],
    [400, json({ error_code: 'unauthorized' }), false, /not allowed yet/],
    [403, json({ error_code: 'forbidden' }), false, /only takes this from its own page/],
    [200, json({ ok: true }), false, /Unexpected reply/],
    [500, 'Internal Server Error', false, /HTTP 500/],
  ];
  for (const [status, body, ok, text] of wifiCases) {
    test(`wifi ${status} ${body}`, () => {
      const got = describeWifi(status, body);
      assert.equal(got.ok, ok);
      assert.match(got.text, text);
    });
  }

  test('the picker tells the devices apart', () => {
    assert.equal(deviceLabel({ serial: 'A', state: 'ok', model: 'Quest 3', wifi: false }), 'Quest 3 (USB)');
    assert.equal(deviceLabel({ serial: 'B:5555', state: 'ok', model: 'Quest 3', wifi: true }), 'Quest 3 (Wi-Fi)');
    assert.match(deviceLabel({ serial: 'C', state: 'unauthorized', model: '', wifi: false }), /^C \(USB, debugging not allowed/);
    assert.match(deviceLabel({ serial: 'D', gone: true }), /^D \(not connected\)$/);
    assert.equal(deviceLabel({ serial: 'D', gone: true, name: 'Den' }), 'Den (not connected)');
  });

  test('headsets that would read the same are told apart', () => {
    const q = (serial, more = {}) => ({ serial, state: 'ok', model: 'Quest 3', wifi: false, ...more });
    const cases = [
      // [devices, their labels]
      [[q('1WMHH0000001'), q('1WMHH0000002')], ['Quest 3 …0001 (USB)', 'Quest 3 …0002 (USB)']],
      // The same last four: as many more as it takes.
      [[q('1WMHHA0123'), q('1WMHHB0123')], ['Quest 3 …A0123 (USB)', 'Quest 3 …B0123 (USB)']],
      [[q('AB1'), q('AB2')], ['Quest 3 AB1 (USB)', 'Quest 3 AB2 (USB)']],
      // On Wi-Fi, the address (the port only when it is not 5555).
      [
        [q('127.0.0.1:5555', { wifi: true }), q('127.0.0.2:5557', { wifi: true })],
        ['Quest 3 127.0.0.1 (Wi-Fi)', 'Quest 3 127.0.0.2:5557 (Wi-Fi)'],
      ],
      // One headset on USB and on Wi-Fi, or of another model: nothing to add.
      [[q('1WMHH0000001'), q('127.0.0.1:5555', { wifi: true })], ['Quest 3 (USB)', 'Quest 3 (Wi-Fi)']],
      [[q('1WMHH0000001'), q('1WMHH0000002', { model: 'Quest 2' })], ['Quest 3 (USB)', 'Quest 2 (USB)']],
      // A name tells them apart; the same name twice does not.
      [[q('1WMHH0000001', { name: 'Den' }), q('1WMHH0000002')], ['Den (Quest 3, USB)', 'Quest 3 (USB)']],
      [
        [q('1WMHH0000001', { name: 'Den' }), q('1WMHH0000002', { name: 'Den' })],
        ['Den (Quest 3 …0001, USB)', 'Den (Quest 3 …0002, USB)'],
      ],
      // A device that does not answer is no twin.
      [[q('1WMHH0000001'), q('1WMHH0000002', { state: 'offline' })], ['Quest 3 (USB)', '1WMHH0000002 (USB, not answering)']],
    ];
    for (const [devices, labels] of cases) {
      assert.deepEqual(devices.map((d) => deviceLabel(d, devices)), labels);
    }
  });
});

describe('sizes', () => {
  // Decimal units, as file managers on Linux show them.
  const cases = [
    [0, '0 bytes'],
    [1, '1 byte'],
    [999, '999 bytes'],
    [1000, '1.0 kB'],
    [1500, '1.5 kB'],
    [999_949, '999.9 kB'],
    [999_950, '1.0 MB'],
    [6_339_733, '6.3 MB'],
    [314_572_800, '314.6 MB'],
    [2_500_000_000, '2.5 GB'],
  ];
  for (const [bytes, text] of cases) test(`${bytes}`, () => assert.equal(formatSize(bytes), text));
});

describe('words that depend on the system', () => {
  const agents = [
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', 'linux'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36', 'linux'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', 'other'],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36', 'other'],
  ];
  for (const [agent, system] of agents) test(`${system}: ${agent.slice(13, 40)}`, () => assert.equal(hostSystem(agent), system));

  test('no adb: Linux names the distribution’s package, Windows the platform tools', () => {
    const linux = describeStatus({ state: 'no_adb' }, 'linux').hint;
    assert.match(linux, /distribution’s adb package/);
    assert.match(linux, /sudo apt install adb/);
    assert.doesNotMatch(linux, /Platform Tools/);
    const windows = describeStatus({ state: 'no_adb' }, 'windows').hint;
    assert.match(windows, /SDK Platform Tools/);
    assert.match(windows, /adb\.exe/);
    assert.doesNotMatch(windows, /apt/);
    assert.match(describeStatus({ state: 'no_adb' }, 'other').hint, /SDK Platform Tools/);

    const refusal = (system) => describeInstall(400, json({ error_code: 'no_adb' }), system).text;
    assert.match(refusal('linux'), /sudo apt install adb/);
    assert.match(refusal('windows'), /Platform Tools.*adb\.exe/);
  });

  test('no mods: the hint names the mod loader and the folders looked for', () => {
    for (const system of ['linux', 'windows', 'other']) {
      const hint = describeStatus({ state: 'no_mods', model: 'Quest 3' }, system).hint;
      assert.match(hint, /\/sdcard\/ModData\/com\.beatgames\.beatsaber\/Mods/);
      assert.match(hint, /No SongCore or SongLoader CustomLevels folder in/);
      assert.match(hint, /mod loader \(Scotland2\)/);
    }
  });
});

describe('the copy and the queue in words', () => {
  const cases = [
    [{ phase: 'preparing' }, null, 'Copying to the headset…'],
    [{ phase: 'copying', done_bytes: 0, total_bytes: 0 }, null, 'Copying to the headset…'],
    [{ phase: 'copying', done_bytes: 50e6, total_bytes: 200e6 }, null, 'Copying to the headset: 50.0 MB of 200.0 MB (25 %)'],
    [{ phase: 'copying', done_bytes: 50e6, total_bytes: 200e6 }, 75, 'Copying to the headset: 50.0 MB of 200.0 MB (25 %), about 1 min 15 s left'],
    [{ phase: 'copying', done_bytes: 20_000, total_bytes: 300_000 }, 4.4, 'Copying to the headset: 20.0 kB of 300.0 kB (6 %), about 4 s left'],
    [{ phase: 'copying', done_bytes: 2e6, total_bytes: 2e6 }, 3, 'Copying to the headset: 2.0 MB of 2.0 MB (100 %)'],
    [{ phase: 'moving', done_bytes: 1e6, total_bytes: 1e6 }, null, 'Moving it into the game’s folder…'],
  ];
  for (const [p, left, want] of cases) {
    test(`${JSON.stringify(p)} ${left}`, () => assert.equal(describeCopy(p, left), want));
  }

  test('the queue summary', () => {
    assert.equal(describeQueue({ installed: 12, failed: 1, total: 40 }), '12 of 40 installed, 1 failed');
    assert.equal(describeQueue({ installed: 0, failed: 0, total: 3 }), '0 of 3 installed');
    assert.equal(describeQueue({ installed: 0, failed: 0, total: 0 }), '');
  });

  test('only refusals of the archive itself offer no second try', () => {
    for (const code of ['not_zip', 'bad_zip', 'no_info']) assert.ok(refusesTheArchive(400, json({ error_code: code })));
    assert.ok(refusesTheArchive(413, 'Payload Too Large'));
    for (const [status, body] of [
      [400, json({ error_code: 'no_space', error: 'x' })],
      [400, json({ error_code: 'none' })],
      [500, json({ error_code: 'push_failed', error: 'x' })],
      [500, 'Internal Server Error'],
    ]) {
      assert.equal(refusesTheArchive(status, body), false);
    }
  });

  test('only refusals for the headset make a row wait again', () => {
    for (const code of ['no_adb', 'none', 'unauthorized', 'offline', 'no_mods']) {
      assert.equal(headsetRefusal(400, json({ error_code: code })), code);
    }
    for (const [status, body] of [
      [400, json({ error_code: 'bad_zip' })],
      [400, json({ error_code: 'no_space', error: 'x' })],
      [500, json({ error_code: 'push_failed', error: 'x' })],
      [400, 'none'],
    ]) {
      assert.equal(headsetRefusal(status, body), null);
    }
  });
});

// A playlist's line while its missing songs are installed and once they all have an outcome:
// installs that failed for another reason than the site lacking the song are not called missing
// from the site.
test("a playlist's missing songs line", async () => {
  const { playlistRunLine } = await import('../../pusher/static/js/playlist_messages.js');
  const ok = { ok: true };
  const lacking = (name) => ({ ok: false, code: 'site_not_found', name });
  const cases = [
    [{ title: 'Mix', total: 40, ended: Array(12).fill(ok) }, 'Installing the missing songs of “Mix”: 12 of 40'],
    [{ title: 'Mix', total: 1, ended: [ok] }, '“Mix”: 1 of 1 missing song installed.'],
    [
      { title: 'Mix', total: 4, ended: [ok, lacking('A'), { ok: false, code: 'site_busy', name: 'B' }, lacking('C')] },
      '“Mix”: 1 of 4 missing songs installed. The map site does not have: A, C. 1 could not be installed; see the rows below.',
    ],
  ];
  for (const [run, line] of cases) assert.equal(playlistRunLine(run), line);
});
