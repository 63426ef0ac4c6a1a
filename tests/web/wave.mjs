// Sound as sndtool writes it and as the page's renderer makes it.

// The samples of a 16-bit mono PCM WAV file, with its rate.
export function readWav(bytes) {
  if (bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE')
    throw new Error('not a WAV file');
  let at = 12, rate = 0, samples = null;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString('latin1', at, at + 4), size = bytes.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      if (bytes.readUInt16LE(at + 8) !== 1 || bytes.readUInt16LE(at + 10) !== 1 || bytes.readUInt16LE(at + 22) !== 16)
        throw new Error('not 16-bit mono PCM');
      rate = bytes.readUInt32LE(at + 12);
    } else if (id === 'data') {
      const n = Math.min(size, bytes.length - at - 8) >> 1;
      samples = new Int16Array(n);
      for (let i = 0; i < n; ++i) samples[i] = bytes.readInt16LE(at + 8 + 2 * i);
    }
    at += 8 + size + (size & 1);
  }
  if (!rate || !samples) throw new Error('WAV without format or data');
  return {rate, samples};
}

// A float sample as sndtool stores it: clamped, scaled in single precision, rounded half away
// from zero.
export function toPcm16(value) {
  const v = Math.fround(Math.fround(Math.min(1, Math.max(-1, value))) * 32767);
  return Math.sign(v) * Math.round(Math.abs(v));
}

// The stretches of sound between silences of at least `gap` zero samples: [{start, length}].
export function soundingStretches(samples, gap = 16) {
  const out = [];
  let i = 0;
  while (i < samples.length) {
    while (i < samples.length && samples[i] === 0) ++i;
    if (i >= samples.length) break;
    const start = i;
    let zeros = 0, end = i;
    for (; i < samples.length && zeros < gap; ++i) {
      if (samples[i] === 0) {
        ++zeros;
      } else {
        zeros = 0;
        end = i + 1;
      }
    }
    out.push({start, length: end - start});
  }
  return out;
}
