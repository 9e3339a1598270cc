import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { conflictsPreview, mergeFile } from '../test/fixtures';
import { summaryText, unresolvedText } from './countTexts';

const files = (n: number, conflicts: (i: number) => number) =>
  Array.from({ length: n }, (_, i) => mergeFile(`f${i}`, 'Conflict', { conflicts: conflicts(i) }));

afterEach(() => setLanguage('en-US'));

describe('the counts of the header and the footer', () => {
  // 3,000 files, 18 of them with two conflicts; one log with 3,000 conflicts; a clean merge.
  const many = conflictsPreview(files(3000, (i) => (i < 18 ? 2 : 1)), { autoMergedCount: 0 });
  const oneLog = conflictsPreview(files(1, () => 3000), { autoMergedCount: 1234 });
  const single = conflictsPreview(files(1, () => 1), { autoMergedCount: 1 });
  const clean = conflictsPreview([], { autoMergedCount: 12000, conflictCount: 0 });

  it.each([
    ['en-US', many, '3,000 files with conflicts (3,018 conflicts) · 0 auto merged'],
    ['en-US', oneLog, '1 file with conflicts (3,000 conflicts) · 1,234 auto merged'],
    ['en-US', single, '1 file with conflicts (1 conflict) · 1 auto merged'],
    ['en-US', clean, 'No conflicts · 12,000 auto merged'],
    ['zh-CN', many, '3,000 个文件有冲突（共 3,018 个冲突）· 0 个自动合并'],
    ['zh-CN', oneLog, '1 个文件有冲突（共 3,000 个冲突）· 1,234 个自动合并'],
    ['zh-CN', clean, '没有冲突 · 12,000 个自动合并'],
  ])('header in %s', (language, preview, text) => {
    setLanguage(language);
    expect(summaryText(preview)).toBe(text);
  });

  it.each([
    ['en-US', 2997, '2,997 files undecided'],
    ['en-US', 1, '1 file undecided'],
    ['zh-CN', 2997, '还有 2,997 个文件未处理'],
    ['zh-CN', 1, '还有 1 个文件未处理'],
  ])('footer in %s with %i', (language, n, text) => {
    setLanguage(language);
    expect(unresolvedText(n)).toBe(text);
  });
});
