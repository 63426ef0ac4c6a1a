// What the visitor played, in headless Chromium: saved as the file piano-sim records of the same
// keys, added to the menu and shared as a link, both of which play it back note for note; broken
// links are one line and the piano starts without them; the controls from the keyboard and by
// touch on a phone.
//   CGAPIANO_WEB_SITE  the built page (host/web/build.sh)
//   PIANO_SIM          the native piano-sim
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import zlib from 'node:zlib';

import {audible, servePage, simulate, violations} from './session.mjs';

const SITE = process.env.CGAPIANO_WEB_SITE;
const PIANO_SIM = process.env.PIANO_SIM;
const ARTIFACTS = process.env.CGAPIANO_WEB_ARTIFACTS || fs.mkdtempSync(path.join(os.tmpdir(), 'cgapiano-web-'));

const TONE_DIVIDEND = 1331000;
const REST_FREQUENCY = 32767;
const SCREEN = {PIANO: 2, MENU: 3, TUNE: 4};
// Six shortcuts typed at once sound back to back, two ticks each, however the keys are spread.
const KEYS = 'qwerty';

let browser, site;
const report = {};

before(async () => {
  ({site, browser} = await servePage(SITE, PIANO_SIM));
});

after(async () => {
  await browser?.close();
  site?.stop();
  if (Object.keys(report).length) console.log('figures: ' + JSON.stringify(report));
});

// --- The page.

async function newPage(options = {}) {
  const context = await browser.newContext({viewport: {width: 1280, height: 800}, acceptDownloads: true, ...options});
  await context.grantPermissions(['clipboard-read', 'clipboard-write']).catch(() => {});
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  return page;
}

async function started(page, touch = false) {
  await page.waitForFunction(() => window.cgapianoTest && cgapianoTest.readyAt !== null);
  if (await page.locator('#start').isVisible()) {
    if (touch) await page.locator('#start').tap();
    else await page.locator('#start').click();
  }
  await page.waitForFunction(() => cgapianoTest.titleAt !== null);
}

async function at(page, x, y) {
  const box = await page.locator('#canvas').boundingBox();
  return [box.x + (x + 0.5) * box.width / 320, box.y + (y + 0.5) * box.height / 200];
}

const screenIs = (page, kind) => page.waitForFunction((k) => cgapianoTest.screen?.kind === k, kind, {timeout: 10000});
const tones = (page) => page.evaluate(() => cgapianoTest.toneLog.map((e) => e.divisor));

// Past the title: a press held across the start-up tune's notes cuts it.
async function toThePiano(page, touch = false) {
  await started(page, touch);
  const [x, y] = await at(page, 160, 100);
  if (touch) {
    await page.touchscreen.tap(x, y);
  } else {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.waitForTimeout(600);
    await page.mouse.up();
  }
  await screenIs(page, SCREEN.PIANO);
}

// Plays the keys and waits until their notes have sounded.
async function typeKeys(page) {
  const before = (await tones(page)).length;
  await page.locator('#screen').focus();
  await page.keyboard.type(KEYS);
  await page.waitForFunction(([from, n]) => cgapianoTest.toneLog.slice(from).filter((e) => e.divisor !== 0).length >= n,
                             [before, KEYS.length]);
  await page.waitForTimeout(400);
}

// The recording as the program holds it.
const recording = (page) => page.evaluate(() => {
  const at = Module._web_recording_bytes();
  return [...Module.HEAPU8.slice(at, at + Module._web_recording_size())];
});

function records(bytes) {
  const out = [];
  for (let i = 0; i + 2 < bytes.length; i += 3) out.push({frequency: (bytes[i] | bytes[i + 1] << 8) << 16 >> 16, ticks: bytes[i + 2]});
  return out;
}

// The divisors a tune's audible notes sound at, in order.
const divisorsOf = (bytes) => records(bytes).filter((r) => r.frequency !== REST_FREQUENCY && r.ticks > 0)
                                             .map((r) => Math.trunc(TONE_DIVIDEND / r.frequency) & 0xffff);

