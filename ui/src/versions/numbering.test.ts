import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { graph, node } from '../test/fixtures';
import { numberVersions, versionFileLabel, versionLabel } from './numbering';

const numbers = (g: ReturnType<typeof graph> | null) => Object.fromEntries(numberVersions(g));

describe('numberVersions', () => {
  it('is empty for no graph and for no versions', () => {
    expect(numbers(null)).toEqual({});
    expect(numbers(graph([]))).toEqual({});
  });

  it.each([
    {
      name: 'a linear history by age',
      nodes: [node('a', 1, [], ['b']), node('b', 2, ['a'], ['c']), node('c', 3, ['b'])],
      expected: { a: 1, b: 2, c: 3 },
    },
    {
      name: 'a branch and its merge',
      nodes: [
        node('r', 1, [], ['s', 't']),
        node('s', 2, ['r'], ['m']),
        node('t', 3, ['r'], ['m']),
        node('m', 4, ['s', 't']),
      ],
      expected: { r: 1, s: 2, t: 3, m: 4 },
    },
    {
      name: 'equal timestamps by the smaller id',
      nodes: [node('r', 1, [], ['y', 'x']), node('x', 5, ['r']), node('y', 5, ['r'])],
      expected: { r: 1, x: 2, y: 3 },
    },
    {
      name: 'a child older than its parent after the parent',
      nodes: [node('c', 1, ['p']), node('p', 2, [], ['c'])],
      expected: { p: 1, c: 2 },
    },
    {
      name: 'a version whose parent is missing as a root',
      nodes: [node('a', 1), node('orphan', 2, ['gone'])],
      expected: { a: 1, orphan: 2 },
    },
    {
      name: 'a cycle numbered last by age',
      nodes: [node('a', 1), node('x', 3, ['y'], ['y']), node('y', 2, ['x'], ['x'])],
      expected: { a: 1, y: 2, x: 3 },
    },
  ])('numbers $name', ({ nodes, expected }) => {
    expect(numbers(graph(nodes))).toEqual(expected);
  });
});

describe('version labels', () => {
  beforeEach(() => setLanguage('en-US'));

  it.each([
    ['en-US', 12, 'Version 12', 'Version12'],
    ['zh-CN', 12, '版本 12', '版本12'],
    ['en-US', undefined, 'Unknown version', 'Version'],
    ['en-US', 0, 'Unknown version', 'Version'],
    ['zh-CN', null, '未知版本', '版本'],
  ])('in %s, %j gives %j and %j', (lang, n, label, file) => {
    setLanguage(lang);
    expect(versionLabel(n)).toBe(label);
    expect(versionFileLabel(n)).toBe(file);
  });
});
