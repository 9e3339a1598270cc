import { describe, expect, it } from 'vitest';
import { decodeJson } from './decode';

/** Decodes with runs of `run` characters, counting the tasks it asks for. */
async function decodeCounting(text: string | string[], run: number) {
  let pauses = 0;
  const value = await decodeJson(text, run, () => {
    pauses++;
    return Promise.resolve();
  });
  return { value, pauses };
}

const record = (i: number) => ({
  path: `dir ${i}/a "quoted" [name] {x}.txt`,
  lines: [{ kind: 'add', text: `line \\ ${i} ]}` }, { kind: 'same', text: '' }],
  size: i * 1000,
  flag: i % 2 === 0 ? null : true,
});

describe('decodeJson', () => {
  it.each([
    ['records with brackets, quotes and escapes in their strings', JSON.stringify(Array.from({ length: 40 }, (_, i) => record(i))), 8],
    ['nested arrays and plain values', JSON.stringify([1, 'a]', [2, [3]], { a: [] }, null, false, -1.5e3, 'z']), 1],
    ['spaces and newlines between the elements', ` [ {"a": 1} ,\n {"b": [2, 3]}\t, 4 ]\n`, 4],
    ['an empty array', '[ ]', 1],
    ['an object', JSON.stringify({ list: [record(1), record(2)] }), 4],
  ])('gives what JSON.parse gives: %s', async (_name, text, run) => {
    expect((await decodeCounting(text, run)).value).toEqual(JSON.parse(text));
  });

  it('reads text cut into pieces anywhere, even inside a string or an escape', async () => {
    const text = JSON.stringify(Array.from({ length: 12 }, (_, i) => record(i)));
    for (const size of [1, 2, 3, 7, 50]) {
      const pieces = Array.from({ length: Math.ceil(text.length / size) }, (_, k) => text.slice(k * size, (k + 1) * size));
      for (const run of [1, 30, text.length + 1]) {
        expect((await decodeCounting(['', ...pieces, ' '], run)).value).toEqual(JSON.parse(text));
      }
    }
    await expect(decodeCounting(['[{"a":1}', '{"b":2}]'], 1)).rejects.toThrow();
  });

  it('passes over a string of many escaped line ends in one look for its closing quote', async () => {
    // A merge preview carries whole texts: each line end is a backslash, and looking for the
    // closing quote again after each one took a minute for a text of a few megabytes.
    const text = Array.from({ length: 200_000 }, (_, i) => `line ${i}\n`).join('');
    const reply = JSON.stringify({ files: [{ path: 'big.log', oursContent: text, theirsContent: text }], count: 1 });
    expect((await decodeCounting(reply, 1 << 16)).value).toEqual(JSON.parse(reply));
  });

  it('decodes a long array in several tasks, and a short one in one', async () => {
    const text = JSON.stringify(Array.from({ length: 40 }, (_, i) => record(i)));
    const long = await decodeCounting(text, Math.ceil(text.length / 10));
    expect(long.pauses).toBeGreaterThanOrEqual(8);
    expect(long.value).toEqual(JSON.parse(text));
    expect((await decodeCounting(text, text.length + 1)).pauses).toBe(0);
  });

  it("decodes one long record's long array in several tasks too", async () => {
    const one = { path: 'big.txt', diff: { lines: Array.from({ length: 400 }, (_, i) => record(i)), left_out: 3 }, __proto__: 1, size: [1, { a: '}' }] };
    const text = JSON.stringify([JSON.parse(JSON.stringify(one).replace('"size"', '"__proto__":{"x":1},"size"'))]);
    for (const pieces of [[text], Array.from({ length: 97 }, (_, k) => text.slice(k * Math.ceil(text.length / 97), (k + 1) * Math.ceil(text.length / 97)))]) {
      const decoded = await decodeCounting(pieces, Math.ceil(text.length / 20));
      expect(decoded.value).toEqual(JSON.parse(text));
      expect(Object.getPrototypeOf((decoded.value as object[])[0])).toBe(Object.prototype);
      expect(decoded.pauses).toBeGreaterThanOrEqual(15);
    }
  });

  it('decodes a long string in runs, cut anywhere but inside an escape', async () => {
    // Escapes of every kind: a backslash, a quote, line ends, \u escapes (a control character,
    // the halves of a pair written apart) and a pair as it stands.
    const content = `a\\b"c\r\nd\u0001e😀f\\\\"\u0002\ud83dx\ude00g`.repeat(7);
    const text = JSON.stringify({ path: 'big.log', oursContent: content, n: 1 });
    expect(text).toContain('\\u0001');
    expect(text).toContain('\\ud83d');
    for (const size of [1, 2, 3, 5, 7, 11, text.length]) {
      const pieces = Array.from({ length: Math.ceil(text.length / size) }, (_, k) => text.slice(k * size, (k + 1) * size));
      for (const run of [1, 2, 3, 4, 5, 6, 7, 13]) {
        const decoded = await decodeCounting(pieces, run);
        expect(decoded.value).toEqual(JSON.parse(text));
      }
    }
    // Each run of the long string in a task of its own.
    expect((await decodeCounting(text, 16)).pauses).toBeGreaterThan(text.length / 16 - 4);
  });

  it.each([
    ['a raw line end in a long string', '{"a":"line\nline\nline\nline\nline\nline"}'],
    ['a long string ending in a lone backslash', '{"a":"abcdefghijklmnop\\"}'],
    ['a cut \\u escape in a long string', '{"a":"abcdefghijklmnop\\u00"}'],
  ])('throws as JSON.parse does on %s', async (_name, text) => {
    expect(() => JSON.parse(text)).toThrow();
    await expect(decodeCounting(text, 3)).rejects.toThrow();
  });

  it.each([
    ['a missing comma', '[{"a":1}{"b":2}]'],
    ['a doubled comma', '[{"a":1},,{"b":2}]'],
    ['a trailing comma', '[{"a":1},{"b":2},]'],
    ['text after the array', '[{"a":1},{"b":2}] x'],
    ['an unclosed string', '[{"a":"1},{"b":2}]'],
    ['mismatched brackets', '[{"a":[1}],{"b":2}]'],
    ['a long member without a value', `{"a":${'[1,2,3,4,5,6,7,8,9]'.repeat(1)},"b":}`],
    ['a member without a name', `{"a":[1,2,3,4,5,6,7,8,9],[1,2]}`],
    ['a name that is not a string', `[{"a":[1,2,3,4,5,6,7,8,9],2:[1,2]}]`],
  ])('throws as JSON.parse does on %s', async (_name, text) => {
    expect(() => JSON.parse(text)).toThrow();
    await expect(decodeCounting(text, 1)).rejects.toThrow();
  });
});