// Opens the menu with its control, plays the entry named `name` and returns the divisors it sounded.
async function playFromMenu(page, name, count) {
  await page.keyboard.press('Alt+T');
  await screenIs(page, SCREEN.MENU);
  const names = await page.evaluate(() => cgapianoTest.screen.names);
  const cell = names.indexOf(name);
  assert.ok(cell >= 0, `${name} is in the menu: ${names.join(', ')}`);
  const before = (await tones(page)).length;
  await page.mouse.click(...(await at(page, 80 * (cell % 4) + 40, 24 * Math.floor(cell / 4) + 12)));
  await page.waitForFunction(([from, n]) => cgapianoTest.toneLog.slice(from)
                                                .filter((e) => e.divisor !== 0 && e.divisor !== 40).length >= n,
                             [before, count], {timeout: 20000});
  await screenIs(page, SCREEN.PIANO);
  return audible((await tones(page)).slice(before));
}

const notice = (page) => page.locator('#notice').textContent();

// --- The steps.

let played, link;  // the first page's recording, and the link it was shared by

test('Save what I played downloads the file piano-sim records of the same keys', async () => {
  const expected = simulate(PIANO_SIM, ARTIFACTS, 'record-keys',
                            `record EXPECTED.SND\nat 0.1 down\nat 0.2 up\nat 1 type ${KEYS}\nat 3 end\n`);
  assert.ok(expected.trace.includes('stopped'));
  const want = fs.readFileSync(path.join(ARTIFACTS, 'record-keys', 'EXPECTED.SND'));

  const page = await newPage();
  await page.goto(site.url);
  await toThePiano(page);
  // Nothing played yet: one line says so, and nothing is downloaded.
  await page.click('#save-take');
  assert.match(await notice(page), /^Nothing has been played yet/);
  await typeKeys(page);
  // A name the menu cannot show is refused, with the rule beside the field.
  await page.fill('#take-name', '.:*');
  await page.click('#save-take');
  assert.match(await notice(page), /^The name cannot be used: 1 to 8 letters/);
  assert.ok(await page.locator('#take-rule').isVisible());
  assert.equal(await page.evaluate(() => document.activeElement.id), 'take-name');
  await violations(page, 'a name refused');
  await page.fill('#take-name', 'take');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-take')]);
  assert.equal(download.suggestedFilename(), 'TAKE.SND');
  const saved = fs.readFileSync(await download.path());
  assert.deepEqual([...saved], [...want], 'the saved file is what piano-sim records');
  assert.equal(await notice(page), `TAKE.SND saved: ${KEYS.length} notes.`);

  // More after a pause and a held key: the recording grows by a rest and repeated notes, as sounded.
  const [x, y] = await at(page, 190, 100);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.waitForTimeout(400);
  await page.mouse.up();
  await page.waitForTimeout(300);
  played = await recording(page);
  const held = records(played).slice(want.length / 3);
  assert.equal(held[0].frequency, REST_FREQUENCY, 'a rest after the keys');
  assert.ok(held.slice(1).length >= 2 && held.slice(1).every((r) => r.frequency === 440 && r.ticks === 2),
            `the held A4 repeats: ${JSON.stringify(held)}`);
  const heard = audible(await tones(page));
  assert.deepEqual(heard.slice(-divisorsOf(played).length), divisorsOf(played), 'the recording is what was heard');

  // Share, then Add to menu, from the keyboard: each a button in the tab order.
  await page.focus('#take-name');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'save-take');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'add-take');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'share-take');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('share-link').hidden);
  link = await page.inputValue('#share-link');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'share-link');
  assert.ok(link.startsWith(site.url) && /#tune=TAKE\.[zr][A-Za-z0-9_-]+$/.test(link), link);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()).catch(() => link), link);
  await violations(page, 'a link shared');
  report.sharedNotes = divisorsOf(played).length;
  report.sharedLinkCharacters = new URL(link).hash.length;
  report.sharedFileBytes = played.length;

  await page.focus('#add-take');
  await Promise.all([page.waitForEvent('load'), page.keyboard.press('Enter')]);
  await toThePiano(page);
  assert.match(await page.locator('#tunes').textContent(), /TAKE\.SND/);
  assert.deepEqual(await playFromMenu(page, 'TAKE', divisorsOf(played).length), divisorsOf(played),
                   'the menu plays what was played');
  await page.context().close();
});

