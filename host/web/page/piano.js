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
    screen: null,      // what the screen shows, as the program last told it
  };
  window.cgapianoTest = test;

  let running = false;
  let starting = false;
  let wake = null;               // ends the program's current wait
  let frameWanted = false;
  let image = null;
  let buttons = 0;               // as last handed to the program
  let lastX = -1, lastY = -1;    // the position last handed to the program
  let runtimeReady, runtimeIsReady = false;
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
    // What the screen shows: one of SCREEN, the menu's page, the area under the pointer there
    // and `text`, the tune's name or the menu's names one a line.
    screen(kind, page, area, text) {
      const names = kind === SCREEN.MENU ? text.split('\n').slice(0, MENU_CELLS) : [];
      screenChanged({kind, page, area, names, tune: kind === SCREEN.TUNE ? text : ''});
    },
    ended(status) {
      running = false;
      test.ended = status;
      document.getElementById('ended').hidden = false;
      screenChanged({kind: SCREEN.ENDED, page: 0, area: -1, names: [], tune: ''});
      document.getElementById('again').focus();
    },
  };

  // --- Starting: the first gesture turns sound on, then the piano starts, so its start-up tune
  // is heard from the first note. A visitor who started it before in this tab is not asked again
  // where the browser lets sound start at once.

  // `byKey`: started from the keyboard, which shows where the focus went; a click or a tap does not.
  async function start(byKey = false) {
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
    // A tune that came in the link goes into the piano's folder before the piano lists it.
    await Recording.installLinked((name, bytes) => FS.writeFile(name, bytes));
    running = true;
    showControls();
    screen.focus({preventScroll: true, focusVisible: byKey});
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
    document.getElementById('start-text').textContent =
        `${matchMedia('(pointer: coarse)').matches ? 'Tap' : 'Click'} or press a key to start, with sound`;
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
    start(true);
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
    // The ring shows the keyboard's focus: a press on the picture takes it away.
    if (screen.matches(':focus-visible')) screen.blur();
    screen.focus({preventScroll: true, focusVisible: false});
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

  // --- What the screen shows, in words, and the page's controls for the piano: each a click at
  // its place, as a hand on the mouse would make it, so the piano does what it always does.

  // The screens as the program numbers them (host/web/screen_watch.h), and the end, which the
  // page knows by itself.
  const SCREEN = {STARTING: 0, TITLE: 1, PIANO: 2, MENU: 3, TUNE: 4, FAREWELL: 5, TEXT: 6, ENDED: 7};
  // Where the controls click (host/web/page_controls.h).
  const PLACE = {TUNES: 0, QUIT: 1, ASIDE: 2, MORE: 3, LESS: 4, HERE: 5, CELL0: 100};
  const MENU_CELLS = 20, MENU_MORE = 20, MENU_LESS = 21;
  // A click that should change the screen holds the controls back until it has, or this long.
  const CLICK_SETTLES_MS = 1500;

  const said = document.getElementById('said');
  const playName = document.getElementById('play-name');
  let now = {kind: SCREEN.STARTING, page: 0, area: -1, names: [], tune: ''};
  let chosenCell = 0;            // the menu's cell that Play plays
  let settling = 0;              // timer while a control's click has yet to change the screen

  const PIANO_LABEL = 'The piano\'s screen: a keyboard of white and raised keys, three owls above it, ' +
                      'a mouse with the tune menu below';

  function canvasLabel(s) {
    switch (s.kind) {
      case SCREEN.TITLE: return 'The title picture';
      case SCREEN.PIANO: return PIANO_LABEL;
      case SCREEN.MENU: return `The tune menu, page ${s.page}: ${s.names.join(', ')}; More and Less below them`;
      case SCREEN.TUNE: return `The piano playing ${s.tune}`;
      case SCREEN.FAREWELL: return 'The farewell picture';
      case SCREEN.TEXT: return 'The piano\'s screen, back to text as it ends';
      case SCREEN.ENDED: return 'The piano has finished';
      default: return 'The piano\'s screen, starting';
    }
  }

  // Said once as each screen comes.
  function announcement(s) {
    switch (s.kind) {
      case SCREEN.TITLE: return 'The title, while the start-up tune plays. Stop the tune (Alt+S) goes to the piano.';
      case SCREEN.PIANO: return 'The piano. Play its keys with the mouse, by touch or on the two rows of letters ' +
                                'and digits. Tune menu: Alt+T. Quit: Alt+Q.';
      case SCREEN.MENU: return `Tune menu, page ${s.page}: ${s.names.join(', ')}. The arrow keys choose a tune ` +
                               'and Enter plays it. More: Alt+M. Less: Alt+L.';
      case SCREEN.TUNE: return `Playing ${s.tune}. Esc or Alt+S stops it.`;
      case SCREEN.FAREWELL: return 'The farewell picture, while the closing tune plays.';
      case SCREEN.ENDED: return 'The piano has finished.';
      default: return null;
    }
  }

  function areaName(area) {
    if (area === MENU_MORE) return 'More';
    if (area === MENU_LESS) return 'Less';
    return now.names[area] || '';
  }

  const CONTROLS = {
    'tune-menu': {on: [SCREEN.PIANO], place: () => PLACE.TUNES},
    stop: {on: [SCREEN.TITLE, SCREEN.TUNE, SCREEN.FAREWELL], place: () => PLACE.ASIDE},
    quit: {on: [SCREEN.PIANO], place: () => PLACE.QUIT},
    play: {on: [SCREEN.MENU], place: () => PLACE.CELL0 + chosenCell},
    more: {on: [SCREEN.MENU], place: () => PLACE.MORE},
    less: {on: [SCREEN.MENU], place: () => PLACE.LESS},
  };
  // Each control's shortcut, as its button says: Alt and a letter, which the piano never gets.
  const SHORTCUTS = new Map();
  for (const id of Object.keys(CONTROLS)) {
    const button = document.getElementById(id);
    CONTROLS[id].button = button;
    const shortcut = /^Alt\+([A-Z])$/.exec(button.getAttribute('aria-keyshortcuts') || '');
    if (shortcut) SHORTCUTS.set(shortcut[1].toLowerCase(), id);
    button.addEventListener('click', (ev) => {
      // The piano's keys are the next a user wants after its controls: it takes the focus, with
      // its ring where the button was pressed from the keyboard (a click from a key has no count).
      if (activate(id)) screen.focus({preventScroll: true, focusVisible: ev.detail === 0});
    });
  }

  const acts = (c) => running && !settling && c.on.includes(now.kind);

  function showControls() {
    for (const c of Object.values(CONTROLS)) c.button.setAttribute('aria-disabled', String(!acts(c)));
    playName.textContent = now.kind === SCREEN.MENU ? now.names[chosenCell] || 'a tune' : 'a tune';
  }

  function settled() {
    clearTimeout(settling);
    settling = 0;
    showControls();
  }

  // Into the machine: the pointer now stands where the program was told, not where the page's
  // own pointer was last seen.
  function clicked() {
    lastX = lastY = -1;
    clearTimeout(settling);
    settling = setTimeout(settled, CLICK_SETTLES_MS);
    showControls();
    wakeUp();
  }

  function activate(id) {
    const c = CONTROLS[id];
    if (!acts(c) || !Module._web_click(c.place())) return false;
    test.events.push({type: 'control', at: performance.now(), id});
    clicked();
    return true;
  }

  function screenChanged(s) {
    const before = now;
    now = s;
    test.screen = {...s, names: [...s.names]};
    const changed = s.kind !== before.kind || s.page !== before.page || s.tune !== before.tune;
    if (s.kind === SCREEN.MENU) {
      if (changed) chosenCell = 0;
      if (s.area >= 0 && s.area < MENU_CELLS) chosenCell = s.area;
    }
    if (changed) {
      canvas.setAttribute('aria-label', canvasLabel(s));
      const words = announcement(s);
      if (words) said.textContent = words;
      if (settling) settled();
    }
    showControls();
  }

  // In the menu the cursor keys move the page's choice, shown as the pointer over it, and Enter
  // on the piano clicks where it is; Esc, like every other key, is the piano's.
  const STEPS = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};

  function menuKey(ev) {
    if (now.kind !== SCREEN.MENU || ev.target instanceof HTMLInputElement) return false;
    const step = STEPS[ev.key];
    if (!step && !(ev.key === 'Enter' && ev.target === screen)) return false;
    if (settling || ev.repeat && !step) return true;
    if (step) {
      const area = Module._web_menu_step(step[0], step[1]);
      lastX = lastY = -1;
      wakeUp();
      if (area < 0) return true;
      if (area < MENU_CELLS) chosenCell = area;
      said.textContent = areaName(area);
      test.events.push({type: 'choice', at: performance.now(), area});
      showControls();
    } else if (Module._web_click(PLACE.HERE)) {
      test.events.push({type: 'control', at: performance.now(), id: 'here'});
      clicked();
    }
    return true;
  }

  function shortcutFor(ev) {
    if (!ev.altKey || ev.ctrlKey || ev.metaKey || ev.shiftKey) return null;
    // A letter as typed where the layout gives one with Alt; else the key where it lies.
    const letter = /^[a-z]$/i.test(ev.key) ? ev.key.toLowerCase() :
                   /^Key[A-Z]$/.test(ev.code) ? ev.code.slice(3).toLowerCase() : null;
    return letter && SHORTCUTS.get(letter) || null;
  }

  // In full screen only what is inside it can be seen: Tab goes round that, or stays put.
  function tabInFullScreen(ev) {
    const shown = document.fullscreenElement;
    const focusable = [shown, ...shown.querySelectorAll('button, [tabindex]')]
                          .filter((e) => e.tabIndex >= 0 && e.getClientRects().length > 0);
    ev.preventDefault();
    if (!focusable.length) return;
    const at = focusable.indexOf(document.activeElement);
    const next = at < 0 ? 0 : (at + (ev.shiftKey ? focusable.length - 1 : 1)) % focusable.length;
    focusable[next].focus();
  }

  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Tab' && document.fullscreenElement) {
      tabInFullScreen(ev);
      return;
    }
    if (!running || ev.isComposing) return;
    const id = shortcutFor(ev);
    if (id) {
      ev.preventDefault();
      ev.stopPropagation();
      if (!ev.repeat) activate(id);
      return;
    }
    if (ev.altKey || ev.ctrlKey || ev.metaKey || ev.shiftKey) return;
    if (menuKey(ev)) {
      ev.preventDefault();
      ev.stopPropagation();
    }
  }, true);

  // --- The picture's size: the largest 4:3 that fits beside or above the controls, made a
  // whole number of device pixels to each pixel of the screen where that keeps at least nine
  // tenths of its width (on a phone that would often lose a fifth: there the largest stays).

  const WHOLE_SCALE_KEEPS = 0.9;
  const main = document.getElementById('main');
  const side = document.querySelector('.side');

  function fit() {
    if (document.fullscreenElement) return;
    const style = getComputedStyle(main);
    const across = style.flexDirection === 'row';
    const width = document.documentElement.clientWidth - parseFloat(style.paddingLeft) -
                  parseFloat(style.paddingRight);
    const height = window.innerHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    const room = across ?
        {w: width - parseFloat(style.columnGap) - parseFloat(getComputedStyle(side).minWidth), h: height} :
        {w: width, h: height - parseFloat(style.rowGap) - side.getBoundingClientRect().height};
    const dpr = window.devicePixelRatio || 1;
    const largest = Math.max(0, Math.min(room.w, room.h * 4 / 3));
    const whole = Math.floor(largest * dpr / 320) * 320 / dpr;
    const w = whole >= largest * WHOLE_SCALE_KEEPS ? whole : Math.floor(largest * dpr) / dpr;
    screen.style.setProperty('--picture-width', `${w}px`);
  }

  let fitting = 0;
  function fitSoon() {
    if (!fitting) fitting = requestAnimationFrame(() => {
      fitting = 0;
      fit();
    });
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  // Lines that come and go under the controls change the room the picture has below them.
  new ResizeObserver(fitSoon).observe(side);
  fit();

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
  Recording.attach({
    say,
    tell: (line) => say([...(notice.hidden ? [] : notice.textContent.split('\n')), line]),
    addTunes,
    started: () => runtimeIsReady,
  });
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
    onRuntimeInitialized: () => {
      runtimeIsReady = true;
      runtimeReady();
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  };
  offerStart();
})();
