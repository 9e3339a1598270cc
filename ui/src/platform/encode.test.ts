import { describe, expect, it } from 'vitest';
import { encodeJson } from './encode';

/** Encodes with pieces of `piece` characters, counting the tasks it asked for. */
async function encoded(value: unknown, piece: number) {
  let pauses = 0;
  const out = await encodeJson(value, piece, async () => {
    pauses++;
  });
  return { pieces: typeof out === 'string' ? [out] : out, whole: typeof out === 'string', pauses };
}

const pair = '😀';
const values: Array<[string, unknown]> = [
  ['a short object', { path: '/p', n: 3, ok: true, none: null }],
  ['members JSON.stringify leaves out, and nulls in arrays', { a: undefined, f: () => 1, list: [undefined, () => 1, 2] }],
  ['a long text with escapes, quotes and line ends', { content: 'line "one"\\\n\ttab\r\n\u0001'.repeat(40) }],
  ['pairs of surrogates astride every cut', { content: `a${pair.repeat(60)}`, again: pair.repeat(61) }],
  ['a lone surrogate', { content: `${'x'.repeat(15)}\ud800${'y'.repeat(20)}` }],
  ['many resolutions, some long', { resolutions: Array.from({ length: 30 }, (_, i) => ({ path: `f${i}`, choice: 'merged', content: 'ab\n'.repeat(i * 3), contentBase64: null })) }],
  ['values with their own JSON form', { when: new Date(0), nested: { toJSON: () => 'mine' } }],
  ['keys that need escaping', { 'a"b': 1, 'ä\n': [[], {}] }],
];

describe('encoding arguments in pieces', () => {
  it.each(values)('%s: the pieces join into what JSON.stringify makes', async (_name, value) => {
    for (const piece of [2, 16, 100, 1 << 20]) {
      const { pieces } = await encoded(value, piece);
      expect(pieces.join('')).toBe(JSON.stringify(value));
    }
  });

  it('keeps short text whole, without a task of its own', async () => {
    expect(await encoded({ path: '/p' }, 1 << 20)).toEqual({ pieces: ['{"path":"/p"}'], whole: true, pauses: 0 });
  });

  it('cuts long text into pieces of about the size asked, a task before each but the first', async () => {
    const value = { path: '/p', resolutions: [{ path: 'big.log', choice: 'merged', content: 'a log line\n'.repeat(10000) }] };
    const { pieces, whole, pauses } = await encoded(value, 4096);
    expect(whole).toBe(false);
    expect(pieces.length).toBeGreaterThan(20);
    expect(pauses).toBe(pieces.length - 1);
    // A piece ends once it reaches the size; an escaped part of a long text may double it at most.
    expect(Math.max(...pieces.map((p) => p.length))).toBeLessThan(3 * 4096);
    expect(pieces.join('')).toBe(JSON.stringify(value));
  });

  it('never ends a piece inside a surrogate pair', async () => {
    const { pieces } = await encoded({ content: `a${pair.repeat(5000)}` }, 7);
    const lone = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
    expect(pieces.length).toBeGreaterThan(100);
    expect(pieces.filter((p) => lone.test(p))).toEqual([]);
  });
});
