'use strict';

// The page around the piano: canvas, mouse, keyboard, speaker and tune files for the program in
// cgapiano.js, which reaches all of them through Module.piano.
(function () {
  const UNITS_X = 640;          // the mouse driver's horizontal range
  const ROWS = 200;
  const STORE_KEY = 'cgapiano.tunes';
  const TUNE_MOST_BYTES = 256 * 1024;
  const HOME = '/piano';        // the machine's current directory

  const screen = document.getElementById('screen');
  const canvas = document.getElementById('canvas');
  const painter = canvas.getContext('2d', {alpha: false});
  const consoleText = document.getElementById('console');
  const speaker = new SpeakerAudio();

  // What the page's tests read back.
  const test = {
    toneLog: speaker.log,
    speaker,
    mode: 3,
    width: 320,
    frames: 0,
    titleAt: null,     // performance.now() when the first graphics picture was shown
    ended: null,       // the program's exit status once it has ended
    events: [],        // input handed to the program: {type, at, x, y, buttons} or {type, key}
    onShow: null,      // called with each picture shown: (grey, width, height)
  };
  window.cgapianoTest = test;

  let running = false;
  let wake = null;               // ends the program's current wait
  let frameWanted = false;
  let image = null;
  let buttons = 0;               // as last handed to the program
  let lastX = -1, lastY = -1;    // the position last handed to the program

  const yieldChannel = new MessageChannel();
  yieldChannel.port1.onmessage = () => {
    if (wake) wake();
  };

  function wakeUp() {
    if (wake) wake();
  }

  // --- What the program asks of the page.

  const piano = {
    clockStart(ms) {
      speaker.clockBase = ms;
    },
    speaker(atMs, divisor) {
      speaker.change(atMs, divisor);
    },
    console(bytes) {
      consoleText.hidden = false;
      consoleText.textContent += String.fromCharCode(...bytes);
    },
    videoMode(mode) {
      test.mode = mode;
    },
    wantFrame() {
      if (frameWanted) return;
      frameWanted = true;
      requestAnimationFrame(() => {
        frameWanted = false;
        Module._web_present();
      });
    },
    show(grey, width, height, mode) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        image = null;
      }
      if (!image) image = painter.createImageData(width, height);
      const pixels = new Uint32Array(image.data.buffer);
      for (let i = 0; i < pixels.length; ++i) pixels[i] = 0xff000000 | grey[i] * 0x010101;
      painter.putImageData(image, 0, 0);
      test.frames++;
      test.mode = mode;
      test.width = width;
      if (test.titleAt === null && mode !== 3) test.titleAt = performance.now();
      if (test.onShow) test.onShow(grey, width, height);
    },
    // Until `ms` have passed or input comes, whichever is first.
    wait(ms) {
      return new Promise((resolve) => {
        let timer = 0;
        const done = () => {
          if (wake !== done) return;
          wake = null;
          clearTimeout(timer);
          resolve();
        };
        wake = done;
        if (ms > 0)
          timer = setTimeout(done, Math.ceil(ms));
        else
          yieldChannel.port2.postMessage(0);
      });
    },
    ended(status) {
      running = false;
      test.ended = status;
      document.getElementById('ended').hidden = false;
    },
  };

  // --- Mouse: the position in driver units and the buttons, in the order they happened.

  function mouse(ev) {
    if (!running) return;
    const r = canvas.getBoundingClientRect();
    const x = Math.min(UNITS_X - 1, Math.max(0, Math.floor((ev.clientX - r.left) / r.width * UNITS_X)));
    const y = Math.min(ROWS - 1, Math.max(0, Math.floor((ev.clientY - r.top) / r.height * ROWS)));
    // A button alone does not move the mouse, even after the program has moved its pointer.
    if (x !== lastX || y !== lastY) Module._web_mouse_position(x, y);
    lastX = x;
    lastY = y;
    // The page's button bits are the driver's: 1 left, 2 right, 4 middle.
    const now = ev.buttons & 7;
    for (const bit of [1, 2, 4]) {
      if ((now & bit) !== (buttons & bit)) Module._web_mouse_button(bit, now & bit ? 1 : 0);
    }
    if (now !== buttons) test.events.push({type: ev.type, at: ev.timeStamp, x, y, buttons: now});
    buttons = now;
    wakeUp();
  }

  function releaseButtons() {
    if (!running) return;
    buttons = 0;
    Module._web_release_buttons();
    wakeUp();
  }

  canvas.addEventListener('pointerdown', (ev) => {
    speaker.unlock();
    screen.focus({preventScroll: true});
    try {
      canvas.setPointerCapture(ev.pointerId);
    } catch (e) {
      // A pointer the browser does not know (a synthetic one) simply goes uncaptured.
    }
    mouse(ev);
    ev.preventDefault();
  });
  canvas.addEventListener('pointermove', mouse);
  canvas.addEventListener('pointerup', mouse);
  canvas.addEventListener('pointercancel', releaseButtons);
  canvas.addEventListener('contextmenu', (ev) => ev.preventDefault());
  window.addEventListener('blur', releaseButtons);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) releaseButtons();
  });

  // --- Keyboard: typed characters as they are, other keys as the PC's codes.

  const EXTENDED = {
    Escape: [27, 0x01], Enter: [13, 0x1c], Backspace: [8, 0x0e], Tab: [9, 0x0f],
    ArrowUp: [0, 0x48], ArrowDown: [0, 0x50], ArrowLeft: [0, 0x4b], ArrowRight: [0, 0x4d],
    Home: [0, 0x47], End: [0, 0x4f], PageUp: [0, 0x49], PageDown: [0, 0x51],
    Insert: [0, 0x52], Delete: [0, 0x53],
  };
  for (let n = 1; n <= 10; ++n) EXTENDED['F' + n] = [0, 0x3a + n];

  function keystroke(ev) {
    if (ev.isComposing || ev.metaKey) return null;
    if (ev.ctrlKey) {
      // Ctrl+C and Ctrl+Break end a DOS program.
      if (ev.key === 'c' || ev.key === 'C' || ev.key === 'Cancel') return [3, 0];
      return null;
    }
    if (ev.altKey) return null;
    if (ev.key.length === 1) {
      const code = ev.key.charCodeAt(0);
      return code >= 32 && code < 127 ? [code, 0] : null;
    }
    return EXTENDED[ev.key] || null;
  }

  screen.addEventListener('keydown', (ev) => {
    const key = keystroke(ev);
    if (!key) return;
    ev.preventDefault();
    speaker.unlock();
    if (!running) return;
    Module._web_key(key[0], key[1]);
    test.events.push({type: 'key', at: ev.timeStamp, key: ev.key});
    wakeUp();
  });

  // --- Tune files: kept for this tab, put in the machine's directory before the piano starts.

  function storedTunes() {
    try {
      const tunes = JSON.parse(sessionStorage.getItem(STORE_KEY) || '[]');
      return Array.isArray(tunes) ? tunes : [];
    } catch (e) {
      return [];
    }
  }

  function toBase64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }

  function fromBase64(text) {
    const s = atob(text);
    const bytes = new Uint8Array(s.length);
    for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
    return bytes;
  }

  // A plain name in the directory: no folders, no hidden files.
  function fileName(name) {
    const base = name.replace(/^.*[\\/]/, '');
    return base && !base.startsWith('.') ? base : null;
  }

  async function addTunes(files) {
    const tunes = storedTunes();
    let added = 0;
    for (const file of files) {
      const name = fileName(file.name);
      if (!name || file.size > TUNE_MOST_BYTES) continue;
      const data = toBase64(new Uint8Array(await file.arrayBuffer()));
      const old = tunes.findIndex((t) => t.name === name);
      if (old >= 0) tunes.splice(old, 1);
      tunes.push({name, data});
      ++added;
    }
    if (!added) return;
    try {
      sessionStorage.setItem(STORE_KEY, JSON.stringify(tunes));
    } catch (e) {
      consoleText.hidden = false;
      consoleText.textContent += 'These tunes are too large to keep in this tab.\n';
      return;
    }
    // The piano builds its tune list as it starts.
    location.reload();
  }

  function showTunes() {
    const names = storedTunes().map((t) => t.name);
    document.getElementById('tunes').textContent = names.length ? 'Added: ' + names.join(', ') : '';
    document.getElementById('forget').hidden = !names.length;
  }

  document.getElementById('files').addEventListener('change', (ev) => addTunes(ev.target.files));
  document.getElementById('forget').addEventListener('click', () => {
    sessionStorage.removeItem(STORE_KEY);
    location.reload();
  });
  screen.addEventListener('dragover', (ev) => {
    ev.preventDefault();
    ev.dataTransfer.dropEffect = 'copy';
    screen.classList.add('dropping');
  });
  screen.addEventListener('dragleave', () => screen.classList.remove('dropping'));
  screen.addEventListener('drop', (ev) => {
    ev.preventDefault();
    screen.classList.remove('dropping');
    addTunes(ev.dataTransfer.files);
  });

  // --- The rest of the page.

  document.getElementById('fullscreen').addEventListener('click', () => {
    screen.requestFullscreen().then(() => screen.focus()).catch(() => {});
  });
  document.getElementById('again').addEventListener('click', () => location.reload());
  showTunes();
  screen.focus({preventScroll: true});

  window.Module = {
    piano,
    preRun: [() => {
      FS.mkdir(HOME);
      FS.chdir(HOME);
      for (const t of storedTunes()) FS.writeFile(t.name, fromBase64(t.data));
      running = true;
    }],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  };
})();
