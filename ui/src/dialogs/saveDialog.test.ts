import { describe, expect, it } from 'vitest';
import { status } from '../test/fixtures';
import { DEFAULT_IGNORE_TEMPLATE } from './ignoreTemplate';
import { elapsedSeconds, saveButtonDisabled, saveInfo } from './saveDialog';

describe('elapsed seconds of a running save', () => {
  it.each([
    [300, 1],
    [1000, 1],
    [1499, 1],
    [1500, 2],
    [2400, 2],
    [2500, 3],
    [61_000, 61],
  ])('%i ms reads %i', (ms, seconds) => {
    expect(elapsedSeconds(10_000, 10_000 + ms)).toBe(seconds);
  });
});

describe('information area and save button', () => {
  const dirty = status('a', { new_files: ['x'] });
  const clean = status('a');
  const summary = { version: 'abc1234', files: 1, message: 'm' };
  it.each([
    ['summary wins over everything', summary, true, dirty, 'summary'],
    ['saving wins over the status', null, true, dirty, 'saving'],
    ['no status', null, false, null, 'statusUnknown'],
    ['clean status', null, false, clean, 'noChanges'],
    ['changes', null, false, dirty, 'changes'],
  ] as const)('%s', (_what, sum, saving, s, info) => {
    expect(saveInfo(sum, saving, s)).toBe(info);
  });

  it.each([
    ['no status', false, null, false],
    ['dirty', false, dirty, false],
    ['clean', false, clean, true],
    ['saving', true, dirty, true],
  ] as const)('button with %s: disabled %s', (_what, saving, s, disabled) => {
    expect(saveButtonDisabled(saving, s)).toBe(disabled);
  });
});

describe('default ignore template', () => {
  it('has 28 lines, 211 characters and no final line feed', () => {
    expect(DEFAULT_IGNORE_TEMPLATE.split('\n')).toHaveLength(28);
    expect(DEFAULT_IGNORE_TEMPLATE).toHaveLength(211);
    expect(DEFAULT_IGNORE_TEMPLATE.endsWith('\n')).toBe(false);
    expect(DEFAULT_IGNORE_TEMPLATE.split('\n').filter((l) => l.startsWith('#'))).toHaveLength(4);
  });
});
