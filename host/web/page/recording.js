'use strict';

// What the visitor played, as the program records it: kept as an .SND file, added to the menu,
// or carried whole in a link's fragment, which the browser never sends to any server.
//
// A link's fragment is "#tune=" NAME "." METHOD DATA: NAME the tune's name in the menu (1 to 8
// of A-Z 0-9 _ -), METHOD "z" for DATA as the SND bytes compressed by raw DEFLATE or "r" for
// them as they are, and DATA those bytes in unpadded base64url. Every character is one that a
// URL carries as it is.
const Recording = (() => {
  const PREFIX = '#tune=';
  const NAME = /^[A-Z0-9_-]{1,8}$/;
  const DATA = /^[A-Za-z0-9_-]*$/;
  // The fragment a link may carry: chat programs and mail keep links of this length whole.
  const MOST_LINK_CHARACTERS = 8192;
  // A tune from a link is held to what the page takes from a tune file.
  const MOST_BYTES = 256 * 1024;
  const RECORD = 3;

  function toBase64Url(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function fromBase64Url(text) {
    if (!DATA.test(text) || text.length % 4 === 1) return null;
    try {
      const s = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
      const bytes = new Uint8Array(s.length);
      for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
      return bytes;
    } catch (e) {
      return null;
    }
  }

  const compressing = typeof CompressionStream === 'function' &&
                      typeof DecompressionStream === 'function';

  async function compress(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // The bytes, or null when they are no DEFLATE stream or grow past `most`: a small link must not
  // unpack into more than a tune file may hold.
  async function expand(bytes, most) {
    const reader = new Blob([bytes]).stream()
                       .pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    const parts = [];
    let length = 0;
    try {
      for (;;) {
        const {done, value} = await reader.read();
        if (done) break;
        length += value.length;
        if (length > most) {
          reader.cancel().catch(() => {});
          return {tooLong: true};
        }
        parts.push(value);
      }
    } catch (e) {
      return null;
    }
    const out = new Uint8Array(length);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return {bytes: out};
  }

  // The name the piano's menu shows, made from what the visitor typed: upper case, only the
  // characters a link and a DOS name both take, at most 8; null when nothing is left.
  function menuName(text) {
    const name = String(text).toUpperCase().replace(/\.SND$/, '').replace(/[^A-Z0-9_-]/g, '')
                     .slice(0, 8);
    return name || null;
  }

  // {fragment} for a tune of that name, or {error} (one line) when no link can carry it.
  async function toFragment(name, bytes) {
    if (!NAME.test(name)) return {error: `"${name}" cannot name a tune: use 1 to 8 of A-Z, 0-9, _ and -.`};
    let method = 'r', data = toBase64Url(bytes);
    if (compressing) {
      const packed = toBase64Url(await compress(bytes));
      if (packed.length < data.length) {
        method = 'z';
        data = packed;
      }
    }
    const fragment = `${PREFIX}${name}.${method}${data}`;
    if (fragment.length > MOST_LINK_CHARACTERS)
      return {error: `${name} is too long to share as a link (${fragment.length} characters, at most ${MOST_LINK_CHARACTERS}): save it as a file instead.`};
    return {fragment};
  }

  // What a page's fragment carries: null when it carries no tune, {name, bytes} for one, or
  // {error} (one line) for a link that is broken or too long.
  async function fromFragment(hash) {
    if (!hash.startsWith(PREFIX)) return null;
    const broken = (why) => ({error: `The link's tune cannot be played: ${why}. The piano starts without it.`});
    if (hash.length > MOST_LINK_CHARACTERS)
      return broken(`the link is too long (${hash.length} characters, at most ${MOST_LINK_CHARACTERS})`);
    const body = hash.slice(PREFIX.length);
    const dot = body.indexOf('.');
    const name = dot < 0 ? body : body.slice(0, dot);
    if (dot < 0 || !NAME.test(name)) return broken('its name is missing or not one the menu can show');
    const method = body.charAt(dot + 1);
    const data = fromBase64Url(body.slice(dot + 2));
    if (!data) return broken('it was cut or changed on its way');
    let bytes = data;
    if (method === 'z') {
      if (!compressing) return broken('this browser cannot unpack it');
      const expanded = await expand(data, MOST_BYTES);
      if (!expanded) return broken('it was cut or changed on its way');
      if (expanded.tooLong) return broken(`its tune is larger than ${MOST_BYTES / 1024} KiB`);
      bytes = expanded.bytes;
    } else if (method !== 'r') {
      return broken('it is of a kind this page does not know');
    }
    if (bytes.length === 0 || bytes.length % RECORD !== 0) return broken('it holds no whole tune');
    return {name, bytes};
  }

  // --- The page's controls for it.

  // The SND bytes played so far and their notes, as the program keeps them.
  function taken() {
    const at = Module._web_recording_bytes(), length = Module._web_recording_size();
    return {bytes: Module.HEAPU8.slice(at, at + length), notes: Module._web_recording_notes()};
  }

  // `say(lines)` shows lines under the controls and `tell(line)` adds one to them; `addTunes(files)`
  // adds tune files as the page's Add tunes does, starting the piano again with them; `started()`
  // tells whether the program is there to ask.
  function attach({say, tell, addTunes, started}) {
    const nameField = document.getElementById('take-name');
    const rule = document.getElementById('take-rule');
    const linkField = document.getElementById('share-link');

    // The name to use and the bytes, or null once the reason is said.
    function ready() {
      const name = menuName(nameField.value);
      rule.hidden = true;
      if (!name) {
        rule.hidden = false;
        say([`The name cannot be used: ${rule.textContent}`]);
        nameField.focus();
        return null;
      }
      nameField.value = name;
      const played = started() ? taken() : {bytes: new Uint8Array(0), notes: 0};
      if (!played.notes) {
        say(['Nothing has been played yet: play some notes on the piano first.']);
        return null;
      }
      return {name, ...played};
    }

    document.getElementById('save-take').addEventListener('click', () => {
      const t = ready();
      if (!t) return;
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([t.bytes], {type: 'application/octet-stream'}));
      a.download = `${t.name}.SND`;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 60000);
      say([`${t.name}.SND saved: ${t.notes} ${t.notes === 1 ? 'note' : 'notes'}.`]);
    });

    document.getElementById('add-take').addEventListener('click', () => {
      const t = ready();
      if (t) addTunes([new File([t.bytes], `${t.name}.SND`)]);
    });

    document.getElementById('share-take').addEventListener('click', async () => {
      const t = ready();
      if (!t) return;
      const made = await toFragment(t.name, t.bytes);
      if (made.error) {
        linkField.hidden = true;
        say([made.error]);
        return;
      }
      const url = new URL(location.href);
      url.hash = made.fragment;
      linkField.value = url.href;
      linkField.hidden = false;
      linkField.focus();
      linkField.select();
      let copied = false;
      try {
        await navigator.clipboard.writeText(url.href);
        copied = true;
      } catch (e) {
        // No clipboard here, or it was refused: the link stays selected in its field to copy.
      }
      say([`The link to ${t.name} is in the field below${copied ? ' and on the clipboard' : ''}: ` +
           'opening it plays the piano with the tune in its menu. Nothing is sent anywhere.']);
    });

    // What the page's own link carries, said as soon as it is known.
    fromLocation.then((linked) => {
      if (!linked) return;
      tell(linked.error ||
           Tunes.judge(`${linked.name}.SND`, linked.bytes).line.replace(' added', ' from the link is in the tune menu'));
    });
  }

  // The tune the page's link carries, written into the machine's directory through
  // `write(name, bytes)` before the piano starts; a broken one is left out.
  const fromLocation = fromFragment(location.hash);

  async function installLinked(write) {
    const linked = await fromLocation;
    if (linked && !linked.error) write(`${linked.name}.SND`, linked.bytes);
  }

  return {menuName, toFragment, fromFragment, attach, installLinked, MOST_LINK_CHARACTERS};
})();
