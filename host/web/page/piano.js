'use strict';

// The page around the piano: canvas, mouse and touch, keyboard, speaker and tune files for the
// program in cgapiano.js, which reaches all of them through Module.piano.
(function () {
  const UNITS_X = 640;          // the mouse driver's horizontal range
  const ROWS = 200;
  const HOME = '/piano';        // the machine's current directory
  const STARTED_KEY = 'cgapiano.started';

  const screen = document.getElementById('screen');
  const canvas = document.getElementById('canvas');
  const startOverlay = document.getElementById('start');
  const notice = document.getElementById('notice');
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
    readyAt: null,     // performance.now() when the page could be started
    startedAt: null,   // performance.now() of the gesture that started it
    titleAt: null,     // performance.now() when the first graphics picture was shown
    ended: null,       // the program's exit status once it has ended
    events: [],        // input handed to the program: {type, at, x, y, buttons} or {type, key}
    onShow: null,      // called with each picture shown: (grey, width, height)
  };
  window.cgapianoTest = test;

  let running = false;
  let starting = false;
  let wake = null;               // ends the program's current wait
  let frameWanted = false;
  let image = null;
  let buttons = 0;               // as last handed to the program
  let lastX = -1, lastY = -1;    // the position last handed to the program
  let runtimeReady;
  const runtime = new Promise((resolve) => {
    runtimeReady = resolve;
  });

  const yieldChannel = new MessageChannel();
  yieldChannel.port1.onmessage = () => {
    if (wake) wake();
  };

  function wakeUp() {
    if (wake) wake();
  }

  function say(lines) {
    notice.textContent = lines.join('\n');
    notice.hidden = !lines.length;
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
      document.getElementById('again').focus();
    },
  };

  // --- Starting: the first gesture turns sound on, then the piano starts, so its start-up tune
  // is heard from the first note. A visitor who started it before in this tab is not asked again
  // where the browser lets sound start at once.

  async function start() {
    if (starting) return;
    starting = true;
    startOverlay.hidden = true;
    test.startedAt = performance.now();
    await speaker.unlock();
    try {
      sessionStorage.setItem(STARTED_KEY, '1');
    } catch (e) {
      // Storage full or refused: the next visit simply asks again.
    }
    await runtime;
    running = true;
    screen.focus({preventScroll: true});
    // MIDI notes reach the program as presses, like the mouse's (midi.js); asked for here, after
    // the visitor's gesture, where the browser may ask them to allow it.
    window.cgapianoMidi?.start((d) => {
      if (!running) return;
      Module._web_midi_message(d[0], d[1], d[2]);
      wakeUp();
    });
    Module.callMain([]);
  }

  function offerStart() {
    test.readyAt = performance.now();
    if (sessionStorage.getItem(STARTED_KEY)) {
      speaker.unlock();
      if (speaker.running()) {
        start();
        return;
      }
    }
    startOverlay.hidden = false;
  }

  // Keys that move focus or belong to the browser do not start the piano.
  const NOT_A_START = new Set(['Tab', 'Escape', 'Shift', 'Control', 'Alt', 'Meta', 'CapsLock']);

  startOverlay.addEventListener('pointerdown', (ev) => {
    ev.preventDefault();
    ev.stopPropagation();
    start();
  });
  document.addEventListener('keydown', (ev) => {
    if (starting || startOverlay.hidden || NOT_A_START.has(ev.key) || ev.ctrlKey || ev.metaKey ||
        ev.altKey)
      return;
    const target = ev.target;
    // A control keeps its own keys (Enter on a button presses it).
    if (target !== screen && target !== document.body && target !== document.documentElement)
      return;
    ev.preventDefault();
    start();
  }, true);

  // --- Mouse and touch: the position in driver units and the buttons, in the order they happened.

  // The one way input from the page's pointer, or any other source, reaches the mouse: pixel x
  // 0..319 and row y 0..199 of the screen (fractions allowed), and the driver's button bits
  // (1 left, 2 right, 4 middle) held down now.
  function setMouse(px, py, now, type = 'set', at = performance.now()) {
    if (!running) return;
    const x = Math.min(UNITS_X - 1, Math.max(0, Math.floor(px * UNITS_X / 320)));
    const y = Math.min(ROWS - 1, Math.max(0, Math.floor(py)));
    // A button alone does not move the mouse, even after the program has moved its pointer.
    if (x !== lastX || y !== lastY) Module._web_mouse_position(x, y);
    lastX = x;
    lastY = y;
    now &= 7;
    for (const bit of [1, 2, 4]) {
      if ((now & bit) !== (buttons & bit)) Module._web_mouse_button(bit, now & bit ? 1 : 0);
    }
    if (now !== buttons) test.events.push({type, at, x, y, buttons: now});
    buttons = now;
    wakeUp();
  }

  let activePointer = null;      // the pointer whose buttons are down; any other is ignored

  function fromPointer(ev) {
    const r = canvas.getBoundingClientRect();
    const px = (ev.clientX - r.left) / r.width * 320;
    const py = (ev.clientY - r.top) / r.height * ROWS;
    setMouse(px, py, ev.buttons, ev.type, ev.timeStamp);
  }

  function pointer(ev) {
    if (activePointer !== null && ev.pointerId !== activePointer) return;
    if (activePointer === null && ev.pointerType !== 'mouse' && ev.type !== 'pointerdown') return;
    fromPointer(ev);
    if ((ev.buttons & 7) === 0) activePointer = null;
  }

  function releaseButtons() {
    activePointer = null;
    if (!running) return;
    buttons = 0;
    Module._web_release_buttons();
    wakeUp();
  }

  canvas.addEventListener('pointerdown', (ev) => {
    ev.preventDefault();
    // A second finger while one is down is neither a move nor a press.
    if (activePointer !== null && ev.pointerId !== activePointer) return;
    activePointer = ev.pointerId;
    screen.focus({preventScroll: true});
    try {
      canvas.setPointerCapture(ev.pointerId);
    } catch (e) {
      // A pointer the browser does not know (a synthetic one) simply goes uncaptured.
    }
    fromPointer(ev);
  });
  canvas.addEventListener('pointermove', pointer);
  canvas.addEventListener('pointerup', pointer);
  canvas.addEventListener('pointercancel', (ev) => {
    if (activePointer === null || ev.pointerId === activePointer) releaseButtons();
  });
  canvas.addEventListener('contextmenu', (ev) => ev.preventDefault());
  window.addEventListener('blur', releaseButtons);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) releaseButtons();
  });

  // --- Keyboard: typed characters as they are, other keys as the PC's codes. Tab is left to the
  // page, so focus moves in and out of the piano as on any page.

  // The DOS key's name, the browser's name for it, its character and scan code.
  const KEYS = [
    ['esc', 'Escape', 27, 0x01],
    ['enter', 'Enter', 13, 0x1c],
    ['backspace', 'Backspace', 8, 0x0e],
    ['up', 'ArrowUp', 0, 0x48],
    ['down', 'ArrowDown', 0, 0x50],
    ['left', 'ArrowLeft', 0, 0x4b],
    ['right', 'ArrowRight', 0, 0x4d],
    ['home', 'Home', 0, 0x47],
    ['end', 'End', 0, 0x4f],
    ['pgup', 'PageUp', 0, 0x49],
    ['pgdn', 'PageDown', 0, 0x51],
    ['ins', 'Insert', 0, 0x52],
    ['del', 'Delete', 0, 0x53],
    ['f1', 'F1', 0, 0x3b],
    ['f2', 'F2', 0, 0x3c],
    ['f3', 'F3', 0, 0x3d],
    ['f4', 'F4', 0, 0x3e],
    ['f5', 'F5', 0, 0x3f],
    ['f6', 'F6', 0, 0x40],
    ['f7', 'F7', 0, 0x41],
    ['f8', 'F8', 0, 0x42],
    ['f9', 'F9', 0, 0x43],
    ['f10', 'F10', 0, 0x44],
  ];
  const EXTENDED = new Map(KEYS.map(([, key, ascii, scan]) => [key, [ascii, scan]]));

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
    return EXTENDED.get(ev.key) || null;
  }

  screen.addEventListener('keydown', (ev) => {
    if (!running || ev.target !== screen) return;
    const key = keystroke(ev);
    if (!key) return;
    ev.preventDefault();
    Module._web_key(key[0], key[1]);
    test.events.push({type: 'key', at: ev.timeStamp, key: ev.key});
    wakeUp();
  });

  // --- Tune files: taken only as .SND; each addition starts the piano again with them.

  async function addTunes(files) {
    const {lines, changed} = await Tunes.add(files);
    if (!changed) {
      say(lines);
      return;
    }
    Tunes.keepNotice(lines);
    // The piano builds its tune list as it starts.
    location.reload();
  }

  function showTunes() {
    const names = Tunes.stored().map((t) => t.name);
    document.getElementById('tunes').textContent = names.length ? 'Added: ' + names.join(', ') : '';
    document.getElementById('forget').hidden = !names.length;
  }

  const picker = document.getElementById('files');
  picker.addEventListener('change', () => {
    addTunes([...picker.files]);
    picker.value = '';
  });
  document.getElementById('add').addEventListener('click', () => picker.click());
  document.getElementById('forget').addEventListener('click', () => {
    Tunes.forget();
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
    addTunes([...ev.dataTransfer.files]);
  });

  // --- The rest of the page.

  document.getElementById('fullscreen').addEventListener('click', () => {
    screen.requestFullscreen().then(() => screen.focus()).catch(() => {});
  });
  document.getElementById('again').addEventListener('click', () => location.reload());
  showTunes();
  say(Tunes.takeNotice());
  if ('serviceWorker' in navigator)
    navigator.serviceWorker.register('service-worker.js').catch(() => {});

  // For other sources of input (a MIDI keyboard): the mouse at a place, with these buttons.
  window.cgapiano = {setMouse};

  window.Module = {
    piano,
    noInitialRun: true,
    preRun: [() => {
      FS.mkdir(HOME);
      FS.chdir(HOME);
      Tunes.install((name, bytes) => FS.writeFile(name, bytes));
    }],
    onRuntimeInitialized: () => runtimeReady(),
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  };
  offerStart();
})();
