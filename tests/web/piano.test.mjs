// The browser page end to end: headless Chromium plays the piano, and every steady screen must
// equal, pixel for pixel, what the simulated host shows for the same script; the page's sound must
// equal, sample for sample, what sndtool renders of the same notes.
//   CGAPIANO_WEB_SITE  the built page (host/web/build.sh)
//   PIANO_SIM          the native piano-sim
//   SNDTOOL            the native sndtool
//   CGAPIANO_WEB_IDLE_SECONDS  how long to measure the idle piano (default 5)
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {chromium} from 'playwright-core';

import {chromiumPath, serve} from './browser.mjs';
import {fnv1a, sndFile} from './pictures.mjs';
import {audible, expectScreen as expectScreenOf, REST_DIVISOR, simulate as simulateIn} from './session.mjs';
import {readWav, soundingStretches, toPcm16} from './wave.mjs';

const SITE = process.env.CGAPIANO_WEB_SITE;
const PIANO_SIM = process.env.PIANO_SIM;
const SNDTOOL = process.env.SNDTOOL;
const IDLE_SECONDS = Number(process.env.CGAPIANO_WEB_IDLE_SECONDS || 5);
const ARTIFACTS = process.env.CGAPIANO_WEB_ARTIFACTS || fs.mkdtempSync(path.join(os.tmpdir(), 'cgapiano-web-'));

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const PIT_HZ = 1193182;
const SUSPEND_AFTER_MS = 10000;  // speaker.js: SpeakerAudio.SUSPEND_AFTER_MS
const START_TEXT = 'Click or press a key to start, with sound';
// The rate sndtool renders at; the page is asked for it where its sound is compared.
const RENDER_RATE = 48000;

// Two tune files: one added through the file picker, one dropped on the screen. ALPHA's notes
// are parted by rests, so each starts from silence in the renderer as in sndtool's recording.
const ALPHA = {name: 'ALPHA.SND', notes: [[262, 3], [32767, 1], [330, 3], [32767, 1], [392, 3], [32767, 2], [523, 4]]};
const BETA = {name: 'beta.snd', notes: [[440, 2], [494, 2]]};

let browser, page, site, profile;
const fileChoosers = [];
const report = {};

// --- The simulated host's side, and the page's screen against it.

const simulate = (name, script, files = []) => simulateIn(PIANO_SIM, ARTIFACTS, name, script, files);
const expectScreen = (name, expected, timeoutMs) => expectScreenOf(page, ARTIFACTS, name, expected, timeoutMs);

// --- The page's side.

async function at(x, y) {
  const box = await page.locator('#canvas').boundingBox();
  return [box.x + (x + 0.5) * box.width / 320, box.y + (y + 0.5) * box.height / 200];
}

async function click(x, y) {
  await page.mouse.click(...(await at(x, y)));
}

const toneLog = () => page.evaluate(() => cgapianoTest.toneLog.map((e) => ({...e})));

async function waitForTone(divisor, after, timeoutMs = 3000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const log = await toneLog();
    const hit = log.slice(after).find((e) => e.divisor === divisor);
    if (hit) return hit;
    if (Date.now() > end) assert.fail(`no tone of divisor ${divisor}; log: ${JSON.stringify(log.slice(after))}`);
    await page.waitForTimeout(20);
  }
}

// Records a hash of every picture the page shows from now on.
async function recordFrames() {
  await page.evaluate(() => {
    window.shownFrames = [];
    cgapianoTest.onShow = (grey, width) => {
      let h = 0x811c9dc5 ^ width;
      for (let i = 0; i < grey.length; ++i) h = Math.imul(h ^ grey[i], 0x01000193) >>> 0;
      window.shownFrames.push(h);
    };
  });
}

const overlayShown = () => page.locator('#start').isVisible();

// The page sizes its picture when the browser says the window changed, at its next frame.
const nextFrame = (p) => p.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

// After a reload: the piano runs, started by a click on the overlay if the page asks for one.
async function started() {
  await page.waitForFunction(() => window.cgapianoTest && cgapianoTest.readyAt !== null);
  if (await overlayShown()) await page.locator('#start').click();
  await page.waitForFunction(() => cgapianoTest.titleAt !== null);
}

// A tune looks at the mouse between notes only: a hand holds the button down past the longest.
async function longPress(x, y) {
  await page.mouse.move(...(await at(x, y)));
  await page.mouse.down();
  await page.waitForTimeout(1000);
  await page.mouse.up();
}

