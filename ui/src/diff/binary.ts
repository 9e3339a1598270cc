// The page's own decision whether a file is shown as bytes, and how a side becomes bytes.
import { isBinarySummary, type DiffFileResult } from '../bridge/records';
import { HEX_MAX_BYTES, HEX_ROW_BYTES } from './hex';

/** The same forty extensions that make the backend send a file as bytes. */
export const BINARY_EXTENSIONS: ReadonlySet<string> = new Set([
  'bin', 'exe', 'dll', 'so', 'dylib', 'dat', 'pak', 'wasm', 'db', 'sqlite',
  'zip', 'rar', '7z', 'gz', 'tar', 'pdf', 'doc', 'docx', 'xls', 'xlsx',
  'ppt', 'pptx', 'class', 'jar', 'pyc', 'o', 'obj', 'a', 'lib', 'mp3',
  'wav', 'mp4', 'mov', 'avi', 'ttf', 'otf', 'woff', 'woff2', 'psd', 'iso',
]);

/** Only this many leading bytes of a text are looked at for control characters. */
export const BINARY_SNIFF_BYTES = 4096;

/**
 * Lowercased text after the last "." of the path's last component (split at "/" and "\");
 * empty when that component has no ".". A name such as ".db" has the extension "db".
 */
export function fileExtension(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const name = path.slice(cut + 1).toLowerCase();
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1);
}

/**
 * True when a control character other than tab, line feed or carriage return lies within
 * the first 4,096 bytes of the text's UTF-8 form. Counts UTF-8 lengths instead of encoding,
 * since only ASCII characters can produce such a byte.
 */
function hasControlBytes(text: string): boolean {
  let offset = 0;
  for (let i = 0; i < text.length && offset < BINARY_SNIFF_BYTES; i++) {
    const c = text.charCodeAt(i);
    if (c < 32 && c !== 9 && c !== 10 && c !== 13) {
      return true;
    }
    if (c < 0x80) {
      offset += 1;
    } else if (c < 0x800) {
      offset += 2;
    } else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        offset += 4;
        i++;
      } else {
        offset += 3;
      }
    } else {
      offset += 3;
    }
  }
  return false;
}

/** The page binary test of one side (or of the side chosen for a whole file). */
export function isBinaryContent(path: string, text: string | null, base64: string | null): boolean {
  if (base64 !== null) {
    return true;
  }
  if (BINARY_EXTENSIONS.has(fileExtension(path))) {
    return true;
  }
  return text !== null && text !== '' && hasControlBytes(text);
}

/** The page binary test of a whole file: only the old side's text is looked at when it has one. */
export function isBinaryFile(file: DiffFileResult): boolean {
  return isBinaryContent(
    file.path,
    file.old_content ?? file.new_content,
    file.old_content_base64 ?? file.new_content_base64,
  );
}

/**
 * Standard base64 to bytes. The backend always sends valid padded text; anything else is
 * decoded as far as it goes (characters outside the alphabet dropped, an incomplete last
 * group ignored) rather than failing the whole view.
 */
export function decodeBase64(text: string): Uint8Array {
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    let clean = text.replace(/[^A-Za-z0-9+/]/g, '');
    if (clean.length % 4 === 1) {
      clean = clean.slice(0, -1);
    }
    binary = atob(clean + '=='.slice(0, (4 - (clean.length % 4)) % 4));
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) {
    bytes[i] = binary.charCodeAt(i);
  }
  return bytes;
}

/** A side's bytes: the decoded base64 when present, else the text as UTF-8, else absent. */
export function sideBytes(text: string | null, base64: string | null): Uint8Array | null {
  if (base64 !== null) {
    return decodeBase64(base64);
  }
  if (text !== null) {
    return new TextEncoder().encode(text);
  }
  return null;
}

/** How two sides' bytes differ: at how many positions (over the longer side) and where first. */
export interface ByteDifference {
  differing: number;
  /** The first differing position (a position on one side only counts), null when equal. */
  first: number | null;
}

/** Compares two sides byte by byte over the whole of both. */
export function compareBytes(a: Uint8Array | null, b: Uint8Array | null): ByteDifference {
  const x = a ?? new Uint8Array(0);
  const y = b ?? new Uint8Array(0);
  const common = Math.min(x.length, y.length);
  let differing = Math.max(x.length, y.length) - common;
  let first = -1;
  for (let i = 0; i < common; i++) {
    if (x[i] !== y[i]) {
      if (first < 0) {
        first = i;
      }
      differing++;
    }
  }
  if (first < 0 && differing > 0) {
    first = common;
  }
  return { differing, first: first < 0 ? null : first };
}

/** Positions, over the longer side, at which the two sides do not hold the same byte. */
export function countDifferingBytes(a: Uint8Array | null, b: Uint8Array | null): number {
  return compareBytes(a, b).differing;
}

/** Rows of bytes the views keep ahead of the row that holds the first difference. */
export const ROWS_BEFORE_DIFFERENCE = 4;

/**
 * Where the byte views of two sides begin: at the start while the first difference lies
 * within the bytes one view shows from there; otherwise a few rows before the row that holds
 * it, so that a change deep into a big file is what the views show. The backend picks the
 * bytes a summary carries by the same rule.
 */
export function viewStart(firstDifference: number | null): number {
  if (firstDifference === null || firstDifference < HEX_MAX_BYTES) {
    return 0;
  }
  return (Math.floor(firstDifference / HEX_ROW_BYTES) - ROWS_BEFORE_DIFFERENCE) * HEX_ROW_BYTES;
}

