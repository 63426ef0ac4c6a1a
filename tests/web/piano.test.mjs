// The browser page end to end: headless Chromium plays the piano, and every steady screen must
// equal, pixel for pixel, what the simulated host shows for the same script.
//   CGAPIANO_WEB_SITE  the built page (host/web/build.sh)
//   PIANO_SIM          the native piano-sim
//   CGAPIANO_WEB_IDLE_SECONDS  how long to measure the idle piano (default 5)
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {chromium} from 'playwright-core';

import {fnv1a, readPgm, sndFile} from './pictures.mjs';

const SITE = process.env.CGAPIANO_WEB_SITE;
const PIANO_SIM = process.env.PIANO_SIM;
const IDLE_SECONDS = Number(process.env.CGAPIANO_WEB_IDLE_SECONDS || 5);
const ARTIFACTS = process.env.CGAPIANO_WEB_ARTIFACTS || fs.mkdtempSync(path.join(os.tmpdir(), 'cgapiano-web-'));

const PIT_HZ = 1193182;
const REST_DIVISOR = 40;
const SpeakerAudioSuspendMs = 10000;  // speaker.js: SUSPEND_AFTER_MS  // the silent 29.8 kHz tone between notes

// Two tune files: one added through the file picker, one dropped on the screen.
const ALPHA = {name: 'ALPHA.SND', notes: [[262, 3], [330, 3], [392, 3], [32767, 2], [523, 4]]};
const BETA = {name: 'beta.snd', notes: [[440, 2], [494, 2]]};

let browser, server, page, baseUrl;
const report = {};

// --- The simulated host's side.

function simulate(name, script, files = []) {
  const dir = path.join(ARTIFACTS, name);
  fs.mkdirSync(dir, {recursive: true});
  for (const f of files) fs.writeFileSync(path.join(dir, f.name), sndFile(f.notes));
  fs.writeFileSync(path.join(dir, 'script.txt'), script);
  let trace;
  try {
    trace = execFileSync(PIANO_SIM, ['script.txt'], {cwd: dir, encoding: 'utf8'});
  } catch (e) {
    trace = e.stdout;  // a script that ends the program by `end` exits 3
  }
  const pictures = {};
  for (const f of fs.readdirSync(dir))
    if (f.endsWith('.pgm')) pictures[f.slice(0, -4)] = readPgm(fs.readFileSync(path.join(dir, f)));
  const tones = trace.split('\n').map((l) => l.split(' ')).filter((w) => w[1] === 'speaker' && w[2] === 'on')
                    .map((w) => ({t: Number(w[0]), divisor: Number(w[3])}));
  return {trace, pictures, tones};
}

function audible(divisors) {
  return divisors.filter((d) => d !== 0 && d !== REST_DIVISOR);
}

// --- The page's side.

function serve(root) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm'};
  return new Promise((resolve) => {
    const s = http.createServer((req, res) => {
      const url = new URL(req.url, 'http://localhost');
      const file = path.join(root, url.pathname === '/' ? 'index.html' : path.normalize(url.pathname));
      if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
      fs.createReadStream(file).pipe(res);
    });
    s.listen(0, '127.0.0.1', () => resolve(s));
  });
}

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], {encoding: 'utf8'}).trim();
    } catch (e) {
      // try the next name
    }
  }
  throw new Error('no Chromium on PATH');
}

// The canvas at its own size, as grey levels.
async function canvasPicture() {
  return page.evaluate(() => {
    const c = document.getElementById('canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i]);
    return {width: c.width, height: c.height, grey: btoa(s)};
  }).then((p) => ({width: p.width, height: p.height, grey: Buffer.from(p.grey, 'base64')}));
}

function differing(a, b) {
  if (a.width !== b.width || a.height !== b.height) return a.width * a.height;
  let n = 0;
  for (let i = 0; i < a.grey.length; ++i) n += a.grey[i] !== b.grey[i];
  return n;
}

function writePgm(file, p) {
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`P5\n${p.width} ${p.height}\n255\n`), p.grey]));
}