// The size of the element shown full screen's picture, at a viewport of `width` x `height`.
async function fullScreenBox(width, height) {
  await page.setViewportSize({width, height});
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement === document.getElementById('screen'));
  await page.waitForTimeout(100);
  const box = await page.locator('#canvas').boundingBox();
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => document.fullscreenElement === null);
  return box;
}

// --- The steps.

const PLAY = `at 0.5 snap title.pgm
at 1 move 160 100
at 1 down
at 2 up
at 3 snap piano.pgm
at 3 move 190 100
at 3 down
at 3.05 up
at 4 snap key.pgm
at 4 type q
at 5 snap shortcut.pgm
at 5 move 80 170
at 5 down
at 5.05 up
at 6 snap menu.pgm
at 6 move 40 12
at 6 down
at 6.05 up
`;

let sim;

before(async () => {
  assert.ok(SITE && fs.existsSync(path.join(SITE, 'index.html')), 'CGAPIANO_WEB_SITE names the built page');
  assert.ok(PIANO_SIM && fs.existsSync(PIANO_SIM), 'PIANO_SIM names the native piano-sim');
  assert.ok(SNDTOOL && fs.existsSync(SNDTOOL), 'SNDTOOL names the native sndtool');
  // First the whole tune's notes, then a snapshot in the middle of each of the first three.
  const notes = simulate('play-notes', PLAY + 'at 40 end\n').tones.filter((t) => t.t >= 6);
  let script = PLAY;
  for (let i = 0; i < 3; ++i)
    script += `at ${((notes[i].t + notes[i + 1].t) / 2).toFixed(6)} snap marker${i}.pgm\n`;
  sim = simulate('play', script + 'at 8 end\n');
  sim.notes = notes;
  sim.startup = simulate('startup', 'at 3 end\n').tones;

  site = await serve(path.resolve(SITE));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // A fresh profile each run: nothing kept from an earlier one.
  profile = fs.mkdtempSync(path.join(ARTIFACTS, 'profile-'));
  browser = await chromium.launchPersistentContext(profile, {executablePath: chromiumPath(), args,
                                                             viewport: {width: 1280, height: 800}});
  page = browser.pages()[0] || await browser.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  // Listening from the start keeps the browser's file dialogs caught, so a test can open one.
  page.on('filechooser', (chooser) => fileChoosers.push(chooser));
  page.on('console', (m) => {
    if (m.type() === 'error') report.consoleErrors = [...(report.consoleErrors || []), m.text()];
  });
});

after(async () => {
  await browser?.close();
  site?.stop();
  if (Object.keys(report).length) console.log('figures: ' + JSON.stringify(report));
});

test('the page asks for a gesture, then plays the start-up tune from its first note', async () => {
  const navigated = Date.now();
  await page.goto(site.url);
  await page.waitForFunction(() => window.cgapianoTest && cgapianoTest.readyAt !== null);
  report.loadToReadyWallMs = Date.now() - navigated;
  assert.equal(await page.title(), 'cgapiano');
  assert.ok(await overlayShown(), 'the start overlay shows');
  assert.equal((await page.locator('#start').textContent()).trim(), START_TEXT);
  // Nothing runs behind the overlay: no picture, no sound.
  await page.waitForTimeout(300);
  assert.deepEqual(await page.evaluate(() => [cgapianoTest.frames, cgapianoTest.toneLog.length]), [0, 0]);

  await page.keyboard.press('Enter');
  await page.waitForFunction(() => cgapianoTest.titleAt !== null);
  assert.ok(!(await overlayShown()), 'the overlay is gone');
  await expectScreen('title', sim.pictures.title);
  const [kind, titleMs] = await page.evaluate(() => [cgapianoTest.speaker.kind, cgapianoTest.titleAt - cgapianoTest.startedAt]);
  assert.equal(kind, 'worklet', 'the speaker runs on the audio thread');
  report.gestureToTitleMs = Math.round(titleMs);
  report.readyMs = Math.round(await page.evaluate(() => cgapianoTest.readyAt));

  // The tune's first notes, sounded and placed on the audio thread on time, as the simulated host plays them.
  const want = sim.startup.slice(0, 12).map((t) => t.divisor);
  await page.waitForFunction((n) => cgapianoTest.toneLog.filter((e) => e.divisor !== 0).length >= n &&
                                    cgapianoTest.toneLog.every((e) => e.lateMs !== null && e.frame !== null),
                             want.length, {timeout: 5000});
  const log = (await toneLog()).filter((e) => e.divisor !== 0).slice(0, want.length);
  assert.deepEqual(log.map((e) => e.divisor), want);
  // A change that reaches the audio thread after its frame is moved up: by a render quantum or
  // two on a busy machine, never by more.
  const lateMs = Math.max(...log.map((e) => e.lateMs));
  assert.ok(lateMs <= 20, `a change came ${lateMs} ms after its frame`);
  report.startupChangesLate = log.filter((e) => e.lateMs > 0).length;

  const sizes = fs.readdirSync(SITE, {recursive: true}).filter((f) => fs.statSync(path.join(SITE, f)).isFile());
  const loaded = sizes.filter((f) => !f.startsWith('icons/') && f !== 'manifest.webmanifest' && f !== 'service-worker.js');
  report.pageBytes = loaded.reduce((n, f) => n + fs.statSync(path.join(SITE, f)).size, 0);
});

