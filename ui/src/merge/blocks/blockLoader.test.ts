// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { MergeBlock, MergeBlocksReply, MergeRegion } from '../../bridge/records';
import { deferred } from '../../test/fakePlatform';
import { mergeFile } from '../../test/fixtures';
import { BlockLoader, FETCH_IN_FLIGHT, FETCH_MARGIN } from './blockLoader';

/** Lines `first`..`last` of a side whose line n reads "<side> n". */
const text = (side: string, first: number, last: number) =>
  Array.from({ length: last - first + 1 }, (_, k) => `${side} ${first + k}\n`).join('');
const block = (line: number): MergeBlock => ({ base: { line, count: 1 }, ours: { line, count: 1 }, theirs: { line, count: 1 } });
/** The region of one block with three lines on either side, as the backend cuts it. */
const regionOf = (b: MergeBlock): MergeRegion => ({
  base: { line: b.base.line - 3, text: text('base', b.base.line - 3, b.base.line + 3) },
  ours: { line: b.ours.line - 3, text: text('ours', b.ours.line - 3, b.ours.line + 3) },
  theirs: { line: b.theirs.line - 3, text: text('theirs', b.theirs.line - 3, b.theirs.line + 3) },
});

// A log of 10,000 lines with a conflict on every 10th: a thousand blocks, each its own region.
const BLOCKS = Array.from({ length: 1000 }, (_, k) => block(k * 10 + 5));
const cutLog = (carried: number) =>
  mergeFile('app.log', 'Conflict', {
    baseContent: null,
    oursContent: null,
    theirsContent: null,
    baseSize: 1 << 20,
    oursSize: 1 << 20,
    theirsSize: 1 << 20,
    regions: BLOCKS.slice(0, carried).map(regionOf),
    regionsLeftOut: 1000 - carried,
    lineCounts: { base: 10000, ours: 10000, theirs: 10000 },
    blocks: BLOCKS,
  });

/** A backend whose replies the test settles; each carries at most `budget` blocks. */
function fakeBackend(budget = Infinity) {
  const calls: { first: number; count: number; answer: (carried?: number) => Promise<void>; fail: (why: string) => Promise<void> }[] = [];
  const fetch = (first: number, count: number) => {
    const reply = deferred<MergeBlocksReply>();
    calls.push({
      first,
      count,
      answer: async (carried = Math.min(count, budget)) => {
        reply.resolve({ path: 'app.log', first, regions: BLOCKS.slice(first, first + carried).map(regionOf), through: first + carried });
        await new Promise((r) => setTimeout(r, 0));
      },
      fail: async (why) => {
        reply.reject(why);
        await new Promise((r) => setTimeout(r, 0));
      },
    });
    return reply.promise;
  };
  return { calls, fetch, windows: () => calls.map((c) => [c.first, c.count]) };
}

const placed = (loader: BlockLoader, first: number, last: number) =>
  Array.from(loader.placement.sourceOf.slice(first, last), (s) => s >= 0);

