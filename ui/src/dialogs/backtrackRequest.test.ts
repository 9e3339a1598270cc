import { describe, expect, it } from 'vitest';
import { status } from '../test/fixtures';
import { backtrackStep, confirmationShown } from './backtrackRequest';

describe('backtrack request steps', () => {
  const clean = status('cur');
  const dirty = status('cur', { deleted_files: ['gone.txt'] });
  it.each([
    ['no request', null, dirty, false, 'none', false],
    ['a run in progress', 'v1', clean, true, 'none', false],
    ['a run in progress on a dirty folder', 'v1', dirty, true, 'none', true],
    ['no status yet', 'v1', null, false, 'fetchStatus', false],
    ['a clean folder', 'v1', clean, false, 'runClean', false],
    ['a dirty folder', 'v1', dirty, false, 'confirm', true],
  ] as const)('%s', (_what, pending, s, running, step, shown) => {
    expect(backtrackStep(pending, s, running)).toBe(step);
    expect(confirmationShown(pending, s)).toBe(shown);
  });
});