test('a click cuts the start-up tune', async () => {
  await longPress(160, 100);
  await expectScreen('piano', sim.pictures.piano);
  const cut = (await toneLog()).length;
  await page.waitForTimeout(1000);
  const log = await toneLog();
  assert.deepEqual(audible(log.slice(cut).map((e) => e.divisor)), [], 'no note of the tune after the cut');
  // The tune's rests are a 29.8 kHz tone: silent, while its notes sound at one moderate level.
  const rests = log.filter((e) => e.divisor === REST_DIVISOR);
  assert.ok(rests.length > 0 && rests.every((e) => e.level === 0 && e.hz > 20000));
  assert.ok(log.filter((e) => audible([e.divisor]).length).every((e) => e.level === 0.25));
});

test('the page and the full screen keep the picture at 4:3', async () => {
  // Full screen letterboxes the picture, on a wide screen and on a phone on its side or upright.
  for (const [width, height] of [[1280, 800], [844, 390], [390, 844]]) {
    const box = await fullScreenBox(width, height);
    const want = {width: Math.min(width, height * 4 / 3), height: Math.min(height, width * 3 / 4)};
    assert.ok(Math.abs(box.width - want.width) <= 1 && Math.abs(box.height - want.height) <= 1,
              `${width}x${height}: picture ${box.width}x${box.height}, want ${want.width}x${want.height}`);
    assert.ok(Math.abs(box.x - (width - want.width) / 2) <= 1 && Math.abs(box.y - (height - want.height) / 2) <= 1,
              `${width}x${height}: picture at ${box.x},${box.y}, not centred`);
  }
  await page.setViewportSize({width: 1280, height: 800});
  const box = await page.locator('#canvas').boundingBox();
  assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `screen ${box.width}x${box.height}`);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('canvas')).imageRendering),
               'pixelated');
  await page.locator('#screen').focus();
});

test('a click on white key 12 sounds 394.44 Hz within the audio buffer and 10 ms', async () => {
  const n = (await toneLog()).length;
  await click(190, 100);
  await waitForTone(3025, n);
  await page.waitForFunction(() => cgapianoTest.toneLog.every((e) => e.frame !== null));
  report.clickToneLateMs = (await toneLog()).slice(n).find((e) => e.divisor === 3025).lateMs;
  const tone = (await toneLog()).slice(n).find((e) => e.divisor === 3025);
  assert.ok(Math.abs(tone.hz - PIT_HZ / 3025) < 1e-9 && Math.abs(tone.hz - 394.44) < 0.01);
  const press = await page.evaluate(() => cgapianoTest.events.filter((e) => e.type === 'pointerdown').pop());
  const baseMs = await page.evaluate(() => cgapianoTest.speaker.context.baseLatency * 1000);
  // The press to the frame the renderer starts the tone on.
  const latency = tone.heardAt - press.at;
  assert.ok(latency > 0 && latency <= baseMs + 10, `click to first sample ${latency} ms, base latency ${baseMs} ms`);
  report.clickToFirstSampleMs = Math.round(latency * 10) / 10;
  report.baseLatencyMs = Math.round(baseMs * 10) / 10;
  await expectScreen('key', sim.pictures.key);
  // One quick click, one note: the press must not be stretched into a repeat.
  const notes = (await toneLog()).slice(n).filter((e) => e.divisor === 3025);
  assert.equal(notes.length, 1);
});

