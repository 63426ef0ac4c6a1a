// The page for everyone: the whole piano from the keyboard alone, each screen named and said,
// axe-core finding nothing wrong in any of them, and the page fitting its window without scrolling.
//   CGAPIANO_WEB_SITE  the built page (host/web/build.sh)
//   PIANO_SIM          the native piano-sim
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {audible, expectScreen, servePage, simulate, violations} from './session.mjs';

const SITE = process.env.CGAPIANO_WEB_SITE;
const PIANO_SIM = process.env.PIANO_SIM;
const ARTIFACTS = process.env.CGAPIANO_WEB_ARTIFACTS || fs.mkdtempSync(path.join(os.tmpdir(), 'cgapiano-web-'));

// As piano.js numbers the screens.
const SCREEN = {STARTING: 0, TITLE: 1, PIANO: 2, MENU: 3, TUNE: 4, FAREWELL: 5, TEXT: 6, ENDED: 7};
// Input that only a pointing device makes.
const POINTER_EVENTS = ['pointerdown', 'pointermove', 'pointerup', 'pointerover', 'mousedown', 'mousemove',
                        'mouseup', 'touchstart', 'touchmove', 'touchend', 'wheel'];

let browser, site;

before(async () => {
  ({site, browser} = await servePage(SITE, PIANO_SIM));
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

const screenNow = (page) => page.evaluate(() => cgapianoTest.screen);

async function screenIs(page, kind, more = () => true) {
  await page.waitForFunction(([k, f]) => cgapianoTest.screen && cgapianoTest.screen.kind === k &&
                                         new Function('s', `return (${f})(s)`)(cgapianoTest.screen),
                             [kind, more.toString()], {timeout: 10000});
  return screenNow(page);
}

const label = (page) => page.evaluate(() => document.getElementById('canvas').getAttribute('aria-label'));
const focused = (page) => page.evaluate(() => document.activeElement.id);

// Every line the live region has said, in order.
function listenToSaid(page) {
  return page.addInitScript(() => {
    window.saidLines = [];
    document.addEventListener('DOMContentLoaded', () => {
      const said = document.getElementById('said');
      new MutationObserver(() => window.saidLines.push(said.textContent)).observe(said, {childList: true,
                                                                                        characterData: true,
                                                                                        subtree: true});
    });
  });
}

test('a keyboard alone opens the menu, plays the second page\'s first tune, stops it and quits', async () => {
  // The same clicks as the page's controls make, by a hand on the simulated host's mouse: the
  // start-up tune held through a note, Tune menu, More, the pointer onto the first cell, a click,
  // the tune held through a note, Quit.
  const sim = simulate(PIANO_SIM, ARTIFACTS, 'keyboard-only', `at 1 move 160 160
at 1 down
at 1.9 up
at 2.5 snap piano.pgm
at 3 move 79 170
at 3 down
at 3.1 up
at 3.5 snap menu1.pgm
at 4 move 79 159
at 4 down
at 4.1 up
at 4.5 snap menu2.pgm
at 5 move 39 11
at 5.5 snap chosen.pgm
at 6 down
at 6.1 up
at 9 move 160 160
at 9 down
at 9.9 up
at 12 move 295 187
at 12 down
at 12.1 up
at 12.5 snap farewell.pgm
at 13 end
`);
  const context = await browser.newContext({viewport: {width: 1280, height: 800}});
  const page = await context.newPage();
  await page.addInitScript((types) => {
    window.pointerInput = [];
    for (const type of types) window.addEventListener(type, (ev) => window.pointerInput.push(ev.type), true);
  }, POINTER_EVENTS);
  await listenToSaid(page);
  await page.goto(site.url);
  await page.waitForFunction(() => window.cgapianoTest && cgapianoTest.readyAt !== null);
  assert.equal(await page.locator('h1').count(), 1);
  await violations(page, 'asking to start');

  await page.keyboard.press('Enter');
  let s = await screenIs(page, SCREEN.TITLE);
  assert.match(await label(page), /title/i);
  await violations(page, 'the title');
  // Nothing but a click cuts the start-up tune: the page's Stop is one.
  await page.keyboard.press('Alt+S');
  s = await screenIs(page, SCREEN.PIANO);
  await expectScreen(page, ARTIFACTS, 'kbd-piano', sim.pictures.piano);
  assert.match(await label(page), /keyboard/);
  await violations(page, 'the piano');

  assert.equal(await focused(page), 'screen');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'tune-menu');
  await page.keyboard.press('Enter');
  s = await screenIs(page, SCREEN.MENU);
  assert.equal(s.page, 1);
  await expectScreen(page, ARTIFACTS, 'kbd-menu1', sim.pictures.menu1);
  assert.equal(await focused(page), 'screen', 'the piano takes the focus back for its keys');
  assert.equal(await label(page), `The tune menu, page 1: ${s.names.join(', ')}; More and Less below them`);
  await violations(page, 'the menu');
  const first = s.names;

  await page.keyboard.press('Alt+M');
  s = await screenIs(page, SCREEN.MENU, (x) => x.page === 2);
  await expectScreen(page, ARTIFACTS, 'kbd-menu2', sim.pictures.menu2);
  assert.notDeepEqual(s.names, first, 'the next page has the next names');
  const second = s.names;
  const tune = second[0];
  // From More, up the first column to the first cell; each step names the cell it lands on.
  for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowUp');
  await screenIs(page, SCREEN.MENU, (x) => x.area === 0);
  await expectScreen(page, ARTIFACTS, 'kbd-chosen', sim.pictures.chosen);
  assert.equal(await page.locator('#play').textContent().then((t) => t.replace(/\s+/g, ' ').trim()),
               `Play ${tune} Alt+P`);
  assert.equal(await page.locator('#said').textContent(), tune);

  const played = await page.evaluate(() => cgapianoTest.toneLog.length);
  await page.keyboard.press('Enter');
  s = await screenIs(page, SCREEN.TUNE);
  assert.equal(s.tune, tune);
  assert.equal(await label(page), `The piano playing ${tune}`);
  await violations(page, 'a tune playing');
  const notes = audible(sim.tones.filter((t) => t.t >= 6 && t.t < 9).map((t) => t.divisor)).slice(0, 3);
  await page.waitForFunction(([from, n]) => cgapianoTest.toneLog.slice(from).filter((e) => e.divisor !== 0 &&
                                                                                         e.divisor !== 40).length >= n,
                             [played, notes.length]);
  const heard = audible(await page.evaluate((from) => cgapianoTest.toneLog.slice(from).map((e) => e.divisor), played));
  assert.deepEqual(heard.slice(0, notes.length), notes, 'the tune the simulated host plays from that cell');

  await page.keyboard.press('Alt+S');
  await screenIs(page, SCREEN.PIANO);
  const stopped = await page.evaluate(() => cgapianoTest.toneLog.length);
  await page.waitForTimeout(800);
  assert.deepEqual(audible(await page.evaluate((from) => cgapianoTest.toneLog.slice(from).map((e) => e.divisor),
                                               stopped)), [], 'nothing sounds after the stop');

  for (const id of ['tune-menu', 'stop', 'quit']) {
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), id);
  }
  await page.keyboard.press('Enter');
  await screenIs(page, SCREEN.FAREWELL);
  await expectScreen(page, ARTIFACTS, 'kbd-farewell', sim.pictures.farewell);
  await violations(page, 'the farewell');
  await page.keyboard.press('Alt+S');
  await screenIs(page, SCREEN.ENDED);
  assert.equal(await page.evaluate(() => cgapianoTest.ended), 0);
  assert.equal(await focused(page), 'again');
  await violations(page, 'the end');

  assert.deepEqual(await page.evaluate(() => window.pointerInput), [], 'no pointer event at all');
  assert.deepEqual(await page.evaluate(() => cgapianoTest.events.filter((e) => e.type.startsWith('pointer'))), []);

  // Each screen said once as it came, in order, between the choices named on the way.
  const said = await page.evaluate(() => window.saidLines);
  const screens = said.filter((l) => !second.includes(l) && l !== 'More' && l !== 'Less');
  const want = [/^The title/, /^The piano\./, /^Tune menu, page 1: /, /^Tune menu, page 2: /,
                new RegExp(`^Playing ${tune}\\.`), /^The piano\./, /^The farewell/, /^The piano has finished/];
  assert.equal(screens.length, want.length, `said: ${JSON.stringify(screens)}`);
  want.forEach((re, i) => assert.match(screens[i], re));
  assert.ok(screens[2].includes(first.join(', ')), 'the menu says its names');
  await context.close();
});