/** Bytes that a standard, padded base64 text decodes to, counted without decoding it. */
export function base64ByteLength(text: string): number {
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  return Math.max(0, Math.floor((text.length * 3) / 4) - padding);
}

/** One side as the byte views show it: the bytes the page holds, where they begin, and the whole side's size. */
export interface ByteSide {
  /** The side's bytes from `offset`: all of them, those a big file's summary carries, or those its views show. */
  bytes: Uint8Array;
  /** Where `bytes` begin in the side (0 unless a summary carried bytes from further in). */
  offset: number;
  size: number;
}

export interface ByteComparison {
  old: ByteSide | null;
  new: ByteSide | null;
  /** Differing positions over the whole contents, not only over the bytes carried. */
  differing: number;
  /** The first differing position over the whole contents, null when equal or not known. */
  firstDifference: number | null;
  /** Where both sides' byte views begin. */
  start: number;
}

/**
 * A side's bytes with where they begin and the whole side's size (`size` when only some of
 * them came, else their length).
 */
export function byteSide(bytes: Uint8Array | null, size?: number | null, offset = 0): ByteSide | null {
  return bytes && { bytes, offset, size: size ?? bytes.length };
}

/** Base64 characters compared at a time: a multiple of 4, so that each run decodes on its own. */
const COMPARE_CHARS = 1 << 16;

/**
 * Compares two sides sent as base64 without decoding them whole: runs of the texts are
 * compared as strings (the engine's own loop, many times faster than one over bytes here), and
 * only runs that differ are decoded and compared byte by byte. A picture of several mebibytes
 * changed in a few places then costs milliseconds instead of two whole decodings.
 */
export function compareBase64(a: string | null, b: string | null): ByteDifference {
  const x = a ?? '';
  const y = b ?? '';
  const common = Math.min(base64ByteLength(x), base64ByteLength(y));
  let differing = Math.max(base64ByteLength(x), base64ByteLength(y)) - common;
  let first = -1;
  for (let c = 0; c * 0.75 < common; c += COMPARE_CHARS) {
    const px = x.slice(c, c + COMPARE_CHARS);
    const py = y.slice(c, c + COMPARE_CHARS);
    if (px === py) {
      continue;
    }
    const bx = atob(px);
    const by = atob(py);
    const base = (c / 4) * 3;
    const end = Math.min(bx.length, by.length, common - base);
    for (let k = 0; k < end; k++) {
      if (bx.charCodeAt(k) !== by.charCodeAt(k)) {
        if (first < 0) {
          first = base + k;
        }
        differing++;
      }
    }
  }
  if (first < 0 && differing > 0) {
    first = common;
  }
  return { differing, first: first < 0 ? null : first };
}

/** Up to `length` bytes of a base64 text's bytes from `start`, decoding only the characters that hold them. */
export function base64Bytes(text: string, start: number, length: number): Uint8Array {
  const from = Math.floor(start / 3) * 4;
  const to = Math.ceil((start + length) / 3) * 4;
  const skip = start % 3;
  return decodeBase64(text.slice(from, to)).subarray(skip, skip + length);
}

/** A side as the views take it: a base64 text only where the views begin, a text whole (texts travel whole only when small). */
function viewSide(text: string | null, base64: string | null, start: number): ByteSide | null {
  if (base64 !== null) {
    return { bytes: base64Bytes(base64, start, HEX_MAX_BYTES), offset: start, size: base64ByteLength(base64) };
  }
  return byteSide(sideBytes(text, null));
}

/**
 * Both sides of a file as bytes. A whole record is compared here over all of its bytes, and
 * only the bytes its views show are decoded; the summary of a big file carries only some bytes
 * of each side, so its sizes, count and first difference come from the record, and its views
 * begin where its bytes do.
 */
export function byteComparison(file: DiffFileResult): ByteComparison {
  if (isBinarySummary(file)) {
    const offset = file.head_offset ?? 0;
    return {
      old: byteSide(sideBytes(file.old_content, file.old_content_base64), file.old_size, offset),
      new: byteSide(sideBytes(file.new_content, file.new_content_base64), file.new_size, offset),
      differing: file.differing_bytes ?? 0,
      firstDifference: file.first_difference ?? null,
      start: offset,
    };
  }
  let difference: ByteDifference;
  if (file.old_content === null && file.new_content === null) {
    try {
      difference = compareBase64(file.old_content_base64, file.new_content_base64);
    } catch {
      // Not valid base64 after all: decoded as far as it goes, as the views do.
      difference = compareBytes(sideBytes(null, file.old_content_base64), sideBytes(null, file.new_content_base64));
    }
  } else {
    difference = compareBytes(sideBytes(file.old_content, file.old_content_base64), sideBytes(file.new_content, file.new_content_base64));
  }
  const start = viewStart(difference.first);
  return {
    old: viewSide(file.old_content, file.old_content_base64, start),
    new: viewSide(file.new_content, file.new_content_base64, start),
    differing: difference.differing,
    firstDifference: difference.first,
    start,
  };
}

/** The bytes of `side` that a view beginning at `start` shows (at most one view's worth). */
export function viewBytes(side: ByteSide, start: number): Uint8Array {
  const from = Math.max(0, start - side.offset);
  return side.bytes.subarray(from, from + HEX_MAX_BYTES);
}

/** Type shown for a byte preview of a file whose name has no extension. */
export const NO_EXTENSION_TYPE = 'BIN';