test('a press and release between two polls still plays its note', async () => {
  const n = (await toneLog()).length;
  await page.evaluate(() => {
    const c = document.getElementById('canvas');
    const r = c.getBoundingClientRect();
    const where = {clientX: r.left + 190.5 * r.width / 320, clientY: r.top + 100.5 * r.height / 200,
                   pointerId: 1, pointerType: 'mouse', bubbles: true};
    c.dispatchEvent(new PointerEvent('pointerdown', {...where, button: 0, buttons: 1}));
    c.dispatchEvent(new PointerEvent('pointerup', {...where, button: 0, buttons: 0}));
  });
  await waitForTone(3025, n);
  await expectScreen('key-again', sim.pictures.key);
});

test('a typed shortcut sounds its key', async () => {
  const n = (await toneLog()).length;
  await page.keyboard.type('q');
  const tone = await waitForTone(10160, n);
  assert.ok(Math.abs(tone.hz - 117.44) < 0.01);
  await expectScreen('shortcut', sim.pictures.shortcut);
});

test('Tab leaves the piano and comes back, and every control works from the keyboard', async () => {
  await page.locator('#screen').focus();
  const focused = () => page.evaluate(() => document.activeElement.id);
  const keys = () => page.evaluate(() => cgapianoTest.events.filter((e) => e.type === 'key').length);
  const typed = await keys();
  // The piano's own controls first, then the page's.
  const order = ['tune-menu', 'stop', 'quit', 'play', 'more', 'less', 'fullscreen', 'add'];
  for (const id of order) {
    await page.keyboard.press('Tab');
    assert.equal(await focused(), id);
    assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'solid',
                 `the focused button ${id} shows an outline`);
  }
  // Enter on "Add tunes…" opens the file chooser.
  const choosers = fileChoosers.length;
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => true);
  for (let end = Date.now() + 5000; fileChoosers.length === choosers && Date.now() < end;) await page.waitForTimeout(20);
  assert.equal(fileChoosers.length, choosers + 1, 'Enter on "Add tunes" opens the file chooser');
  assert.ok(fileChoosers[choosers].isMultiple());
  for (let i = 0; i < order.length; ++i) await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'screen');
  assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'solid',
               'the piano shows that it has the focus');
  assert.equal(await keys(), typed, 'Tab and Enter on a control never reach the piano');
  // Back in the piano, its keys are its own again.
  const n = (await toneLog()).length;
  await page.keyboard.type('q');
  await waitForTone(10160, n);
  // What it is and how to play it, for a screen reader.
  const label = await page.evaluate(() => {
    const s = document.getElementById('screen');
    return [s.getAttribute('aria-label'), document.getElementById(s.getAttribute('aria-describedby')).textContent,
            document.getElementById('canvas').getAttribute('aria-label')];
  });
  assert.match(label[0], /piano/);
  assert.match(label[1], /keys/);
  assert.match(label[2], /keyboard/);
});

test('the idle piano stops its audio and costs next to no CPU', async () => {
  // Silent for a while, the audio thread is stopped.
  await page.waitForFunction(() => cgapianoTest.speaker.context.state === 'suspended', null,
                             {timeout: SUSPEND_AFTER_MS + 5000});
  const cdp = await browser.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async () => {
    const {metrics} = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  // This browser's processes: the one started with our profile, and all that descend from it.
  const ours = () => {
    const parent = new Map(), roots = [];
    for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        parent.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(profile)) roots.push(pid);
      } catch (e) {
        // the process ended meanwhile
      }
    }
    const mine = (pid) => {
      for (let p = pid; p && p !== '0'; p = parent.get(p)) if (roots.includes(p)) return true;
      return false;
    };
    return [...parent.keys()].filter(mine);
  };
  const cpu = (pids) => {
    // CPU time of these processes, from /proc, in seconds.
    let ticks = 0;
    for (const pid of pids) {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        ticks += Number(f[11]) + Number(f[12]);
      } catch (e) {
        // the process ended meanwhile
      }
    }
    return ticks / 100;
  };
  const pids = ours();
  assert.ok(pids.length > 0, 'the browser\'s processes are found');
  const m0 = await metric(), c0 = cpu(pids), t0 = Date.now();
  await page.waitForTimeout(IDLE_SECONDS * 1000);
  const m1 = await metric(), c1 = cpu(pids), seconds = (Date.now() - t0) / 1000;
  const mainThread = (m1.TaskDuration - m0.TaskDuration) / seconds;
  report.idleSeconds = Math.round(seconds);
  report.idleRendererMainThreadPercent = Math.round(mainThread * 1000) / 10;
  report.idleBrowserPercent = Math.round((c1 - c0) / seconds * 1000) / 10;
  assert.ok(mainThread < 0.1, `the page's main thread was busy ${mainThread * 100}% of the time`);
});