describe('fetching the lines of a cut conflict\'s blocks', () => {
  it('asks for nothing the record carries but, once, the first blocks it lacks; then for a window around the drawn blocks past it', async () => {
    const backend = fakeBackend();
    const loader = new BlockLoader(cutLog(50), backend.fetch);
    loader.want(0, 5);
    loader.want(20, 26);
    // The first call makes the backend merge the file, before the view needs it.
    expect(backend.windows()).toEqual([[50, FETCH_MARGIN]]);
    await backend.calls[0]!.answer();
    loader.want(20, 26);
    expect(backend.windows()).toHaveLength(1);
    loader.want(200, 207);
    expect(backend.windows()[1]).toEqual([200 - FETCH_MARGIN, 7 + 2 * FETCH_MARGIN]);
    await backend.calls[1]!.answer();
    expect(placed(loader, 200, 207)).toEqual(Array(7).fill(true));
    // The lines of a fetched block are those the backend sent for it.
    const source = loader.placement.sources[loader.placement.sourceOf[51]!]!;
    expect([source.theirs.firstLine, source.theirs.text.split('\n')[3]]).toEqual([512, 'theirs 515']);
  });

  it('on a fast scroll, asks for a window at a time, at most two at once, and then for where the view is', async () => {
    const backend = fakeBackend();
    const loader = new BlockLoader(cutLog(0), backend.fetch);
    for (let first = 0; first < 1000; first += 7) {
      loader.want(first, first + 6);
    }
    loader.want(994, 1000);
    // Two windows of blocks, the second beginning where the first ends, then none while they run.
    expect(backend.windows()).toEqual([
      [0, 6 + FETCH_MARGIN],
      [6 + FETCH_MARGIN, FETCH_MARGIN],
    ]);
    expect(FETCH_IN_FLIGHT).toBe(2);
    await backend.calls[0]!.answer();
    // The next call is for where the view stopped, not for what it passed.
    expect(backend.calls[2]).toMatchObject({ first: 994 - FETCH_MARGIN, count: 6 + FETCH_MARGIN });
    await backend.calls[2]!.answer();
    expect(placed(loader, 994, 1000)).toEqual(Array(6).fill(true));
    await backend.calls[1]!.answer();
    expect(backend.calls).toHaveLength(3);
  });

  it('goes on from where a reply stopped at its budget', async () => {
    const backend = fakeBackend(10);
    const loader = new BlockLoader(cutLog(0), backend.fetch);
    loader.want(0, 20);
    expect(backend.windows()).toEqual([[0, 20 + FETCH_MARGIN]]);
    await backend.calls[0]!.answer();
    expect(backend.windows()).toEqual([[0, 44], [10, 34]]);
    await backend.calls[1]!.answer();
    await backend.calls[2]!.answer();
    expect(placed(loader, 0, 30)).toEqual(Array(30).fill(true));
    // Each call goes on from the last reply's end; the last reaches a margin's worth beyond it.
    expect(backend.windows()).toEqual([[0, 44], [10, 34], [20, 24], [30, 24]]);
  });

  it('keeps a failure with its blocks and does not ask for them again', async () => {
    const backend = fakeBackend();
    const loader = new BlockLoader(cutLog(0), backend.fetch);
    loader.want(0, 5);
    await backend.calls[0]!.fail('no conflict blocks to choose from in app.log');
    expect([loader.failure(0), loader.failure(28), loader.failure(29)]).toEqual([
      'no conflict blocks to choose from in app.log',
      'no conflict blocks to choose from in app.log',
      null,
    ]);
    loader.want(0, 5);
    expect(backend.calls).toHaveLength(1);
  });

  it('places a block too large to carry in its cut region', async () => {
    const huge = mergeFile('big.log', 'Conflict', {
      ...cutLog(0),
      blocks: [{ base: { line: 1, count: 5000 }, ours: { line: 1, count: 6000 }, theirs: { line: 1, count: 7000 } }, block(8000)],
    });
    const replies: MergeBlocksReply[] = [];
    const loader = new BlockLoader(huge, async (first) => {
      const reply =
        first === 0
          ? { path: 'big.log', first, through: 1, regions: [{ ...regionOf(block(4)), base: { line: 1, text: text('base', 1, 90) }, cut: true }] }
          : { path: 'big.log', first, through: 2, regions: [regionOf(block(8000))] };
      replies.push(reply);
      return reply;
    });
    loader.want(0, 2);
    await new Promise((r) => setTimeout(r, 0));
    await new Promise((r) => setTimeout(r, 0));
    expect(replies.map((r) => r.first)).toEqual([0, 1]);
    expect(placed(loader, 0, 2)).toEqual([true, true]);
    expect(loader.placement.sources[loader.placement.sourceOf[0]!]!.cut).toBe(true);
  });
});