// Starts the piano in `page`, by a tap on a phone and a click elsewhere.
async function start(page, touch) {
  await page.waitForFunction(() => window.cgapianoTest && cgapianoTest.readyAt !== null);
  if (await page.locator('#start').isVisible()) {
    const box = await page.locator('#start').boundingBox();
    if (touch)
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    else
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  }
  await page.waitForFunction(() => cgapianoTest.titleAt !== null);
}

const PHONE = {isMobile: true, hasTouch: true, deviceScaleFactor: 3};
const SIZES = [
  // Where a whole number of pixels a pixel fits, the picture takes it: 3 x 320 across, 3 x 240 high.
  {width: 1280, height: 800, picture: 960},
  {width: 1366, height: 768, picture: 960},
  {width: 1920, height: 1080, picture: 1280},
  // A phone keeps the largest picture: the whole width upright, the whole height on its side.
  {width: 390, height: 844, picture: 390, phone: true},
  {width: 844, height: 390, picture: 520, phone: true},
];

test('the page fits without scrolling at each size, notices included, the picture whole pixels where it fits', async () => {
  for (const size of SIZES) {
    const name = `${size.width}x${size.height}`;
    const context = await browser.newContext({viewport: {width: size.width, height: size.height},
                                              ...(size.phone ? PHONE : {})});
    const page = await context.newPage();
    await page.goto(site.url);
    await start(page, size.phone);
    // All the lines that can come under the controls: a tune kept, and a file refused.
    await Promise.all([page.waitForEvent('load'), page.setInputFiles('#files', {
      name: 'WALTZ.SND', mimeType: 'application/octet-stream', buffer: Buffer.from([0xb8, 0x01, 4, 0xff, 0xff])})]);
    await start(page, size.phone);
    await page.setInputFiles('#files', [
      {name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('C4/4\n')},
      {name: 'song.mid', mimeType: 'audio/midi', buffer: Buffer.from('MThd')}]);
    await page.waitForFunction(() => !document.getElementById('notice').hidden);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const m = await page.evaluate(() => {
      const e = document.scrollingElement;
      const box = (el) => el.getBoundingClientRect().toJSON();
      const shown = [...document.querySelectorAll('.side *')].filter((el) => el.getClientRects().length > 0);
      return {scrollWidth: e.scrollWidth, scrollHeight: e.scrollHeight, innerWidth, innerHeight,
              dpr: devicePixelRatio, canvas: box(document.getElementById('canvas')),
              side: box(document.querySelector('.side')), reach: Math.max(...shown.map((el) => box(el).bottom)),
              right: Math.max(...shown.map((el) => box(el).right)), tunes: document.getElementById('tunes').textContent,
              notice: document.getElementById('notice').textContent};
    });
    assert.match(m.tunes, /WALTZ\.SND/, name);
    assert.equal(m.notice.split('\n').length, 2, name);
    assert.ok(m.scrollWidth <= m.innerWidth && m.scrollHeight <= m.innerHeight,
              `${name}: the page is ${m.scrollWidth}x${m.scrollHeight}`);
    assert.ok(m.reach <= m.innerHeight + 0.5 && m.right <= m.innerWidth + 0.5,
              `${name}: the controls reach ${m.right}, ${m.reach}`);
    assert.ok(Math.abs(m.canvas.width - size.picture) < 0.5 && Math.abs(m.canvas.height - size.picture * 3 / 4) < 0.5,
              `${name}: picture ${m.canvas.width}x${m.canvas.height}, want ${size.picture} wide`);
    // Each column of pixels whole device pixels, from a whole device pixel.
    const scale = m.canvas.width * m.dpr / 320;
    if (!size.phone) assert.equal(scale, Math.round(scale), `${name}: ${scale} device pixels a pixel`);
    assert.equal(m.canvas.x * m.dpr, Math.round(m.canvas.x * m.dpr), `${name}: picture at ${m.canvas.x}`);
    // The controls beside the picture on a window wider than tall, below it otherwise.
    if (size.width > size.height)
      assert.ok(m.side.left >= m.canvas.right - 0.5, `${name}: the controls overlap the picture`);
    else
      assert.ok(m.side.top >= m.canvas.bottom - 0.5, `${name}: the controls overlap the picture`);
    await violations(page, `${name} with its notices`);
    await context.close();
  }
});

