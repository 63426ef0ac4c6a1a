// What the page tests share: the simulated host running a script, and the page's canvas compared
// with what that host showed.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';

import {chromium} from 'playwright-core';

import {chromiumPath, serve} from './browser.mjs';
import {readPgm, sndFile} from './pictures.mjs';

export const REST_DIVISOR = 40;  // the silent 29.8 kHz tone between notes

// Runs `script` in a folder of its own under `artifacts`, with tune `files` ({name, notes}) in it:
// {trace, pictures (by snap name), tones ({t, divisor} of each speaker on)}.
export function simulate(pianoSim, artifacts, name, script, files = []) {
  const dir = path.join(artifacts, name);
  fs.mkdirSync(dir, {recursive: true});
  for (const f of files) fs.writeFileSync(path.join(dir, f.name), sndFile(f.notes));
  fs.writeFileSync(path.join(dir, 'script.txt'), script);
  let trace;
  try {
    trace = execFileSync(pianoSim, ['script.txt'], {cwd: dir, encoding: 'utf8'});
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

export function audible(divisors) {
  return divisors.filter((d) => d !== 0 && d !== REST_DIVISOR);
}

// The canvas at its own size, as grey levels.
export async function canvasPicture(page) {
  return page.evaluate(() => {
    const c = document.getElementById('canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i]);
    return {width: c.width, height: c.height, grey: btoa(s)};
  }).then((p) => ({width: p.width, height: p.height, grey: Buffer.from(p.grey, 'base64')}));
}

export function differing(a, b) {
  if (a.width !== b.width || a.height !== b.height) return a.width * a.height;
  let n = 0;
  for (let i = 0; i < a.grey.length; ++i) n += a.grey[i] !== b.grey[i];
  return n;
}

function writePgm(file, p) {
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`P5\n${p.width} ${p.height}\n255\n`), p.grey]));
}

// Waits until the canvas shows exactly `expected`; on failure both pictures are kept in
// `artifacts`.
export async function expectScreen(page, artifacts, name, expected, timeoutMs = 8000) {
  const end = Date.now() + timeoutMs;
  let shown;
  for (;;) {
    shown = await canvasPicture(page);
    if (differing(shown, expected) === 0) return;
    if (Date.now() > end) break;
    await page.waitForTimeout(40);
  }
  writePgm(path.join(artifacts, `${name}.browser.pgm`), shown);
  writePgm(path.join(artifacts, `${name}.sim.pgm`), expected);
  assert.fail(`${name}: ${differing(shown, expected)} pixels differ from the simulated host ` +
              `(${shown.width}x${shown.height} against ${expected.width}x${expected.height}; see ${artifacts})`);
}

// Chromium's switches for a test: headless, nothing fetched behind the test's back.
export function chromiumArgs() {
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return args;
}

// The built page `site` served and a headless Chromium launched, once both it and the native
// `pianoSim` are found where the environment says: {site (the server), browser}.
export async function servePage(site, pianoSim) {
  assert.ok(site && fs.existsSync(path.join(site, 'index.html')), 'CGAPIANO_WEB_SITE names the built page');
  assert.ok(pianoSim && fs.existsSync(pianoSim), 'PIANO_SIM names the native piano-sim');
  const server = await serve(path.resolve(site));
  const browser = await chromium.launch({executablePath: chromiumPath(), args: chromiumArgs()});
  return {site: server, browser};
}

// Fails with what axe-core finds wrong with the page as it is now, in `state`.
export async function violations(page, state) {
  if (!(await page.evaluate(() => 'axe' in window)))
    await page.addScriptTag({path: createRequire(import.meta.url).resolve('axe-core/axe.min.js')});
  const found = await page.evaluate(() => axe.run(document, {resultTypes: ['violations']}).then((r) =>
    r.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`)));
  assert.deepEqual(found, [], `axe-core, ${state}`);
}
