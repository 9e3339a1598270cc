// The page's own decision whether a file is shown as bytes, and how a side becomes bytes.
import { isBinarySummary, type DiffFileResult } from '../bridge/records';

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

/** Positions, over the longer side, at which the two sides do not hold the same byte. */
export function countDifferingBytes(a: Uint8Array | null, b: Uint8Array | null): number {
  const x = a ?? new Uint8Array(0);
  const y = b ?? new Uint8Array(0);
  const common = Math.min(x.length, y.length);
  let count = Math.max(x.length, y.length) - common;
  for (let i = 0; i < common; i++) {
    if (x[i] !== y[i]) {
      count++;
    }
  }
  return count;
}

/** Bytes that a standard, padded base64 text decodes to, counted without decoding it. */
export function base64ByteLength(text: string): number {
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  return Math.max(0, Math.floor((text.length * 3) / 4) - padding);
}

/** One side as the byte views show it: the bytes the record carries and the whole side's size. */
export interface ByteSide {
  /** All of the side's bytes, or only its first ones in the summary of a big file. */
  bytes: Uint8Array;
  size: number;
}

export interface ByteComparison {
  old: ByteSide | null;
  new: ByteSide | null;
  /** Differing positions over the whole contents, not only over the bytes carried. */
  differing: number;
}

/** A side's bytes with the whole side's size (`size` when only its first bytes came, else their length). */
export function byteSide(bytes: Uint8Array | null, size?: number | null): ByteSide | null {
  return bytes && { bytes, size: size ?? bytes.length };
}

/**
 * Both sides of a file as bytes. A whole record is counted here; the summary of a big file
 * carries only the first bytes of each side, so its sizes and count come from the record.
 */
export function byteComparison(file: DiffFileResult): ByteComparison {
  const oldBytes = sideBytes(file.old_content, file.old_content_base64);
  const newBytes = sideBytes(file.new_content, file.new_content_base64);
  if (isBinarySummary(file)) {
    return {
      old: byteSide(oldBytes, file.old_size),
      new: byteSide(newBytes, file.new_size),
      differing: file.differing_bytes ?? 0,
    };
  }
  return { old: byteSide(oldBytes), new: byteSide(newBytes), differing: countDifferingBytes(oldBytes, newBytes) };
}

/** Type shown for a byte preview of a file whose name has no extension. */
export const NO_EXTENSION_TYPE = 'BIN';
