import { describe, expect, it } from 'vitest';
import type { FsckResult } from '../bridge/records';
import {
  appendPreset,
  BINARY_PRESET,
  backupFileName,
  CACHE_PRESET,
  DEFAULT_RULES,
  fillDefaults,
  healthState,
  repairEnabled,
} from './projectSettings';

describe('fillDefaults', () => {
  it.each([
    ['', DEFAULT_RULES],
    [' \n\t', DEFAULT_RULES],
    ['*.tmp', '*.tmp'],
  ])('%j', (text, expected) => {
    expect(fillDefaults(text)).toBe(expected);
  });

  it('has four lines and no line end after the last', () => {
    expect(DEFAULT_RULES.split('\n')).toHaveLength(4);
    expect(DEFAULT_RULES.endsWith('\n')).toBe(false);
  });
});

describe('appendPreset', () => {
  it.each([
    ['empty editor: an empty first line', '', BINARY_PRESET, '\n*.bin\n*.zip\n*.7z\n*.mp4\n*.iso'],
    ['applied twice: no change', '\n*.bin\n*.zip\n*.7z\n*.mp4\n*.iso', BINARY_PRESET, '\n*.bin\n*.zip\n*.7z\n*.mp4\n*.iso'],
    ['"dist" is not "dist/"', 'dist\r\n', CACHE_PRESET, 'dist\n\nnode_modules/\ndist/\nbuild/\ntarget/\n.cache/'],
    ['present entries compare trimmed', '  *.zip  \n*.bin', BINARY_PRESET, '  *.zip  \n*.bin\n*.7z\n*.mp4\n*.iso'],
    ['all present: only line ends change', '*.bin\r\n*.zip\r\n*.7z\r\n*.mp4\r\n*.iso', BINARY_PRESET, '*.bin\n*.zip\n*.7z\n*.mp4\n*.iso'],
  ])('%s', (_name, text, preset, expected) => {
    expect(appendPreset(text, preset)).toBe(expected);
  });
});

describe('backupFileName', () => {
  const lastDay = new Date(Date.UTC(2026, 11, 31, 23, 30));
  it.each([
    ['/home/u/site', 'site-lirn-backup-20261231.zip'],
    ['C:\\work\\site', 'site-lirn-backup-20261231.zip'],
    ['/home/u/site/', 'repo-lirn-backup-20261231.zip'],
    ['', 'repo-lirn-backup-20261231.zip'],
  ])('%j', (path, name) => {
    expect(backupFileName(path, lastDay)).toBe(name);
  });
});

describe('health', () => {
  const report = (ok: boolean, current_valid: boolean) => ({ ok, current_valid }) as FsckResult;
  it.each([
    ['no report', null, 'settings.versionLoading', 'amber', false],
    ['healthy', report(true, true), 'projectSettings.healthOk', 'green', false],
    ['broken pointer', report(false, false), 'projectSettings.healthWarn', 'amber', true],
  ])('%s', (_name, r, key, tone, repair) => {
    expect(healthState(r)).toEqual({ key, tone });
    expect(repairEnabled(false, r)).toBe(repair);
    expect(repairEnabled(true, r)).toBe(false);
  });
});