test('the menu opens and plays a tune with its markers until Esc', async () => {
  await click(80, 170);
  await expectScreen('menu', sim.pictures.menu);
  await recordFrames();
  const n = (await toneLog()).length;
  await click(40, 12);
  const markers = [0, 1, 2].map((i) => fnv1a(sim.pictures[`marker${i}`]));
  await page.waitForFunction((want) => {
    let k = 0;
    for (const h of window.shownFrames) if (h === want[k]) ++k;
    return k === want.length;
  }, markers, {timeout: 8000});
  await page.keyboard.press('Escape');
  await page.waitForTimeout(1500);
  const played = audible((await toneLog()).slice(n).map((e) => e.divisor));
  assert.ok(played.length >= 3, `${played.length} notes played`);
  assert.deepEqual(played, audible(sim.notes.map((t) => t.divisor)).slice(0, played.length),
                   'the tune is the simulated host\'s');
  // The pointer comes back on the last key marked, so the simulated host stops at the same note.
  const last = sim.notes.filter((t) => audible([t.divisor]).length)[played.length - 1];
  const next = sim.notes[sim.notes.indexOf(last) + 1];
  const esc = (last.t + next.t) / 2;
  const stopped = simulate('stopped', PLAY + `at ${esc.toFixed(6)} key esc\nat ${(esc + 3).toFixed(6)} snap stopped.pgm\n` +
                           `at ${(esc + 3).toFixed(6)} end\n`);
  await expectScreen('stopped', stopped.pictures.stopped);
});

test('a tune file is judged by what the player will make of it', async () => {
  const text = (s) => [...Buffer.from(s, 'latin1')];
  const cases = [
    {name: 'TUNE.SND', bytes: [...sndFile([[440, 2], [494, 2]])], take: true, line: 'TUNE.SND added: 2 notes.'},
    {name: 'low.snd', bytes: [0xb8, 0x01, 4], take: true, line: 'low.snd added: 1 note.'},
    {name: 'notes.txt', bytes: text('C4/4'), take: false, line: 'notes.txt is not taken: only .SND tune files are.'},
    {name: 'SND', bytes: [], take: false, line: 'SND is not taken: only .SND tune files are.'},
    {name: 'CUT.SND', bytes: [0xb8, 0x01, 4, 0xee, 0x01], take: true,
     line: 'CUT.SND added (5 bytes, not a whole number of 3-byte notes): it ends in a frequency without ' +
           'its duration, which the piano switches on and off at once.'},
    {name: 'BYTE.SND', bytes: [0xb8, 0x01, 4, 0x10], take: true,
     line: 'BYTE.SND added (4 bytes, not a whole number of 3-byte notes): it ends in a single byte, where the piano stops.'},
    {name: 'ENDED.SND', bytes: [0xb8, 0x01, 4, 0xff, 0xff, 7, 7], take: true, line: 'ENDED.SND added: 1 note.'},
    {name: 'EMPTY.SND', bytes: [], take: true, line: 'EMPTY.SND added (0 notes): it holds no note, so it plays nothing.'},
    {name: 'HIGH.SND', bytes: [...sndFile([[30000, 5], [32767, 5]])], take: true,
     line: 'HIGH.SND added (1 note, 1 rest): its one note cannot be heard, so it plays as silence.'},
    {name: 'ODE.SND', bytes: [...sndFile([[330, 4], [32767, 4], [659, 6]])], take: true,
     line: 'ODE.SND added: 2 notes, 1 rest.'},
    {name: 'QUIET.SND', bytes: [...sndFile([[0, 4], [32767, 4]])], take: true,
     line: 'QUIET.SND added (0 notes, 2 rests): it holds rests alone, so it plays as silence.'},
    {name: 'README.SND', bytes: text('sssttt'), take: true,
     line: 'README.SND added (2 notes): none of its 2 notes can be heard, so it plays as silence.'},
    {name: 'BIG.SND', bytes: new Array(256 * 1024 + 3).fill(1), take: false,
     line: 'BIG.SND is not taken: a tune file here holds at most 256 KiB.'},
  ];
  for (const c of cases) {
    const got = await page.evaluate(([name, bytes]) => Tunes.judge(name, new Uint8Array(bytes)), [c.name, c.bytes]);
    assert.deepEqual(got, {take: c.take, line: c.line}, c.name);
  }
  // The README's tune, as sndtool makes it: the page counts its notes and rests as sndtool does.
  const ode = path.join(ARTIFACTS, 'ODE.SND');
  execFileSync(SNDTOOL, ['make', path.join(ROOT, 'tools/sndtool/examples/ode.txt'), '-o', ode]);
  const [info] = JSON.parse(execFileSync(SNDTOOL, ['info', '--json', ode], {encoding: 'utf8'}));
  const line = await page.evaluate((bytes) => Tunes.judge('ODE.SND', new Uint8Array(bytes)).line,
                                   [...fs.readFileSync(ode)]);
  assert.equal(line, `ODE.SND added: ${info.notes} notes, ${info.rests} rest${info.rests === 1 ? '' : 's'}.`);
});