// Waits until the canvas shows exactly `expected`; on failure both pictures are kept.
async function expectScreen(name, expected, timeoutMs = 8000) {
  const end = Date.now() + timeoutMs;
  let shown;
  for (;;) {
    shown = await canvasPicture();
    if (differing(shown, expected) === 0) return;
    if (Date.now() > end) break;
    await page.waitForTimeout(40);
  }
  writePgm(path.join(ARTIFACTS, `${name}.browser.pgm`), shown);
  writePgm(path.join(ARTIFACTS, `${name}.sim.pgm`), expected);
  assert.fail(`${name}: ${differing(shown, expected)} pixels differ from the simulated host ` +
              `(${shown.width}x${shown.height} against ${expected.width}x${expected.height}; see ${ARTIFACTS})`);
}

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

async function load() {
  await page.goto(baseUrl);
  await page.waitForFunction(() => window.cgapianoTest && cgapianoTest.titleAt !== null);
}

// A tune looks at the mouse between notes only: a hand holds the button down past the longest.
async function longPress(x, y) {
  await page.mouse.move(...(await at(x, y)));
  await page.mouse.down();
  await page.waitForTimeout(1000);
  await page.mouse.up();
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
  // First the whole tune's notes, then a snapshot in the middle of each of the first three.
  const notes = simulate('play-notes', PLAY + 'at 40 end\n').tones.filter((t) => t.t >= 6);
  let script = PLAY;
  for (let i = 0; i < 3; ++i)
    script += `at ${((notes[i].t + notes[i + 1].t) / 2).toFixed(6)} snap marker${i}.pgm\n`;
  sim = simulate('play', script + 'at 8 end\n');
  sim.notes = notes;

  server = await serve(path.resolve(SITE));
  baseUrl = `http://127.0.0.1:${server.address().port}/`;
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // A fresh profile each run: nothing kept from an earlier one.
  const profile = fs.mkdtempSync(path.join(ARTIFACTS, 'profile-'));
  browser = await chromium.launchPersistentContext(profile, {executablePath: chromiumPath(), args,
                                                             viewport: {width: 1024, height: 800}});
  page = browser.pages()[0] || await browser.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
});

after(async () => {
  await browser?.close();
  server?.close();
  if (Object.keys(report).length) console.log('figures: ' + JSON.stringify(report));
});

test('the page loads, shows its title and the title picture', async () => {
  const t0 = Date.now();
  await load();
  assert.equal(await page.title(), 'cgapiano');
  await expectScreen('title', sim.pictures.title);
  report.titleMs = Math.round(await page.evaluate(() => cgapianoTest.titleAt));
  report.loadToTitleWallMs = Date.now() - t0;
  const sizes = (f) => fs.statSync(path.join(SITE, f)).size;
  // The monitor's shape, whatever the mode's pixel count; the canvas keeps the native size.
  const box = await page.locator('#canvas').boundingBox();
  assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `screen ${box.width}x${box.height}`);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('canvas')).imageRendering),
               'pixelated');
  report.wasmBytes = sizes('cgapiano.wasm');
  report.jsBytes = sizes('cgapiano.js') + sizes('piano.js') + sizes('speaker.js');
});

test('a click cuts the start-up tune', async () => {
  // Cut once it plays: a press before the tune starts is waited out.
  await page.waitForFunction(() => cgapianoTest.toneLog.length > 0, null, {timeout: 3000});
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

test('the full-screen button fills the screen with the piano', async () => {
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement === document.getElementById('screen'));
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => document.fullscreenElement === null);
  await page.locator('#screen').focus();
});

