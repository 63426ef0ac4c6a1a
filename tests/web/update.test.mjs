// A new version of the page on a plain static server: files a few days old, served with their
// Last-Modified and no Cache-Control, then three of them changed. The next load must show the new
// index.html, piano.css and piano.js together, never a mix, and offline the page must still start.
//   CGAPIANO_WEB_SITE  the built page (host/web/build.sh)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, test} from 'node:test';

import {chromium} from 'playwright-core';

import {chromiumPath, serve} from './browser.mjs';
import {chromiumArgs} from './session.mjs';

const SITE = process.env.CGAPIANO_WEB_SITE;
const ARTIFACTS = process.env.CGAPIANO_WEB_ARTIFACTS || fs.mkdtempSync(path.join(os.tmpdir(), 'cgapiano-web-'));
const DAY_MS = 24 * 3600 * 1000;

let browser, site;

after(async () => {
  await browser?.close();
  await site?.stop();
});

// The three files of the built page, marked with `version` as a new build differs from an old.
function mark(root, version) {
  const built = (file) => fs.readFileSync(path.join(SITE, file), 'utf8');
  fs.writeFileSync(path.join(root, 'index.html'), built('index.html').replace(
      '<title>', `<meta name="cgapiano-version" content="${version}">\n<title>`));
  fs.writeFileSync(path.join(root, 'piano.css'), `${built('piano.css')}\n:root { --cgapiano-version: "${version}"; }\n`);
  fs.writeFileSync(path.join(root, 'piano.js'), `${built('piano.js')}\nwindow.cgapianoVersion = '${version}';\n`);
}

function age(root, ms) {
  const then = new Date(Date.now() - ms);
  for (const f of fs.readdirSync(root, {recursive: true})) fs.utimesSync(path.join(root, f), then, then);
}

// The version each of the three files on show carries.
const versions = (page) => page.evaluate(() => ({
  html: document.querySelector('meta[name=cgapiano-version]')?.content,
  css: getComputedStyle(document.documentElement).getPropertyValue('--cgapiano-version').trim().replaceAll('"', ''),
  js: window.cgapianoVersion,
}));

async function loaded(page, how) {
  await how();
  await page.waitForFunction(() => window.cgapianoTest && cgapianoTest.readyAt !== null);
}

test('an update shows whole on the next load, and the page still starts offline after it', async () => {
  assert.ok(SITE && fs.existsSync(path.join(SITE, 'index.html')), 'CGAPIANO_WEB_SITE names the built page');
  const root = fs.mkdtempSync(path.join(ARTIFACTS, 'aged-site-'));
  fs.cpSync(SITE, root, {recursive: true});
  mark(root, '1');
  age(root, 2 * DAY_MS);
  site = await serve(root, {lastModified: true});
  const profile = fs.mkdtempSync(path.join(ARTIFACTS, 'profile-'));
  browser = await chromium.launchPersistentContext(profile, {executablePath: chromiumPath(), args: chromiumArgs(),
                                                             viewport: {width: 1280, height: 800}});
  const page = browser.pages()[0] || await browser.newPage();
  await loaded(page, () => page.goto(site.url));
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, {timeout: 10000});
  await loaded(page, () => page.reload());
  assert.deepEqual(await versions(page), {html: '1', css: '1', js: '1'});

  // A new build: the three files change, the server starts again at the same address.
  mark(root, '2');
  const port = site.port;
  await site.stop();
  site = await serve(root, {port, lastModified: true});
  await loaded(page, () => page.reload());
  assert.deepEqual(await versions(page), {html: '2', css: '2', js: '2'}, 'the first load after the update');
  await loaded(page, () => page.reload());
  assert.deepEqual(await versions(page), {html: '2', css: '2', js: '2'}, 'the second load');

  // Without the server the stored copy answers, of the new version, and the piano starts.
  await site.stop();
  site = null;
  await loaded(page, () => page.reload());
  assert.deepEqual(await versions(page), {html: '2', css: '2', js: '2'}, 'offline');
  if (await page.locator('#start').isVisible()) await page.locator('#start').click();
  await page.waitForFunction(() => cgapianoTest.titleAt !== null, null, {timeout: 10000});
});
