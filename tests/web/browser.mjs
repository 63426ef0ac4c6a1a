// The page's server and the browser that plays it.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.png': 'image/png', '.webmanifest': 'application/manifest+json',
};

// Serves `root` on a free port of 127.0.0.1 (or `port`): {server, port, url, stop()}; stop() also
// ends open connections, so the page sees the server gone. With `lastModified` it answers as a
// plain static server does: each file's Last-Modified, 304 to a request whose If-Modified-Since
// is not older, and no Cache-Control, which leaves the browser to guess how long a file is fresh.
export function serve(root, {port = 0, lastModified = false} = {}) {
  return new Promise((resolve, reject) => {
    const s = http.createServer((req, res) => {
      const url = new URL(req.url, 'http://localhost');
      const file = path.join(root, url.pathname === '/' ? 'index.html' : path.normalize(url.pathname));
      if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
        res.writeHead(404).end();
        return;
      }
      const headers = {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream'};
      if (lastModified) {
        const modified = Math.floor(fs.statSync(file).mtimeMs / 1000) * 1000;
        headers['Last-Modified'] = new Date(modified).toUTCString();
        const since = Date.parse(req.headers['if-modified-since'] || '');
        if (since >= modified) {
          res.writeHead(304, headers).end();
          return;
        }
      }
      res.writeHead(200, headers);
      fs.createReadStream(file).pipe(res);
    });
    s.on('error', reject);
    s.listen(port, '127.0.0.1', () => resolve({
      server: s,
      port: s.address().port,
      url: `http://127.0.0.1:${s.address().port}/`,
      stop: () => new Promise((done) => {
        s.close(() => done());
        s.closeAllConnections();
      }),
    }));
  });
}

export function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], {encoding: 'utf8'}).trim();
    } catch (e) {
      // try the next name
    }
  }
  throw new Error('no Chromium on PATH');
}
