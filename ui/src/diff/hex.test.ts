// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { hexLines, hexLineText, type HexLine } from './hex';

const bytes = (n: number, f: (i: number) => number = (i) => i) => Uint8Array.from({ length: n }, (_, i) => f(i));
const marked = (line: HexLine) => line.segments.filter((s) => s.tone === 'mark').map((s) => s.text);

describe('hexLines', () => {
  it('gives a side of 20 bytes two rows, the second padded to the character column', () => {
    const lines = hexLines(bytes(20, (i) => 65 + i));
    expect(lines.map((l) => l.offset)).toEqual([0, 16]);
    expect(hexLineText(lines[0]!)).toBe(
      '00000000  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP',
    );
    expect(hexLineText(lines[1]!)).toBe(`00000010  51 52 53 54${' '.repeat(38)}QRST`);
  });

  it('starts the character column 51 characters after the offset for every row length', () => {
    for (let k = 1; k <= 16; k++) {
      const text = hexLineText(hexLines(bytes(k))[0]!);
      expect(text.length - k).toBe(8 + 51);
    }
  });

  it('writes printable bytes as themselves and all others as a dot', () => {
    const text = hexLineText(hexLines(Uint8Array.of(31, 32, 126, 127, 0xff))[0]!);
    expect(text.endsWith(' ~..')).toBe(true);
    expect(text).toContain('1F 20 7E 7F FF');
  });

  it('stops at 4,096 bytes: 256 rows for a side of 5,000', () => {
    const lines = hexLines(bytes(5000, (i) => i & 255));
    expect(lines).toHaveLength(256);
    expect(hexLineText(lines[255]!).startsWith('00000FF0')).toBe(true);
  });

  it('labels the rows of bytes taken from inside a side with their offsets in it', () => {
    const lines = hexLines(bytes(20, (i) => 65 + i), undefined, 0x013f_ffc0);
    expect(lines.map((l) => l.offset)).toEqual([0x013f_ffc0, 0x013f_ffd0]);
    expect(hexLineText(lines[1]!)).toBe(`013FFFD0  51 52 53 54${' '.repeat(38)}QRST`);
  });

  it('gives no rows for zero bytes', () => {
    expect(hexLines(new Uint8Array(0), null)).toEqual([]);
  });

  it.each([
    ['no compared argument marks nothing', undefined, []],
    ['an absent compared side marks every byte in both columns, as one run with the space between', null, ['41 42', 'AB']],
    ['a shorter compared side marks what it lacks', Uint8Array.of(0x41), ['42', 'B']],
    ['a different byte is marked', Uint8Array.of(0x41, 0x43), ['42', 'B']],
    ['an equal side marks nothing', Uint8Array.of(0x41, 0x42), []],
  ] as const)('%s', (_name, compared, expected) => {
    expect(marked(hexLines(Uint8Array.of(0x41, 0x42), compared)[0]!)).toEqual(expected);
  });

  it('marks runs of changed bytes as one piece each, apart from the unchanged bytes between them', () => {
    const line = hexLines(Uint8Array.of(1, 2, 3, 4, 5), Uint8Array.of(9, 9, 3, 9, 5))[0]!;
    expect(marked(line)).toEqual(['01 02', '04', '..', '.']);
    expect(hexLineText(line).startsWith('00000000  01 02 03 04 05')).toBe(true);
  });
});
