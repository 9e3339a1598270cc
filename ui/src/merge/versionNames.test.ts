import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { nameVersionsIn, versionList, versionName } from './versionNames';

const id = (prefix: string) => prefix.padEnd(64, '0');

// Versions 2, 3, 4, 5 and 6 of a graph; two further versions share the short id 0ddba11.
const numbers: ReadonlyMap<string, number> = new Map([
  [id('725a082'), 2],
  [id('b539b35'), 3],
  [id('41da516'), 5],
  [id('6bdccb3'), 6],
  [id('0000004'), 4],
  [id('0ddba11a'), 7],
  [id('0ddba11b'), 8],
]);

beforeEach(() => setLanguage('en-US'));
afterEach(() => localStorage.clear());

describe('short ids in a text', () => {
  it.each([
    // The backend's refusals, as the engine writes them.
    ['cannot merge: conf is a file in 725a082 and a folder in b539b35', 'cannot merge: conf is a file in Version 2 and a folder in Version 3'],
    [
      'cannot merge: keeping conf as a file clashes with the folder conf/ of b539b35',
      'cannot merge: keeping conf as a file clashes with the folder conf/ of Version 3',
    ],
    ['Merge 41da516 into 6bdccb3', 'Merge Version 5 into Version 6'],
    // Next to punctuation a short id is still a word of its own.
    ['(725a082), 725a082/ and 725a082: and 725a082.', '(Version 2), Version 2/ and Version 2: and Version 2.'],
    // Ids the graph does not hold stay, as do ids two versions share.
    ['cannot merge: conf is a file in 1234567 and a folder in b539b35', 'cannot merge: conf is a file in 1234567 and a folder in Version 3'],
    ['a folder in 0ddba11', 'a folder in 0ddba11'],
    // Only whole words of seven lowercase hex digits are short ids.
    [`the version ${id('725a082')}`, `the version ${id('725a082')}`],
    ['725a0820 x725a082 725a082x 725A082 _725a082', '725a0820 x725a082 725a082x 725A082 _725a082'],
    ['repository is locked: /p/.lirn/LOCK', 'repository is locked: /p/.lirn/LOCK'],
  ])('%s', (text, named) => {
    expect(nameVersionsIn(text, numbers)).toBe(named);
  });

  it.each([
    ['en-US', 'Version 5 (41da516) → Version 6 (6bdccb3)'],
    ['zh-CN', '版本 5（41da516） → 版本 6（6bdccb3）'],
  ])('with their ids after the names in %s', (language, named) => {
    setLanguage(language);
    expect(nameVersionsIn('41da516 → 6bdccb3', numbers, 'labelWithId')).toBe(named);
  });

  it('stay as they are while no graph is known', () => {
    expect(nameVersionsIn('41da516 → 6bdccb3', new Map())).toBe('41da516 → 6bdccb3');
  });
});

describe('one version', () => {
  it.each([
    [id('b539b35'), 'label', 'Version 3'],
    ['b539b35', 'label', 'Version 3'],
    [id('b539b35'), 'labelWithId', 'Version 3 (b539b35)'],
    [id('fedcba9'), 'label', 'fedcba9'],
    [id('fedcba9'), 'labelWithId', 'fedcba9'],
    [id('0ddba11a'), 'label', 'Version 7'],
  ] as const)('%s as %s is %s', (version, form, name) => {
    expect(versionName(numbers, version, form)).toBe(name);
  });
});

describe('several versions', () => {
  it.each([
    ['en-US', [id('6bdccb3'), id('0000004')], 'Version 4 and Version 6'],
    ['zh-CN', [id('6bdccb3'), id('0000004')], '版本 4 和 版本 6'],
    ['en-US', [id('6bdccb3'), id('725a082'), id('0000004')], 'Version 2, Version 4 and Version 6'],
    ['zh-CN', [id('6bdccb3'), id('725a082'), id('0000004')], '版本 2、版本 4 和 版本 6'],
    ['en-US', [id('fedcba9'), id('6bdccb3')], 'Version 6 and fedcba9'],
    ['en-US', [id('6bdccb3')], 'Version 6'],
    ['en-US', [], ''],
  ])('in %s: %j', (language, ids, named) => {
    setLanguage(language);
    expect(versionList(numbers, ids)).toBe(named);
  });
});