test('a click on white key 12 sounds 394.44 Hz', async () => {
  const n = (await toneLog()).length;
  await click(190, 100);
  const tone = await waitForTone(3025, n);
  assert.ok(Math.abs(tone.hz - PIT_HZ / 3025) < 1e-9 && Math.abs(tone.hz - 394.44) < 0.01);
  const press = await page.evaluate(() => cgapianoTest.events.filter((e) => e.type === 'pointerdown').pop());
  assert.ok(tone.when !== null, 'the click started the audio');
  const latency = tone.heardAt - press.at;
  assert.ok(latency > 0 && latency < 200, `click to tone ${latency} ms`);
  report.clickToToneMs = Math.round(latency * 10) / 10;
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

test('the idle piano stops its audio and costs next to no CPU', async () => {
  // Silent for a while, the audio thread is stopped.
  await page.waitForFunction(() => cgapianoTest.speaker.context.state === 'suspended', null,
                             {timeout: SpeakerAudioSuspendMs + 5000});
  const cdp = await browser.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async () => {
    const {metrics} = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  const cpu = () => {
    // Every Chromium process's CPU time, from /proc, in seconds.
    let ticks = 0;
    for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        if (!/chrom/i.test(name)) continue;
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        ticks += Number(f[11]) + Number(f[12]);
      } catch (e) {
        // the process ended meanwhile
      }
    }
    return ticks / 100;
  };
  const m0 = await metric(), c0 = cpu(), t0 = Date.now();
  await page.waitForTimeout(IDLE_SECONDS * 1000);
  const m1 = await metric(), c1 = cpu(), seconds = (Date.now() - t0) / 1000;
  const mainThread = (m1.TaskDuration - m0.TaskDuration) / seconds;
  report.idleSeconds = Math.round(seconds);
  report.idleRendererMainThreadPercent = Math.round(mainThread * 1000) / 10;
  report.idleAllChromiumPercent = Math.round((c1 - c0) / seconds * 1000) / 10;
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

test('added tune files are listed and play', async () => {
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
  // One file dropped on the screen, one through the picker; each starts the piano again.
  const beta = [...sndFile(BETA.notes)];
  await Promise.all([page.waitForEvent('load'), page.evaluate(([name, bytes]) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], name));
    const screen = document.getElementById('screen');
    for (const type of ['dragover', 'drop'])
      screen.dispatchEvent(new DragEvent(type, {dataTransfer: data, bubbles: true, cancelable: true}));
  }, [BETA.name, beta])]);
  await page.waitForFunction(() => window.cgapianoTest && cgapianoTest.titleAt !== null);
  await Promise.all([page.waitForEvent('load'), page.setInputFiles('#files', {
    name: ALPHA.name, mimeType: 'application/octet-stream', buffer: sndFile(ALPHA.notes)})]);
  await page.waitForFunction(() => window.cgapianoTest && cgapianoTest.titleAt !== null);
  assert.match(await page.locator('#tunes').textContent(), /beta\.snd, ALPHA\.SND/);

  await longPress(160, 100);
  await expectScreen('piano2', sim.pictures.piano);
  await click(80, 170);
  await expectScreen('menu-with-files', sim2.pictures.menu);
  const n = (await toneLog()).length;
  await click(120, 60);
  await expectScreen('played', sim2.pictures.played);
  const played = audible((await toneLog()).slice(n).map((e) => e.divisor));
  const want = audible(sim2.tones.filter((t) => t.t >= 4 && t.t < 8).map((t) => t.divisor));
  assert.deepEqual(played, want);
  assert.deepEqual(want, ALPHA.notes.filter(([f]) => f !== 32767).map(([f]) => Math.floor(1331000 / f)));

  // Quit reaches the farewell picture, in mode 6, and the program ends.
  await click(300, 190);
  await expectScreen('farewell', sim2.pictures.farewell);
  assert.equal(await page.evaluate(() => cgapianoTest.mode), 6);
  await page.waitForFunction(() => cgapianoTest.ended !== null, null, {timeout: 30000});
  assert.equal(await page.evaluate(() => cgapianoTest.ended), 0);
  assert.ok(await page.locator('#ended').isVisible());
});
