// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { DiffFileResult } from '../bridge/records';
import {
  base64ByteLength,
  base64Bytes,
  byteComparison,
  compareBase64,
  compareBytes,
  countDifferingBytes,
  viewBytes,
  viewStart,
  decodeBase64,
  fileExtension,
  isBinaryContent,
  isBinaryFile,
  sideBytes,
} from './binary';

const file = (path: string, extra: Partial<DiffFileResult>): DiffFileResult => ({
  path,
  change_type: 'Modified',
  old_content: null,
  new_content: null,
  old_content_base64: null,
  new_content_base64: null,
  diff: null,
  ...extra,
});

describe('fileExtension', () => {
  it.each([
    ['src/app.TXT', 'txt'],
    ['a\\b\\logo.PNG', 'png'],
    ['.db', 'db'],
    ['README', ''],
    ['notes.d/README', ''],
    ['archive.tar.gz', 'gz'],
    ['dir/name.', ''],
  ])('%s has the extension "%s"', (path, ext) => {
    expect(fileExtension(path)).toBe(ext);
  });
});

describe('page binary test of one side', () => {
  const at = (offset: number, code: number) => 'a'.repeat(offset) + String.fromCharCode(code) + 'b';
  it.each([
    ['logo.PNG as text', 'logo.PNG', 'PNG-ish text', null, false],
    ['logo.PNG as base64', 'logo.PNG', null, 'iVBO', true],
    ['an empty base64 text counts as present', 'x.txt', null, '', true],
    ['notes.DB by extension whatever its content', 'notes.DB', 'plain', null, true],
    ['a file named .db', '.db', null, null, true],
    ['a zero byte at offset 4,095', 'a.txt', at(4095, 0), null, true],
    ['a zero byte at offset 4,096', 'a.txt', at(4096, 0), null, false],
    ['tab, line feed and carriage return', 'a.txt', 'a\tb\nc\r\n', null, false],
    ['byte 127', 'a.txt', 'a\u007fb', null, false],
    ['an empty text', 'a.txt', '', null, false],
    ['no content at all', 'a.txt', null, null, false],
    ['escape character', 'a.txt', 'x\u001by', null, true],
    // "é" takes two UTF-8 bytes, so 2,048 of them reach offset 4,096.
    ['multi-byte characters push a control byte past the window', 'a.txt', 'é'.repeat(2048) + '\u0000', null, false],
    ['just inside the window after multi-byte characters', 'a.txt', 'é'.repeat(2047) + 'x\u0000', null, true],
    ['a surrogate pair counts four bytes', 'a.txt', '\u{1F600}'.repeat(1023) + 'abc\u0000', null, true],
    ['and pushes past the window as well', 'a.txt', '\u{1F600}'.repeat(1024) + '\u0000', null, false],
  ] as const)('%s', (_name, path, text, base64, expected) => {
    expect(isBinaryContent(path, text, base64)).toBe(expected);
  });
});

describe('page binary test of a whole file', () => {
  it('tests only the old text when the old side has text', () => {
    expect(isBinaryFile(file('a.txt', { old_content: 'clean', new_content: 'zero\u0000' }))).toBe(false);
    expect(isBinaryFile(file('a.txt', { old_content: 'zero\u0000', new_content: 'clean' }))).toBe(true);
  });

  it('tests the new text of a new file and any base64 side', () => {
    expect(isBinaryFile(file('a.txt', { new_content: 'zero\u0000' }))).toBe(true);
    expect(isBinaryFile(file('a.txt', { old_content: 'clean', new_content_base64: 'AA==' }))).toBe(true);
  });
});

describe('side bytes', () => {
  it.each([
    ['base64 wins over text', 'ignored', 'AAEC', [0, 1, 2]],
    ['text becomes UTF-8', 'é', null, [0xc3, 0xa9]],
    ['an empty base64 text is zero bytes', null, '', []],
    ['text that is not valid base64 decodes as far as it goes', null, 'AAE*C', [0, 1, 2]],
    ['a lone trailing character is dropped', null, 'AAECA', [0, 1, 2]],
  ] as const)('%s', (_name, text, base64, bytes) => {
    expect(Array.from(sideBytes(text, base64)!)).toEqual(bytes);
  });

  it('is absent when neither form is present', () => {
    expect(sideBytes(null, null)).toBeNull();
  });

  it('decodes every byte value', () => {
    expect(Array.from(decodeBase64('AP+A'))).toEqual([0, 255, 128]);
  });
});