// Where the focus is drawn, if it is: the outline's outer box, or null.
const ring = (page) => page.evaluate(() => {
  const e = document.activeElement;
  if (!e.matches(':focus-visible')) return null;
  const s = getComputedStyle(e);
  if (s.outlineStyle === 'none') return null;
  const r = e.getBoundingClientRect(), out = parseFloat(s.outlineWidth) + parseFloat(s.outlineOffset);
  return {id: e.id, left: r.left - out, top: r.top - out, right: r.right + out, bottom: r.bottom + out,
          width: innerWidth, height: innerHeight};
});

test('the focus ring shows for the keyboard only, whole on a phone; the phone asks for a tap', async () => {
  for (const phone of [false, true]) {
    const name = phone ? 'phone' : 'desktop';
    const context = await browser.newContext({viewport: phone ? {width: 390, height: 844} : {width: 1280, height: 800},
                                              ...(phone ? PHONE : {})});
    const page = await context.newPage();
    await page.goto(site.url);
    await page.waitForFunction(() => window.cgapianoTest && cgapianoTest.readyAt !== null);
    assert.equal((await page.locator('#start-text').textContent()).trim(),
                 `${phone ? 'Tap' : 'Click'} or press a key to start, with sound`, name);
    await start(page, phone);
    assert.equal(await focused(page), 'screen', name);
    assert.equal(await ring(page), null, `${name}: no ring after a ${phone ? 'tap' : 'click'}`);
    // A key on the piano plays; it draws no ring either, as the focus has not moved.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    const r = await ring(page);
    assert.ok(r && r.id === 'screen', `${name}: the keyboard's focus shows (${JSON.stringify(r)})`);
    assert.ok(r.left >= 0 && r.top >= 0 && r.right <= r.width && r.bottom <= r.height,
              `${name}: the ring is cut by the window: ${JSON.stringify(r)}`);
    // Back to the picture by the pointer: the ring goes.
    const box = await page.locator('#canvas').boundingBox();
    const spot = [box.x + box.width / 2, box.y + box.height * 0.05];
    if (phone) await page.touchscreen.tap(...spot);
    else await page.mouse.click(...spot);
    assert.equal(await ring(page), null, `${name}: no ring after the pointer again`);
    await context.close();
  }
});

test('Tab in full screen stays on what can be seen, and typed notes go on playing', async () => {
  const context = await browser.newContext({viewport: {width: 1280, height: 800}});
  const page = await context.newPage();
  await page.goto(site.url);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => cgapianoTest.titleAt !== null);
  await page.keyboard.press('Alt+S');
  await screenIs(page, SCREEN.PIANO);
  await page.locator('#fullscreen').focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.fullscreenElement === document.getElementById('screen'));
  await page.waitForFunction(() => document.activeElement.id === 'screen');
  for (const key of ['Tab', 'Shift+Tab', 'Tab']) {
    await page.keyboard.press(key);
    assert.equal(await focused(page), 'screen', `after ${key}`);
  }
  const n = await page.evaluate(() => cgapianoTest.toneLog.length);
  await page.keyboard.type('q');
  await page.waitForFunction((from) => cgapianoTest.toneLog.slice(from).some((e) => e.divisor === 10160), n);
  // The page's shortcuts work in full screen too: the menu opens.
  await page.keyboard.press('Alt+T');
  await screenIs(page, SCREEN.MENU);
  await context.close();
});