test('a file that is no tune is refused with a visible line, and a broken tune is taken with one', async () => {
  const before = await page.evaluate(() => sessionStorage.getItem('cgapiano.tunes'));
  await page.setInputFiles('#files', {name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('C4/4 D4/4\n')});
  await page.waitForFunction(() => !document.getElementById('notice').hidden);
  assert.equal(await page.locator('#notice').textContent(), 'notes.txt is not taken: only .SND tune files are.');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('cgapiano.tunes')), before, 'nothing kept');
  assert.equal(await page.evaluate(() => cgapianoTest.ended), null, 'the piano plays on');

  // A text file with a tune's name: taken, and the line says what the piano will make of it.
  await Promise.all([page.waitForEvent('load'), page.setInputFiles('#files', {
    name: 'README.SND', mimeType: 'application/octet-stream', buffer: Buffer.from('sssttt')})]);
  await started();
  assert.equal(await page.locator('#notice').textContent(),
               'README.SND added (2 notes): none of its 2 notes can be heard, so it plays as silence.');
  assert.match(await page.locator('#tunes').textContent(), /README\.SND/);
  await Promise.all([page.waitForEvent('load'), page.click('#forget')]);
  await started();
  assert.equal(await page.locator('#tunes').textContent(), '');
});

test('added tune files are listed and play as sndtool renders them', async () => {
  const sim2 = simulate('files', `at 1 move 160 100
at 1 down
at 2 up
at 3 move 80 170
at 3 down
at 3.05 up
at 4 snap menu.pgm
at 4 move 120 60
at 4 down
at 4.05 up
at 8 snap played.pgm
at 8 move 300 190
at 8 down
at 8.05 up
at 8.5 snap farewell.pgm
at 30 end
`, [ALPHA, BETA]);
  // At sndtool's rate, so the page's sound can be compared with its recording.
  await page.goto(`${site.url}?rate=${RENDER_RATE}`);
  await started();
  // One file dropped on the screen, one through the picker; each starts the piano again.
  const beta = [...sndFile(BETA.notes)];
  await Promise.all([page.waitForEvent('load'), page.evaluate(([name, bytes]) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], name));
    const screen = document.getElementById('screen');
    for (const type of ['dragover', 'drop'])
      screen.dispatchEvent(new DragEvent(type, {dataTransfer: data, bubbles: true, cancelable: true}));
  }, [BETA.name, beta])]);
  await started();
  await Promise.all([page.waitForEvent('load'), page.setInputFiles('#files', {
    name: ALPHA.name, mimeType: 'application/octet-stream', buffer: sndFile(ALPHA.notes)})]);
  await started();
  assert.match(await page.locator('#tunes').textContent(), /beta\.snd, ALPHA\.SND/);
  assert.equal(await page.locator('#notice').textContent(), 'ALPHA.SND added: 4 notes, 3 rests.');
  assert.equal(await page.evaluate(() => cgapianoTest.speaker.context.sampleRate), RENDER_RATE);

  await longPress(160, 100);
  await expectScreen('piano2', sim.pictures.piano);
  await click(80, 170);
  await expectScreen('menu-with-files', sim2.pictures.menu);
  const n = (await toneLog()).length;
  const capture = page.evaluate((frames) => cgapianoTest.speaker.capture(frames).then((c) => Array.from(c.samples)),
                                2 * RENDER_RATE);
  await click(120, 60);
  await expectScreen('played', sim2.pictures.played);
  const played = audible((await toneLog()).slice(n).map((e) => e.divisor));
  const want = audible(sim2.tones.filter((t) => t.t >= 4 && t.t < 8).map((t) => t.divisor));
  assert.deepEqual(played, want);
  assert.deepEqual(want, ALPHA.notes.filter(([f]) => f !== 32767).map(([f]) => Math.floor(1331000 / f)));

  // Each note, from its first sample, is sndtool's own rendering of it; only where the notes
  // end may differ, as the page's clock is a real one.
  const heard = (await capture).map(toPcm16);
  fs.writeFileSync(path.join(ARTIFACTS, 'alpha.snd'), sndFile(ALPHA.notes));
  execFileSync(SNDTOOL, ['render', path.join(ARTIFACTS, 'alpha.snd'), '-o', path.join(ARTIFACTS, 'alpha.wav')]);
  const rendered = readWav(fs.readFileSync(path.join(ARTIFACTS, 'alpha.wav')));
  assert.equal(rendered.rate, RENDER_RATE);
  const ours = soundingStretches(heard), theirs = soundingStretches(rendered.samples);
  assert.equal(theirs.length, 4);
  assert.ok(ours.length >= 4, `${ours.length} notes in the page's sound`);
  for (let i = 0; i < 4; ++i) {
    const a = ours[i], b = theirs[i];
    const length = Math.min(a.length, b.length) - 1;
    // A note of N ticks ends at the N-th tick of the DOS clock after it starts, so it lasts
    // between N - 1 and N ticks; each of ALPHA's is at least three.
    assert.ok(length >= 2 * RENDER_RATE / 18.2, `note ${i}: ${a.length} samples in the page, ${b.length} in sndtool's`);
    for (let k = 0; k < length; ++k) {
      if (heard[a.start + k] !== rendered.samples[b.start + k])
        assert.fail(`note ${i}, sample ${k}: ${heard[a.start + k]} in the page, ${rendered.samples[b.start + k]} in sndtool's`);
    }
  }

  // Quit reaches the farewell picture, in mode 6, and the program ends.
  await click(300, 190);
  await expectScreen('farewell', sim2.pictures.farewell);
  assert.equal(await page.evaluate(() => cgapianoTest.mode), 6);
  await page.waitForFunction(() => cgapianoTest.ended !== null, null, {timeout: 30000});
  assert.equal(await page.evaluate(() => cgapianoTest.ended), 0);
  assert.ok(await page.locator('#ended').isVisible());
  assert.equal(await page.evaluate(() => document.activeElement.id), 'again');
});