describe('countDifferingBytes', () => {
  const b = (...v: number[]) => new Uint8Array(v);
  it.each([
    ['equal sides', b(1, 2, 3), b(1, 2, 3), 0],
    ['one changed byte', b(1, 2, 3), b(1, 9, 3), 1],
    ['a longer side counts its extra bytes', b(1, 2), b(1, 2, 3, 4), 2],
    ['an absent side counts every byte of the other', null, b(1, 2, 3), 3],
    ['both absent', null, null, 0],
  ] as const)('%s', (_name, x, y, n) => {
    expect(countDifferingBytes(x, y)).toBe(n);
    expect(countDifferingBytes(y, x)).toBe(n);
  });

  it('covers the whole content, not only the bytes shown', () => {
    expect(countDifferingBytes(new Uint8Array(5000), new Uint8Array(5000).fill(1))).toBe(5000);
  });
});

describe('compareBytes', () => {
  const b = (...v: number[]) => new Uint8Array(v);
  it.each([
    ['equal sides', b(1, 2, 3), b(1, 2, 3), 0, null],
    ['one changed byte', b(1, 2, 3), b(1, 9, 3), 1, 1],
    ['the first of several', b(1, 2, 3, 4), b(1, 9, 3, 9), 2, 1],
    ['a longer side with an equal common part differs at the shorter size', b(1, 2), b(1, 2, 3, 4), 2, 2],
    ['a side present on one side only differs at 0', null, b(1, 2, 3), 3, 0],
    ['two empty sides are equal', b(), b(), 0, null],
  ] as const)('%s', (_name, x, y, differing, first) => {
    expect(compareBytes(x, y)).toEqual({ differing, first });
    expect(compareBytes(y, x)).toEqual({ differing, first });
  });
});

describe('compareBase64', () => {
  // Bytes that repeat no pattern a run of base64 could line up with by chance.
  const bytes = (n: number, seed = 1) => {
    const out = new Uint8Array(n);
    let s = seed;
    for (let i = 0; i < n; i++) {
      s = (Math.imul(s, 1103515245) + 12345) >>> 0;
      out[i] = s >>> 24;
    }
    return out;
  };
  const b64 = (v: Uint8Array) => {
    let text = '';
    for (let i = 0; i < v.length; i += 8192) {
      text += String.fromCharCode(...v.subarray(i, i + 8192));
    }
    return btoa(text);
  };
  const changed = (v: Uint8Array, ...at: number[]) => {
    const out = Uint8Array.from(v);
    for (const i of at) {
      out[i]! ^= 0xff;
    }
    return out;
  };
  const big = bytes(200_000);
  it.each([
    ['equal sides', big, big],
    ['one byte in the second run of characters', big, changed(big, 49_152 + 5)],
    ['bytes in several runs, the first on a run boundary', big, changed(big, 49_151, 49_152, 150_000, 199_999)],
    ['a side one byte longer (the padding differs)', big.subarray(0, 100_000), big.subarray(0, 100_001)],
    ['a side two bytes longer, changed too', big.subarray(0, 100_000), changed(big.subarray(0, 100_002), 7)],
    ['a longer side that shares no byte', bytes(70_000, 2), bytes(90_000, 3)],
    ['an empty side', new Uint8Array(0), bytes(10)],
  ] as const)('%s: the same count and first difference as byte by byte', (_name, x, y) => {
    const expected = compareBytes(x, y);
    expect(compareBase64(b64(x), b64(y))).toEqual(expected);
    expect(compareBase64(b64(y), b64(x))).toEqual(expected);
  });

  it('an absent side differs from the first byte', () => {
    expect(compareBase64(null, b64(bytes(5)))).toEqual({ differing: 5, first: 0 });
  });

  it.each([
    [0, 16],
    [1, 16],
    [2, 4096],
    [4928, 4096],
    [199_990, 4096],
    [200_000, 4096],
  ])('decodes only the bytes from %i on (%i of them)', (start, length) => {
    expect(Array.from(base64Bytes(b64(big), start, length))).toEqual(Array.from(big.subarray(start, start + length)));
  });
});

