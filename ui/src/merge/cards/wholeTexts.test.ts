import { describe, expect, it, vi } from 'vitest';
import type { MergeFilePreview } from '../../bridge/records';
import { deferred } from '../../test/fakePlatform';
import { mergeFile } from '../../test/fixtures';
import { WholeTexts, type WholeTextsKey } from './wholeTexts';

const key = (file: string): WholeTextsKey => ({ path: '/p', source: 's'.repeat(64), target: 't'.repeat(64), file });
const record = (path: string) => mergeFile(path, 'Conflict', { oursContent: `whole ${path}\n` });

describe('whole texts of a cut conflict', () => {
  it('asks once for a file while its texts are on their way and once they came', async () => {
    const answer = deferred<MergeFilePreview>();
    const fetchWhole = vi.fn(() => answer.promise);
    const texts = new WholeTexts(fetchWhole);
    const first = texts.fetch(key('a.log'));
    const second = texts.fetch(key('a.log'));
    expect(texts.held(key('a.log'))).toBeNull();
    answer.resolve(record('a.log'));
    expect(await first).toBe(await second);
    expect(texts.held(key('a.log'))).toEqual(record('a.log'));
    await texts.fetch(key('a.log'));
    expect(fetchWhole.mock.calls).toEqual([[key('a.log')]]);
  });

  it.each([
    ['another file', { file: 'b.log' }],
    ['another source', { source: 'x'.repeat(64) }],
    ['another target', { target: 'y'.repeat(64) }],
    ['another folder', { path: '/q' }],
  ])('keeps one file only: %s replaces it', async (_name, other) => {
    const fetchWhole = vi.fn((k: WholeTextsKey) => Promise.resolve(record(k.file)));
    const texts = new WholeTexts(fetchWhole);
    await texts.fetch(key('a.log'));
    const next = { ...key('a.log'), ...other };
    await texts.fetch(next);
    expect(texts.held(key('a.log'))).toBeNull();
    expect(texts.held(next)).not.toBeNull();
    await texts.fetch(key('a.log'));
    expect(fetchWhole).toHaveBeenCalledTimes(3);
  });

  it('asks again after a refusal', async () => {
    const fetchWhole = vi
      .fn<(k: WholeTextsKey) => Promise<MergeFilePreview>>()
      .mockRejectedValueOnce(new Error('too large'))
      .mockResolvedValueOnce(record('a.log'));
    const texts = new WholeTexts(fetchWhole);
    await expect(texts.fetch(key('a.log'))).rejects.toThrow('too large');
    expect(texts.held(key('a.log'))).toBeNull();
    expect(await texts.fetch(key('a.log'))).toEqual(record('a.log'));
    expect(fetchWhole).toHaveBeenCalledTimes(2);
  });
});