test('Play again starts the piano without asking again', async () => {
  await Promise.all([page.waitForEvent('load'), page.keyboard.press('Enter')]);
  await page.waitForFunction(() => window.cgapianoTest && cgapianoTest.readyAt !== null);
  await page.waitForFunction(() => cgapianoTest.titleAt !== null, null, {timeout: 5000});
  assert.ok(!(await overlayShown()));
  await expectScreen('title-again', sim.pictures.title);
  // Started at once, the title shows this long after the page began to load.
  report.againLoadToTitleMs = Math.round(await page.evaluate(() => cgapianoTest.titleAt));
});

test('on a phone the picture takes the width upright and the height on its side; touch plays', async () => {
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const phoneBrowser = await chromium.launch({executablePath: chromiumPath(), args});
  try {
    const context = await phoneBrowser.newContext({viewport: {width: 390, height: 844}, isMobile: true,
                                                   hasTouch: true, deviceScaleFactor: 3});
    const phone = await context.newPage();
    await phone.goto(site.url);
    await phone.waitForFunction(() => window.cgapianoTest && cgapianoTest.readyAt !== null);
    const overlay = await phone.locator('#start').boundingBox();
    await phone.touchscreen.tap(overlay.x + overlay.width / 2, overlay.y + overlay.height / 2);
    await phone.waitForFunction(() => cgapianoTest.titleAt !== null);
    const layout = () => phone.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      const e = document.scrollingElement;
      return {canvas: box('canvas').toJSON(), controls: box('fullscreen').toJSON(),
              scrollWidth: e.scrollWidth, scrollHeight: e.scrollHeight};
    });
    const upright = await layout();
    assert.ok(Math.abs(upright.canvas.width - 390) <= 1 && Math.abs(upright.canvas.x) <= 1,
              `upright: picture ${JSON.stringify(upright.canvas)}`);
    assert.ok(Math.abs(upright.canvas.width / upright.canvas.height - 4 / 3) < 0.01);
    assert.ok(upright.controls.top >= upright.canvas.bottom - 1, 'the controls are below the picture');
    assert.ok(upright.scrollWidth <= 390, `nothing to scroll sideways (${upright.scrollWidth})`);

    await phone.setViewportSize({width: 844, height: 390});
    await nextFrame(phone);
    const side = await layout();
    assert.ok(Math.abs(side.canvas.height - 390) <= 1 && Math.abs(side.canvas.width - 520) <= 1 &&
              Math.abs(side.canvas.y) <= 1, `on its side: picture ${JSON.stringify(side.canvas)}`);
    assert.ok(side.controls.left >= side.canvas.right - 1, 'the controls are beside the picture');
    assert.ok(side.scrollHeight <= 390 && side.scrollWidth <= 844, `nothing to scroll (${side.scrollWidth}x${side.scrollHeight})`);

    // A tap cuts the start-up tune; a finger on a key plays it, and a second finger is ignored.
    const spot = (x, y) => ({x: side.canvas.x + (x + 0.5) * side.canvas.width / 320,
                             y: side.canvas.y + (y + 0.5) * side.canvas.height / 200});
    await phone.waitForFunction(() => cgapianoTest.toneLog.length > 0);
    const cut = spot(160, 100);
    const cdp = await context.newCDPSession(phone);
    const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', {type, touchPoints: points});
    await touch('touchStart', [{...cut, id: 0}]);
    await phone.waitForTimeout(1000);
    await touch('touchEnd', []);
    await phone.waitForTimeout(500);
    const n = await phone.evaluate(() => cgapianoTest.toneLog.length);
    const a = {...spot(190, 100), id: 0}, b = {...spot(100, 100), id: 1};
    await touch('touchStart', [a]);
    await phone.waitForTimeout(150);
    await touch('touchStart', [a, b]);
    await touch('touchMove', [a, {...b, x: b.x + 20}]);
    await phone.waitForTimeout(400);
    await touch('touchEnd', [a]);
    await phone.waitForTimeout(150);
    await touch('touchEnd', []);
    await phone.waitForTimeout(300);
    const divisors = audible(await phone.evaluate((from) => cgapianoTest.toneLog.slice(from).map((e) => e.divisor), n));
    assert.ok(divisors.length > 0, 'the finger on the key plays it');
    assert.deepEqual([...new Set(divisors)], [3025], 'only the first finger\'s key sounds');
  } finally {
    await phoneBrowser.close();
  }
});