describe('viewStart', () => {
  it.each([
    ['equal sides', null, 0],
    ['a difference in the first bytes', 0, 0],
    ['the last of the first 4,096 bytes', 4095, 0],
    ['the first byte past them: four rows before its row', 4096, 4032],
    ['inside a row: four rows before the row that holds it', 5000, 4928],
    ['20 MiB in', 20 * 1024 * 1024 + 7, 20 * 1024 * 1024 - 64],
  ] as const)('%s', (_name, first, start) => {
    expect(viewStart(first)).toBe(start);
  });
});

describe('base64ByteLength', () => {
  it.each([[''], ['a'], ['ab'], ['abc'], ['x'.repeat(4096)]])('counts the bytes of btoa(%j)', (text) => {
    expect(base64ByteLength(btoa(text))).toBe(text.length);
  });
});

describe('byteComparison', () => {
  const head = (n: number, fill: number) => new Uint8Array(n).fill(fill);
  const b64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));

  it("a summary's sizes and count come from the record, its bytes are the first ones carried", () => {
    const oldHead = head(4096, 7);
    const newHead = head(4096, 7);
    newHead[10] = 8;
    const summary = file('movie.mp4', {
      old_content_base64: b64(oldHead),
      new_content_base64: b64(newHead),
      old_size: 104_857_600,
      new_size: 104_857_700,
      differing_bytes: 99_123,
    });
    const c = byteComparison(summary);
    expect(c.old?.size).toBe(104_857_600);
    expect(c.new?.size).toBe(104_857_700);
    expect(c.differing).toBe(99_123);
    expect(Array.from(c.new!.bytes)).toEqual(Array.from(newHead));
  });

  it('a summary of a new file has no old side and counts the whole new side', () => {
    const summary = file('a.log', { change_type: 'New', new_content_base64: b64(head(4096, 1)), old_size: null, new_size: 46_000_000, differing_bytes: 46_000_000 });
    const c = byteComparison(summary);
    expect(c.old).toBeNull();
    expect(c.new?.size).toBe(46_000_000);
    expect(c.differing).toBe(46_000_000);
  });

  it("a summary of a change deep into the file begins its views where its bytes begin", () => {
    const summary = file('movie.mp4', {
      old_content_base64: b64(head(4096, 7)),
      new_content_base64: '',
      old_size: 30_000,
      new_size: 20_000,
      differing_bytes: 10_000,
      first_difference: 20_000,
      head_offset: 19_936,
    });
    const c = byteComparison(summary);
    expect([c.start, c.firstDifference, c.old?.offset, c.new?.offset]).toEqual([19_936, 20_000, 19_936, 19_936]);
    expect(viewBytes(c.old!, c.start)).toHaveLength(4096);
    expect(viewBytes(c.new!, c.start)).toHaveLength(0);
  });

  it('a whole record changed past its first 4,096 bytes begins its views four rows before the change', () => {
    const older = head(10_000, 1);
    const newer = head(10_000, 1);
    newer[5000] = 2;
    newer[9999] = 2;
    const c = byteComparison(file('a.bin', { old_content_base64: b64(older), new_content_base64: b64(newer) }));
    expect([c.differing, c.firstDifference, c.start]).toEqual([2, 5000, 4928]);
    expect(viewBytes(c.new!, c.start)[72]).toBe(2);
    expect(viewBytes(c.new!, c.start)).toHaveLength(4096);
  });

  it('a whole record is measured and counted from its own bytes, text or base64', () => {
    const whole = file('a.bin', { old_content: 'abc\u0000', new_content_base64: b64(new Uint8Array([97, 0, 99, 0, 1])) });
    const c = byteComparison(whole);
    expect(c.old?.size).toBe(4);
    expect(c.new?.size).toBe(5);
    expect(c.differing).toBe(2);
  });
});