test('a shared link opened in a new page plays the tune, named as it was shared', async () => {
  assert.ok(link, 'the first step shared a link');
  const page = await newPage();
  await page.goto(link);
  await page.waitForFunction(() => !document.getElementById('notice').hidden);
  const rests = records(played).filter((r) => r.frequency === REST_FREQUENCY).length;
  const notes = records(played).length - rests;
  assert.equal(await notice(page), `TAKE.SND from the link is in the tune menu: ${notes} ${notes === 1 ? 'note' : 'notes'}` +
               (rests ? `, ${rests} ${rests === 1 ? 'rest' : 'rests'}.` : '.'));
  await toThePiano(page);
  assert.deepEqual(await playFromMenu(page, 'TAKE', divisorsOf(played).length), divisorsOf(played));
  await page.context().close();
});

function base64url(bytes) {
  return Buffer.from(bytes).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

test('a broken or too long link is one visible line, and the piano starts without it', async () => {
  assert.ok(link, 'the first step shared a link');
  const good = new URL(link).hash;
  const cases = [
    {name: 'cut short', hash: good.slice(0, Math.max(12, good.length - 5))},
    {name: 'characters no link carries', hash: '#tune=TAKE.r%25%25%25'},
    {name: 'no name', hash: '#tune=.rQUJD'},
    {name: 'a name the menu cannot show', hash: '#tune=NINELONGX.rQUJD'},
    {name: 'no kind', hash: '#tune=TAKE'},
    {name: 'a kind the page does not know', hash: '#tune=TAKE.xQUJD'},
    {name: 'no whole record', hash: `#tune=TAKE.r${base64url([0xb8, 0x01])}`},
    {name: 'longer than a link may be', hash: `#tune=TAKE.r${'QUJD'.repeat(2100)}`},
    {name: 'unpacking past what a tune may hold', hash: `#tune=TAKE.z${base64url(zlib.deflateRawSync(Buffer.alloc(300 * 1024)))}`},
  ];
  const page = await newPage();
  for (const c of cases) {
    await page.goto('about:blank');
    await page.goto(site.url + c.hash);
    await page.waitForFunction(() => !document.getElementById('notice').hidden, null, {timeout: 5000})
        .catch(() => assert.fail(`${c.name}: no line was shown`));
    const line = await notice(page);
    assert.match(line, /^The link's tune cannot be played: .*\. The piano starts without it\.$/, c.name);
    assert.equal(line.split('\n').length, 1, c.name);
    assert.ok(await page.locator('#notice').isVisible(), `${c.name}: the line is visible`);
  }
  // The last of them: the piano starts and its menu has the built-in tunes alone.
  await toThePiano(page);
  await page.keyboard.press('Alt+T');
  await screenIs(page, SCREEN.MENU);
  const names = await page.evaluate(() => cgapianoTest.screen.names);
  assert.ok(!names.includes('TAKE'), names.join(', '));
  assert.equal(new Set(names).size, 9);
  await page.context().close();
});

test('on a phone the three controls work by touch and fit without scrolling', async () => {
  const page = await newPage({viewport: {width: 390, height: 844}, isMobile: true, hasTouch: true, deviceScaleFactor: 3});
  await page.goto(site.url);
  await toThePiano(page, true);
  for (const key of ['ArrowUp', 'q']) {
    const [x, y] = await at(page, ...(key === 'q' ? [10, 119] : [190, 100]));
    await page.touchscreen.tap(x, y);
    await page.waitForTimeout(300);
  }
  const phonePlayed = await recording(page);
  assert.ok(divisorsOf(phonePlayed).length >= 2, 'the taps were recorded');
  await page.locator('#share-take').tap();
  await page.waitForFunction(() => !document.getElementById('share-link').hidden);
  const phoneLink = await page.inputValue('#share-link');
  assert.match(phoneLink, /#tune=PLAYED\./);
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#save-take').tap()]);
  assert.deepEqual([...fs.readFileSync(await download.path())], phonePlayed);
  const m = await page.evaluate(() => ({w: document.scrollingElement.scrollWidth, h: document.scrollingElement.scrollHeight,
                                        iw: innerWidth, ih: innerHeight}));
  assert.ok(m.w <= m.iw && m.h <= m.ih, `the page is ${m.w}x${m.h} in ${m.iw}x${m.ih}`);
  await Promise.all([page.waitForEvent('load'), page.locator('#add-take').tap()]);
  await started(page, true);
  assert.match(await page.locator('#tunes').textContent(), /PLAYED\.SND/);
  await page.context().close();
});
