import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { enUS, zhCN, type MessageKey } from './messages';
import { getLanguage, resetLanguageFromStorage, setLanguage, setMergeTargetCurrent, translate } from './translate';

const placeholders = (text: string) => text.match(/\{[a-z]+\}/g) ?? [];

describe('message table', () => {
  const keys = Object.keys(enUS) as MessageKey[];

  it('holds 457 keys in both languages', () => {
    expect(keys).toHaveLength(457);
    expect(Object.keys(zhCN).sort()).toEqual([...keys].sort());
  });

  it('gives both texts of a key the same placeholders in the same order, none twice', () => {
    let withPlaceholders = 0;
    for (const key of keys) {
      const en = placeholders(enUS[key]);
      expect(placeholders(zhCN[key]), key).toEqual(en);
      expect(new Set(en).size, key).toBe(en.length);
      if (en.length > 0) {
        withPlaceholders++;
      }
    }
    expect(withPlaceholders).toBe(130);
  });

  it.each([
    ['app.name', 'NUVEK', 'NUVEK'],
    ['status.stats', '{commits} 提交 / {objects} 对象 ({size})', '{commits} commits / {objects} objects ({size})'],
    ['version.fileName', '版本{n}', 'Version{n}'],
    ['backtrack.warningDirty', '检测到未保存的改动，回溯将丢失这些改动！', 'Unsaved changes detected — backtracking will lose them!'],
    ['merge.resultPlaceholder', '选择一种处理方式，或点击“手动编辑”后输入最终内容。', 'Choose a resolution, or click Edit result and enter the final content.'],
    ['merge.blocksDecided', '已处理 {n}/{total} 个冲突', '{n} of {total} conflicts decided'],
    ['merge.baseConflicted', '共同祖先由多个祖先合并而成，其中含有冲突，不能选用', 'The common base was merged from several ancestors and holds conflicts of its own, so it cannot be picked'],
    ['init.ignoreHint', '这些目录/文件不会被纳入版本管理。已预填常见缓存目录，可按需增删。', "These files/dirs won't be tracked. Common caches are pre-filled; edit as needed."],
  ] as const)('%s reads as quoted', (key, zh, en) => {
    expect(zhCN[key]).toBe(zh);
    expect(enUS[key]).toBe(en);
  });
});

describe('translate', () => {
  beforeEach(() => {
    localStorage.clear();
    setLanguage('zh-CN');
  });
  afterEach(() => localStorage.clear());

  it.each([
    ['zh-CN', 'version.label', { n: 12 }, '版本 12'],
    ['en-US', 'version.label', { n: 12 }, 'Version 12'],
    ['fr-FR', 'version.label', { n: 12 }, 'Version 12'],
    ['', 'status.clean', undefined, 'clean'],
    ['en-US', 'status.changes', undefined, '{n} changes'],
    ['en-US', 'status.changes', { x: 1 }, '{n} changes'],
    ['en-US', 'projectSettings.backupDone', { path: 'C:\\a$&$1{n}' }, 'Backed up to C:\\a$&$1{n}'],
    ['en-US', 'status.stats', { size: '1.0 KiB', commits: 3, objects: 1024 }, '3 commits / 1024 objects (1.0 KiB)'],
    ['zh-CN', 'update.available', { next: '0.4.0', current: '0.3.7' }, '发现新版本 0.4.0（当前 0.3.7）。是否现在下载并安装？'],
  ] as const)('in %j, %s with %j gives %j', (lang, key, values, expected) => {
    setLanguage(lang);
    expect(translate(key, values)).toBe(expected);
  });

  it.each([
    ['zh-CN', false, 'merge.ours', '保留目标版本'],
    ['zh-CN', true, 'merge.ours', '保留当前版本'],
    ['zh-CN', false, 'merge.stepPane', '{path} → {side}'],
    ['zh-CN', true, 'merge.clashTheirs', '保留这个文件会与文件夹 {folder}/（属于 {version}）冲突：请改用当前版本，或先在选中版本这条线上给这个文件改名。'],
    ['zh-CN', false, 'merge.clashTheirs', '保留这个文件会与文件夹 {folder}/（属于 {version}）冲突：请改用目标版本，或先在选中版本这条线上给这个文件改名。'],
    ['zh-CN', true, 'legend.current', '当前版本'],
    ['en-US', true, 'merge.ours', 'Keep target'],
    ['en-US', false, 'merge.sideOurs', 'the target'],
  ] as const)('in %s, a merge into the current version %s: %s reads %j', (lang, current, key, expected) => {
    setLanguage(lang);
    setMergeTargetCurrent(current);
    try {
      expect(translate(key)).toBe(expected);
    } finally {
      setMergeTargetCurrent(false);
    }
  });

  it('replaces only the first occurrence of a placeholder', () => {
    setLanguage('en-US');
    expect(translate('version.label', { n: '{n}{n}' })).toBe('Version {n}{n}');
  });

  it('gives an unknown key back unchanged', () => {
    expect(translate('no.suchKey' as MessageKey)).toBe('no.suchKey');
    expect(translate('toString' as MessageKey)).toBe('toString');
  });

  it('remembers the language in local storage and reads it back on load', () => {
    setLanguage('en-US');
    expect(localStorage.getItem('lirn-lang')).toBe('en-US');
    localStorage.setItem('lirn-lang', '');
    resetLanguageFromStorage();
    expect(getLanguage()).toBe('zh-CN');
    localStorage.setItem('lirn-lang', 'xx');
    resetLanguageFromStorage();
    expect(getLanguage()).toBe('xx');
  });
});
