// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { parseCsv } from './csv';
import { formatJsonText } from './jsonText';
import { parseInline, parseMarkdown } from './markdown';
import { imageDataUrl, previewKind, previewSuffix } from './previewKind';

describe('preview kind', () => {
  it.each([
    ['README.md', 'markdown'],
    ['md', 'markdown'],
    ['notes.d/README', 'text'],
    ['docs/Guide.MarkDown', 'markdown'],
    ['a/logo.PNG', 'image'],
    ['data.jsonc', 'json'],
    ['table.TSV', 'csv'],
    ['Main.RS', 'code'],
    ['build.sh', 'code'],
    ['notes.txt', 'text'],
    ['Makefile', 'text'],
  ])('%s is %s', (path, kind) => {
    expect(previewKind(path)).toBe(kind);
  });

  it('labels code with the suffix as written', () => {
    expect(previewSuffix('src/Main.RS')).toBe('RS');
  });

  it.each([
    ['a.png', 'image/png'],
    ['a.JPG', 'image/jpeg'],
    ['a.jpeg', 'image/jpeg'],
    ['a.ico', 'image/x-icon'],
    ['a.webp', 'image/webp'],
  ])('an image %s is a data URL of type %s', (path, type) => {
    expect(imageDataUrl(path, 'AAAA')).toBe(`data:${type};base64,AAAA`);
  });
});

describe('formatJsonText', () => {
  it.each([
    ['an object and an array', '{"a":1,"b":[true,null]}', '{\n  "a": 1,\n  "b": [\n    true,\n    null\n  ]\n}'],
    ['empty containers stay on one line', '{ "a" : { }, "b": [ ] }', '{\n  "a": {},\n  "b": []\n}'],
    ['strings with separators and escapes are kept', '["a,b:{", "q\\"x\\u00e9"]', '[\n  "a,b:{",\n  "q\\"x\\u00e9"\n]'],
    ['large integers keep every digit', '{"id":12345678901234567890}', '{\n  "id": 12345678901234567890\n}'],
    ['a bare value', ' 1.50 ', '1.50'],
    ['JSON with comments stays unchanged', '{\n  // note\n  "a": 1\n}', '{\n  // note\n  "a": 1\n}'],
    ['invalid JSON stays unchanged', '{"a":', '{"a":'],
  ])('%s', (_name, text, shown) => {
    expect(formatJsonText(text)).toBe(shown);
  });

  it('matches the usual two-space layout for ordinary documents', () => {
    const value = { name: 'x', list: [1, 2, { deep: [] }], nested: { a: 'b', e: {} } };
    expect(formatJsonText(JSON.stringify(value))).toBe(JSON.stringify(value, null, 2));
  });
});

describe('parseCsv', () => {
  it('splits at commas, keeps quotes and uneven rows, drops empty lines', () => {
    expect(parseCsv('a,b,c\r\n\r\n"x,y",2\n \n', 'data.csv')).toEqual({
      header: ['a', 'b', 'c'],
      body: [['"x', 'y"', '2'], [' ']],
    });
  });

  it('splits a .TSV path at tabs', () => {
    expect(parseCsv('a\tb,c', 'T.TSV').header).toEqual(['a', 'b,c']);
  });

  it('keeps the header and 199 body rows of 500 lines', () => {
    const text = Array.from({ length: 500 }, (_, i) => `r${i},x`).join('\n');
    const table = parseCsv(text, 'a.csv');
    expect(table.header).toEqual(['r0', 'x']);
    expect(table.body).toHaveLength(199);
  });

  it('gives no rows for a text without a non-empty line', () => {
    expect(parseCsv('\n\r\n', 'a.csv')).toEqual({ header: null, body: [] });
  });
});

describe('parseMarkdown', () => {
  it('reads headings, quotes, lists, fences and paragraphs', () => {
    const text = [
      '# Title #',
      '',
      '> first',
      '>second',
      '- one',
      '* two',
      '  + three',
      'para line',
      'goes on',
      '```ts',
      'let x = 1;',
      '```',
      '###### six',
    ].join('\r\n');
    expect(parseMarkdown(text)).toEqual([
      { kind: 'heading', level: 1, text: 'Title #' },
      { kind: 'quote', lines: ['first', 'second'] },
      { kind: 'list', items: ['one', 'two', 'three'] },
      { kind: 'paragraph', text: 'para line goes on' },
      { kind: 'code', text: 'let x = 1;', label: 'ts' },
      { kind: 'heading', level: 6, text: 'six' },
    ]);
  });

  it.each([
    ['only blank lines give no block', '\n  \n\t\n', []],
    ['three backticks and c++ begin a paragraph', '```c++\nint x;', [{ kind: 'paragraph', text: '```c++ int x;' }]],
    ['a fence without a closing line runs to the end', '```\na\n\nb', [{ kind: 'code', text: 'a\n\nb', label: '' }]],
    ['seven "#" and a word is a paragraph', '####### word', [{ kind: 'paragraph', text: '####### word' }]],
    ['a paragraph stops before a heading', 'text\n## h', [{ kind: 'paragraph', text: 'text' }, { kind: 'heading', level: 2, text: 'h' }]],
    ['a paragraph stops before a fence-like line', 'text\n```x y', [{ kind: 'paragraph', text: 'text' }, { kind: 'paragraph', text: '```x y' }]],
  ] as const)('%s', (_name, text, blocks) => {
    expect(parseMarkdown(text)).toEqual(blocks);
  });
});

describe('parseInline', () => {
  it.each([
    ['plain text', 'just text', [['plain', 'just text']]],
    ['code wins where it starts first', 'a `x*y*` b', [['plain', 'a '], ['code', 'x*y*'], ['plain', ' b']]],
    ['bold before italic at the same place', '**b** and *i*', [['bold', 'b'], ['plain', ' and '], ['italic', 'i']]],
    ['underscore forms', '__b__ _i_', [['bold', 'b'], ['plain', ' '], ['italic', 'i']]],
    ['inner text is not formatted again', '**a _b_ c**', [['bold', 'a _b_ c']]],
    ['an unmatched marker stays plain', 'a * b', [['plain', 'a * b']]],
    ['markers with nothing inside stay plain', '``', [['plain', '``']]],
  ] as const)('%s', (_name, text, expected) => {
    expect(parseInline(text).map((s) => [s.kind, s.text])).toEqual(expected);
  });
});
