'use strict';

// Tune files added to the page: which are taken, what the piano will make of them, and how they
// are kept for this tab (session storage) until the piano starts with them in its directory.
const Tunes = (() => {
  const STORE_KEY = 'cgapiano.tunes';
  const NOTICE_KEY = 'cgapiano.notice';
  const MOST_BYTES = 256 * 1024;
  const RECORD = 3;
  const TUNE_END = 0xffff;
  // A record of this frequency, or of 0, is silence for its time: a rest, not a note.
  const REST_FREQUENCY = 32767;
  // Nominal frequencies whose tone a person can hear; the speaker sounds about 0.9 of each.
  const HEARD_LOWEST = 20, HEARD_HIGHEST = 22000;

  function stored() {
    try {
      const tunes = JSON.parse(sessionStorage.getItem(STORE_KEY) || '[]');
      return Array.isArray(tunes) ? tunes.filter((t) => t && typeof t.name === 'string' &&
                                                        typeof t.data === 'string') : [];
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
    try {
      const s = atob(text);
      const bytes = new Uint8Array(s.length);
      for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
      return bytes;
    } catch (e) {
      return null;
    }
  }

  // The name as it goes into the machine's directory: no folders, no hidden files.
  function plainName(name) {
    const base = String(name).replace(/^.*[\\/]/, '');
    return base && !base.startsWith('.') ? base : null;
  }

  function plural(n, one, many) {
    return `${n} ${n === 1 ? one : many}`;
  }

  // What the piano's player will make of these bytes, read as it reads them: records until the
  // bytes run out or a frequency word is FFFFh.
  function reading(bytes) {
    let notes = 0, rests = 0, heard = 0, at = 0;
    for (; at + 1 < bytes.length; at += RECORD) {
      const word = bytes[at] | bytes[at + 1] << 8;
      if (word === TUNE_END) return {notes, rests, heard, ended: true, left: 0};
      if (at + 2 >= bytes.length) break;
      const frequency = word >= 0x8000 ? word - 0x10000 : word;
      if (frequency === 0 || frequency === REST_FREQUENCY) {
        ++rests;
        continue;
      }
      ++notes;
      if (bytes[at + 2] > 0 && frequency >= HEARD_LOWEST && frequency <= HEARD_HIGHEST) ++heard;
    }
    return {notes, rests, heard, ended: false, left: bytes.length - at};
  }

  // "5 notes", or "5 notes, 1 rest" where there are rests.
  function counted(r) {
    const notes = plural(r.notes, 'note', 'notes');
    return r.rests ? `${notes}, ${plural(r.rests, 'rest', 'rests')}` : notes;
  }

  // Why a file of this name and size is not taken, or null.
  function refusal(name, size) {
    if (!/\.snd$/i.test(name)) return `${name} is not taken: only .SND tune files are.`;
    if (size > MOST_BYTES) return `${name} is not taken: a tune file here holds at most ${MOST_BYTES / 1024} KiB.`;
    return null;
  }

  // {take, line}: whether a file is taken, and the line that says why or what it will sound like.
  function judge(name, bytes) {
    const refused = refusal(name, bytes.length);
    if (refused) return {take: false, line: refused};
    const r = reading(bytes);
    const parts = [];
    if (r.left === 2)
      parts.push('it ends in a frequency without its duration, which the piano switches on and off at once');
    else if (r.left === 1)
      parts.push('it ends in a single byte, where the piano stops');
    if (r.notes === 0)
      parts.push(r.rests ? 'it holds rests alone, so it plays as silence' : 'it holds no note, so it plays nothing');
    else if (r.heard === 0)
      parts.push(r.notes === 1 ? 'its one note cannot be heard, so it plays as silence' :
                                 `none of its ${r.notes} notes can be heard, so it plays as silence`);
    const odd = bytes.length % RECORD !== 0 && !r.ended;
    if (!odd && !parts.length) return {take: true, line: `${name} added: ${counted(r)}.`};
    const size = odd ? `${plural(bytes.length, 'byte', 'bytes')}, not a whole number of 3-byte notes` : counted(r);
    return {take: true, line: `${name} added (${size}): ${parts.join('; ') || 'the piano plays its whole notes'}.`};
  }

  // Takes what can be taken; returns the lines to show and whether the kept tunes changed.
  async function add(files) {
    const tunes = stored();
    const lines = [];
    let added = 0;
    for (const file of files) {
      const name = plainName(file.name);
      if (!name) {
        lines.push(`${file.name || 'A file without a name'} is not taken: it has no plain name.`);
        continue;
      }
      // A file that cannot be taken is not read at all.
      const refused = refusal(name, file.size);
      if (refused) {
        lines.push(refused);
        continue;
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      const verdict = judge(name, bytes);
      lines.push(verdict.line);
      if (!verdict.take) continue;
      const old = tunes.findIndex((t) => t.name === name);
      if (old >= 0) tunes.splice(old, 1);
      tunes.push({name, data: toBase64(bytes)});
      ++added;
    }
    if (!added) return {lines, changed: false};
    try {
      sessionStorage.setItem(STORE_KEY, JSON.stringify(tunes));
    } catch (e) {
      return {lines: ['These tunes are too large to keep in this tab.'], changed: false};
    }
    return {lines, changed: true};
  }

  function forget() {
    sessionStorage.removeItem(STORE_KEY);
  }

  // Lines kept across the reload that starts the piano again with new tunes.
  function keepNotice(lines) {
    try {
      sessionStorage.setItem(NOTICE_KEY, JSON.stringify(lines));
    } catch (e) {
      // Too full to keep a few lines: they are simply not shown again.
    }
  }

  function takeNotice() {
    try {
      const lines = JSON.parse(sessionStorage.getItem(NOTICE_KEY) || '[]');
      sessionStorage.removeItem(NOTICE_KEY);
      return Array.isArray(lines) ? lines.map(String) : [];
    } catch (e) {
      return [];
    }
  }

  // Writes the kept tunes into the machine's directory through `write(name, bytes)`.
  function install(write) {
    for (const t of stored()) {
      const bytes = fromBase64(t.data);
      const name = plainName(t.name);
      if (bytes && name) write(name, bytes);
    }
  }

  return {stored, add, forget, judge, keepNotice, takeNotice, install};
})();
