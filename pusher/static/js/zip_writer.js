// A zip archive of files, stored without compression: what the page sends for a map folder
// dropped on the window, so that it installs as its zip would. Names are UTF-8 (flag bit 11),
// sizes below 4 GiB (the service takes far less), at most 65,535 files. Each file is read once
// for its CRC-32; the archive itself is a Blob of headers and the files as they are, so the
// files' bytes are not held in memory. Pure functions with no DOM.

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

// The CRC-32 (ISO 3309, as zip uses it) of `bytes`, continuing from `crc`.
export function crc32(bytes, crc = 0) {
  let c = ~crc >>> 0;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

async function crcOf(blob) {
  // In slices, so a large song file is never read whole into memory at once.
  const SLICE = 4 * 1024 * 1024;
  let crc = 0;
  for (let at = 0; at < blob.size; at += SLICE) {
    crc = crc32(new Uint8Array(await blob.slice(at, at + SLICE).arrayBuffer()), crc);
  }
  return crc;
}

const MAX_FILES = 0xffff;
const MAX_SIZE = 0xffffffff;
// DOS date 1980-01-01 00:00: the map's files need no times.
const DOS_DATE = 0x21;

function header(size) {
  const bytes = new Uint8Array(size);
  return { bytes, view: new DataView(bytes.buffer) };
}

// Zips `entries`, each {path: "a/b.dat" ('/'-separated, relative), blob}; resolves with a Blob
// of type application/zip. Rejects for too many files or a file or archive over 4 GiB.
export async function storedZip(entries) {
  if (entries.length > MAX_FILES) throw new Error('too many files for one archive');
  const encoder = new TextEncoder();
  const parts = [];
  const central = [];
  let offset = 0;
  for (const { path, blob } of entries) {
    const name = encoder.encode(path);
    if (blob.size > MAX_SIZE) throw new Error(`${path} is too large`);
    const crc = await crcOf(blob);
    const local = header(30 + name.length);
    local.view.setUint32(0, 0x04034b50, true);
    local.view.setUint16(4, 10, true); // version needed: 1.0, stored
    local.view.setUint16(6, 0x0800, true); // UTF-8 names
    local.view.setUint16(8, 0, true); // stored
    local.view.setUint16(10, 0, true);
    local.view.setUint16(12, DOS_DATE, true);
    local.view.setUint32(14, crc, true);
    local.view.setUint32(18, blob.size, true);
    local.view.setUint32(22, blob.size, true);
    local.view.setUint16(26, name.length, true);
    local.view.setUint16(28, 0, true);
    local.bytes.set(name, 30);

    const entry = header(46 + name.length);
    entry.view.setUint32(0, 0x02014b50, true);
    entry.view.setUint16(4, 0x031e, true); // made by: Unix, 3.0
    entry.view.setUint16(6, 10, true);
    entry.view.setUint16(8, 0x0800, true);
    entry.view.setUint16(10, 0, true);
    entry.view.setUint16(12, 0, true);
    entry.view.setUint16(14, DOS_DATE, true);
    entry.view.setUint32(16, crc, true);
    entry.view.setUint32(20, blob.size, true);
    entry.view.setUint32(24, blob.size, true);
    entry.view.setUint16(28, name.length, true);
    entry.view.setUint32(38, (0o100644 << 16) >>> 0, true); // a regular file
    entry.view.setUint32(42, offset, true);
    entry.bytes.set(name, 46);
    central.push(entry.bytes);

    parts.push(local.bytes, blob);
    offset += local.bytes.length + blob.size;
    if (offset > MAX_SIZE) throw new Error('the archive would be too large');
  }
  const centralSize = central.reduce((n, b) => n + b.length, 0);
  const end = header(22);
  end.view.setUint32(0, 0x06054b50, true);
  end.view.setUint16(8, entries.length, true);
  end.view.setUint16(10, entries.length, true);
  end.view.setUint32(12, centralSize, true);
  end.view.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end.bytes], { type: 'application/zip' });
}
