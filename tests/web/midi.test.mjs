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

// Audible tones as spans of time: a held note's repeats, end to start, are one span of its
// divisor. `changes` are {at (ms), divisor} in order, 0 for silence.
function spans(changes) {
  const out = [];
  changes.forEach((c, i) => {
    if (c.divisor === 0 || c.divisor === REST_DIVISOR || i + 1 === changes.length) return;
    const end = changes[i + 1].at;
    const last = out[out.length - 1];
    if (last && last.divisor === c.divisor && c.at - last.end < 20)
      last.end = end;
    else
      out.push({divisor: c.divisor, start: c.at, end});
  });
  return out;
}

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
      unplug() {
        input.state = 'disconnected';
        if (access.onstatechange) access.onstatechange({port: input});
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

// MIDI as musicians send it, each phrase at its offset in seconds from the phrase's start; what
// midi.js sends for an input unplugged is written out for piano-sim.
const LET_GO = [...Array(16).keys()].flatMap((c) => [[0xB0 | c, 121, 0], [0xB0 | c, 123, 0]]);
const FLOOD = [...Array(1023).keys()].map((i) => [0xB0, 1, i % 128]);
const PHRASES = [
  {name: 'C4 held, E4 tapped and let go: C4 again',
   events: [[0, [0x90, 60, 100]], [0.4, [0x90, 64, 100]], [0.7, [0x80, 64, 0]], [1.1, [0x80, 60, 0]]]},
  {name: 'the pedal holds a tap', events: [[0, [0xB0, 64, 127]], [0, [0x90, 62, 100]], [0.05, [0x80, 62, 0]],
                                          [0.65, [0xB0, 64, 0]]]},
  {name: 'all notes off under the pedal', events: [[0, [0xB0, 64, 127]], [0, [0x90, 65, 100]],
                                                  [0.5, [0xB0, 123, 0]], [1.5, [0x80, 65, 0]],
                                                  [1.5, [0xB0, 64, 0]]]},
  {name: 'all sound off', events: [[0, [0x90, 67, 100]], [0.5, [0xB0, 120, 0]], [1.5, [0x80, 67, 0]]]},
  {name: 'a tap after 1023 controllers', events: [[0, [...FLOOD, [0x90, 71, 100], [0x80, 71, 0]]]]},
  {name: 'a held note whose input is unplugged', events: [[0, [0x90, 69, 100]], [0.5, 'unplug']]},
];
const PHRASE_GAP = 1.0;  // seconds of silence after each phrase's last event

function phraseLength(p) {
  return p.events[p.events.length - 1][0] + PHRASE_GAP;
}

// A message, or several at one moment, as a list of messages.
function messages(what) {
  if (what === 'unplug') return LET_GO;
  return Array.isArray(what[0]) ? what : [what];
}

function hex(bytes) {
  return bytes.map((b) => b.toString(16).padStart(2, '0')).join(' ');
}

// piano-sim on the hosts' own road of input, fed the same phrases.
function simulatedSpans() {
  let script = 'input queued\nat 0.1 down\nat 0.2 up\n';
  let t = 2;
  for (const p of PHRASES) {
    for (const [at, what] of p.events)
      for (const m of messages(what)) script += `at ${(t + at).toFixed(4)} midi ${hex(m)}\n`;
    t += phraseLength(p);
  }
  script += `at ${(t + 1).toFixed(3)} end\n`;
  const dir = path.join(ARTIFACTS, 'midi-sim-rules');
  fs.mkdirSync(dir, {recursive: true});
  fs.writeFileSync(path.join(dir, 'script.txt'), script);
  let trace;
  try {
    trace = execFileSync(PIANO_SIM, ['script.txt'], {cwd: dir, encoding: 'utf8', maxBuffer: 1 << 26});
  } catch (e) {
    trace = e.stdout;
  }
  const changes = trace.split('\n').map((l) => l.split(' ')).filter((w) => w[1] === 'speaker')
                       .filter((w) => Number(w[0]) >= 2)
                       .map((w) => ({at: Number(w[0]) * 1000, divisor: w[2] === 'on' ? Number(w[3]) : 0}));
  return spans(changes);
}

test('chords, the pedal, both panics, a flood and an unplugged input sound as piano-sim hears them', async () => {
  const expected = simulatedSpans();
  assert.ok(expected.length >= PHRASES.length + 2, `sim spans ${JSON.stringify(expected)}`);
  const from = await page.evaluate(() => cgapianoTest.toneLog.length);
  for (const p of PHRASES) {
    let now = 0;
    for (const [at, what] of p.events) {
      if (at > now) await page.waitForTimeout((at - now) * 1000);
      now = Math.max(now, at);
      if (what === 'unplug')
        await page.evaluate(() => standInMidi.unplug());
      else
        await page.evaluate((list) => list.forEach((m) => standInMidi.send(m)), messages(what));
    }
    await page.waitForTimeout(PHRASE_GAP * 1000);
  }
  const heard = spans(await page.evaluate((f) => cgapianoTest.toneLog.slice(f).map((e) => ({at: e.at, divisor: e.divisor})), from));
  assert.deepEqual(heard.map((s) => s.divisor), expected.map((s) => s.divisor));
  // Lengths as piano-sim's within a click note, for the time a message takes to reach the page.
  heard.forEach((s, i) => {
    const want = expected[i].end - expected[i].start, got = s.end - s.start;
    assert.ok(Math.abs(got - want) < 120, `span ${i} (divisor ${s.divisor}): ${got.toFixed(0)} ms, piano-sim ${want.toFixed(0)} ms`);
  });
});
