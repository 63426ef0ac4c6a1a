// Web MIDI in the page: a stand-in MIDI access object, given to the page before it loads, plays
// notes into it, and the page must sound the same divisors as piano-sim when the mouse presses
// the same keys. Its own browser, apart from the page test's (piano.test.mjs), so that test's
// idle measurement sees no second page.
//   CGAPIANO_WEB_SITE  the built page (host/web/build.sh)
//   PIANO_SIM          the native piano-sim
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {chromium} from 'playwright-core';

import {chromiumPath, serve} from './browser.mjs';

const SITE = process.env.CGAPIANO_WEB_SITE;
const PIANO_SIM = process.env.PIANO_SIM;
const ARTIFACTS = process.env.CGAPIANO_WEB_ARTIFACTS || fs.mkdtempSync(path.join(os.tmpdir(), 'cgapiano-midi-'));
const REST_DIVISOR = 40;

// Each note held HOLD_MS, then a pause; the pixel a mouse user would press for the same key.
const HOLD_MS = 500;
const PAUSE_MS = 700;
const NOTES = [
  {note: 69, x: 190, y: 120},  // A4, white key 12
  {note: 61, x: 123, y: 80},   // C#4, black key 5
  {note: 100},                 // E7: beyond the keys, nothing sounds
  {note: 48, x: 9, y: 120},    // C3, the lowest key
  {note: 83, x: 310, y: 120},  // B5, the highest
  {note: 64, x: 145, y: 120},  // E4, ended by a note-on of velocity 0
];

let browser, site, page;

// Audible tones as runs: a held note's repeats are one run of its divisor.
function runs(divisors) {
  const out = [];
  for (const d of divisors)
    if (d !== 0 && d !== REST_DIVISOR && out[out.length - 1] !== d) out.push(d);
  return out;
}

// What piano-sim sounds for a mouse pressing the same keys for the same times.
function simulated() {
  let t = 2;
  let script = 'at 0.1 down\nat 0.2 up\n';
  for (const n of NOTES) {
    if (n.x !== undefined)
      script += `at ${t.toFixed(3)} move ${n.x} ${n.y}\nat ${t.toFixed(3)} down\n` +
                `at ${(t + HOLD_MS / 1000).toFixed(3)} up\n`;
    t += (HOLD_MS + PAUSE_MS) / 1000;
  }
  script += `at ${(t + 1).toFixed(3)} end\n`;
  const dir = path.join(ARTIFACTS, 'midi-sim');
  fs.mkdirSync(dir, {recursive: true});
  fs.writeFileSync(path.join(dir, 'script.txt'), script);
  let trace;
  try {
    trace = execFileSync(PIANO_SIM, ['script.txt'], {cwd: dir, encoding: 'utf8'});
  } catch (e) {
    trace = e.stdout;  // a script that ends the program by `end` exits 3
  }
  const tones = trace.split('\n').map((l) => l.split(' ')).filter((w) => w[1] === 'speaker' && w[2] === 'on')
                    .filter((w) => Number(w[0]) >= 2).map((w) => Number(w[3]));
  return runs(tones);
}

before(async () => {
  assert.ok(SITE && fs.existsSync(path.join(SITE, 'index.html')), 'CGAPIANO_WEB_SITE names the built page');
  assert.ok(PIANO_SIM && fs.existsSync(PIANO_SIM), 'PIANO_SIM names the native piano-sim');
  site = await serve(path.resolve(SITE));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const profile = fs.mkdtempSync(path.join(ARTIFACTS, 'midi-profile-'));
  browser = await chromium.launchPersistentContext(profile, {executablePath: chromiumPath(), args,
                                                             viewport: {width: 1024, height: 800}});
  page = browser.pages()[0] || await browser.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  // The stand-in: one input that the test plays through window.standInMidi.
  await page.addInitScript(() => {
    const input = {type: 'input', state: 'connected', id: 'stand-in', name: 'Stand-in keyboard',
                   onmidimessage: null};
    const access = {inputs: new Map([[input.id, input]]), outputs: new Map(), onstatechange: null};
    window.standInMidi = {
      asked: 0,
      send(bytes) {
        if (input.onmidimessage) input.onmidimessage({data: Uint8Array.from(bytes)});
      },
    };
    navigator.requestMIDIAccess = () => {
      window.standInMidi.asked++;
      return Promise.resolve(access);
    };
  });
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

test('MIDI notes sound the divisors piano-sim sounds for the same keys pressed', async () => {
  const expected = simulated();
  assert.equal(expected.length, NOTES.filter((n) => n.x !== undefined).length, `sim runs ${expected}`);

  await page.goto(site.url);
  // The visitor's gesture starts the piano, and with it the page asks for MIDI.
  await page.waitForFunction(() => window.cgapianoTest && cgapianoTest.readyAt !== null);
  if (await page.locator('#start').isVisible()) await page.locator('#start').click();
  await page.waitForFunction(() => cgapianoTest.titleAt !== null);
  await page.waitForFunction(() => cgapianoTest.toneLog.length > 0, null, {timeout: 3000});
  assert.equal(await page.evaluate(() => standInMidi.asked), 1, 'the page asks for MIDI once');
  assert.equal(await page.evaluate(() => cgapianoMidi.inputs), 1, 'the page listens to the input');

  // A note at the title cuts the start-up tune as a press does; held until the tune has stopped.
  await page.evaluate(() => standInMidi.send([0x90, 60, 100]));
  await page.waitForTimeout(1000);
  await page.evaluate(() => standInMidi.send([0x80, 60, 0]));
  await page.waitForTimeout(1500);
  const from = await page.evaluate(() => cgapianoTest.toneLog.length);

  for (const n of NOTES) {
    await page.evaluate((note) => standInMidi.send([0x92, note, 90]), n.note);
    await page.waitForTimeout(HOLD_MS);
    const off = n.note === 64 ? [0x92, n.note, 0] : [0x82, n.note, 0];
    await page.evaluate((m) => standInMidi.send(m), off);
    await page.waitForTimeout(PAUSE_MS);
  }
  const heard = runs(await page.evaluate((f) => cgapianoTest.toneLog.slice(f).map((e) => e.divisor), from));
  assert.deepEqual(heard, expected);
});
