// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MergeFilePreview } from '../bridge/records';
import { deferred } from '../test/fakePlatform';
import { mergeFile } from '../test/fixtures';
import { RecordLoader, ROUND_DELAY_MS, ROUND_FILES, type Fetched } from './recordLoader';

const paths = (from: number, to: number) => Array.from({ length: to - from }, (_, k) => `f${from + k}.py`);

let asked: { path: string; answer: ReturnType<typeof deferred<MergeFilePreview>> }[];
let rounds: Fetched[][];
let loader: RecordLoader;

beforeEach(() => {
  vi.useFakeTimers();
  asked = [];
  rounds = [];
  loader = new RecordLoader(
    (path) => {
      const answer = deferred<MergeFilePreview>();
      asked.push({ path, answer });
      return answer.promise;
    },
    (answers) => rounds.push(answers),
    (e) => String(e),
  );
});

afterEach(() => {
  vi.useRealTimers();
});

/** Answers every file asked for and not answered yet; lets the round finish. */
async function answerAll(fail: (path: string) => boolean = () => false): Promise<void> {
  for (const a of asked) {
    if (fail(a.path)) {
      a.answer.reject(`no file ${a.path} in this merge`);
    } else {
      a.answer.resolve(mergeFile(a.path, 'Conflict', { loaded: true }));
    }
  }
  await vi.advanceTimersByTimeAsync(0);
}

describe('fetching the records of cards near the view', () => {
  it('asks for a few files a round, those near the view when the round starts', async () => {
    // A fast scroll: each view's cards wanted for a moment only.
    for (let at = 0; at < 300; at += 10) {
      loader.want(paths(at, at + 4));
      await vi.advanceTimersByTimeAsync(ROUND_DELAY_MS / 4);
    }
    loader.want(paths(500, 520));
    await vi.advanceTimersByTimeAsync(ROUND_DELAY_MS);
    expect(asked.length).toBeLessThanOrEqual(ROUND_FILES);
    // While a round is on its way, nothing more is asked for.
    loader.want(paths(600, 620));
    await vi.advanceTimersByTimeAsync(ROUND_DELAY_MS * 5);
    const first = asked.map((a) => a.path);
    expect(first.length).toBeLessThanOrEqual(ROUND_FILES);
    await answerAll();
    // The round's answers come together, then the next round takes the view of now.
    expect(rounds).toHaveLength(1);
    expect(rounds[0]!.map((a) => a.path)).toEqual(first);
    asked = [];
    await vi.advanceTimersByTimeAsync(ROUND_DELAY_MS);
    expect(asked.map((a) => a.path)).toEqual(paths(600, 600 + ROUND_FILES));
  });

  it('asks for every wanted file once, its failure an answer too', async () => {
    loader.want(paths(0, 10));
    await vi.advanceTimersByTimeAsync(ROUND_DELAY_MS);
    await answerAll((p) => p === 'f3.py');
    expect(rounds[0]![3]).toEqual({ path: 'f3.py', error: 'no file f3.py in this merge' });
    // The same view again: only the two not asked for yet.
    loader.want(paths(0, 10));
    await vi.advanceTimersByTimeAsync(ROUND_DELAY_MS);
    expect(asked.slice(ROUND_FILES).map((a) => a.path)).toEqual(['f8.py', 'f9.py']);
    await answerAll();
    loader.want(paths(0, 10));
    await vi.advanceTimersByTimeAsync(ROUND_DELAY_MS * 3);
    expect(asked).toHaveLength(10);
  });

  it('hands nothing over once closed', async () => {
    loader.want(paths(0, 3));
    await vi.advanceTimersByTimeAsync(ROUND_DELAY_MS);
    loader.close();
    await answerAll();
    expect(rounds).toEqual([]);
  });
});