test('without AudioWorklet the page sounds through an oscillator', async () => {
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const other = await chromium.launch({executablePath: chromiumPath(), args});
  try {
    const old = await (await other.newContext()).newPage();
    await old.addInitScript(() => {
      delete window.AudioWorkletNode;
    });
    await old.goto(site.url);
    await old.waitForFunction(() => window.cgapianoTest && cgapianoTest.readyAt !== null);
    await old.locator('#start').click();
    await old.waitForFunction(() => cgapianoTest.toneLog.filter((e) => e.when !== null && e.divisor !== 0).length >= 3);
    const [kind, divisors] = await old.evaluate(() => [cgapianoTest.speaker.kind,
                                                       cgapianoTest.toneLog.map((e) => e.divisor)]);
    assert.equal(kind, 'oscillator');
    assert.deepEqual(divisors.filter((d) => d !== 0).slice(0, 3), sim.startup.slice(0, 3).map((t) => t.divisor));
  } finally {
    await other.close();
  }
});

test('the page has its icon and manifest, and loads offline once it has been loaded', async () => {
  const manifest = await page.evaluate(async () => {
    const link = document.querySelector('link[rel=manifest]');
    return (await fetch(link.href)).json();
  });
  assert.equal(manifest.name, 'cgapiano');
  for (const icon of manifest.icons) {
    const [w, h] = icon.sizes.split('x').map(Number);
    const png = fs.readFileSync(path.join(SITE, icon.src));
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [w, h], icon.src);
  }
  const favicon = await page.evaluate(() => document.querySelector('link[rel=icon]').href);
  assert.equal((await page.request.get(favicon)).status(), 200);
  assert.deepEqual(report.consoleErrors || [], [], 'nothing went wrong in the console');

  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, {timeout: 10000});
  // What the browser asks of a page before it offers to install it: a manifest without errors,
  // large enough icons and a worker that serves it.
  const cdp = await browser.newCDPSession(page);
  assert.deepEqual((await cdp.send('Page.getAppManifest')).errors, []);
  assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
  await site.stop();
  await page.reload();
  await started();
  await expectScreen('title-offline', sim.pictures.title);
  assert.equal(await page.evaluate(() => cgapianoTest.speaker.kind), 'worklet');
});
