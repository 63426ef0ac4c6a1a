// Pictures and tune files as the simulated host writes and reads them.

// A binary PGM (P5, maxval 255) as {width, height, grey}.
export function readPgm(bytes) {
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(bytes.subarray(0, 32).toString('latin1'));
  if (!header) throw new Error('not a binary PGM');
  const width = Number(header[1]), height = Number(header[2]);
  const grey = bytes.subarray(header[0].length, header[0].length + width * height);
  if (grey.length !== width * height) throw new Error('PGM too short');
  return {width, height, grey};
}

// The page hashes each picture it shows the same way (tests record them with cgapianoTest.onShow).
export function fnv1a(picture) {
  let h = 0x811c9dc5 ^ picture.width;
  for (const g of picture.grey) h = Math.imul(h ^ g, 0x01000193) >>> 0;
  return h;
}

// An SND file: per note a 16-bit little-endian frequency and a duration in ticks, then FFFFh.
export function sndFile(notes) {
  const bytes = Buffer.alloc(notes.length * 3 + 2);
  notes.forEach(([frequency, ticks], i) => {
    bytes.writeInt16LE(frequency, 3 * i);
    bytes.writeUInt8(ticks, 3 * i + 2);
  });
  bytes.writeUInt16LE(0xffff, notes.length * 3);
  return bytes;
}
