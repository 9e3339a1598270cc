// The lines of a file's conflict blocks: those its record carries, and for a cut record the rest,
// fetched from the backend a window of blocks at a time as the view comes near them.
import type { MergeBlocksReply, MergeFilePreview } from '../../bridge/records';
import { errorText } from '../../bridge/invokeCommand';
import { placeBlocks, placeRegions, type BlockPlacement } from './blockExcerpts';

/** Blocks fetched beyond each edge of those drawn, so that a scroll meets them already there. */
export const FETCH_MARGIN = 24;
/** Blocks asked for in one call at most; the backend may carry fewer (its reply has a budget). */
export const FETCH_MAX = 96;
/**
 * Calls in flight at most. A fast scroll passes over far more blocks than it stops at: a call
 * for where the view was is then answered before the next is made, for where the view is.
 */
export const FETCH_IN_FLIGHT = 2;

/** Asks for the regions of blocks `first` … `first + count − 1`. */
export type FetchBlocks = (first: number, count: number) => Promise<MergeBlocksReply>;

const IDLE = 0;
const PENDING = 1;
const FAILED = 2;

/**
 * Where each block's lines are, and the fetching of those not held yet. Lives as long as its
 * record (see `blockLoaderFor`), so a view drawn again finds what was fetched; a reply that comes
 * after its view is gone is kept all the same. Listeners hear of every block placed or failed.
 */
export class BlockLoader {
  readonly placement: BlockPlacement;
  /** Goes up whenever a block is placed or fails, for views that subscribe. */
  version = 0;
  private readonly state: Uint8Array;
  private readonly failures: (string | undefined)[] = [];
  private inFlight = 0;
  private warmed = false;
  private band = { first: 0, last: 0 };
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly file: MergeFilePreview,
    readonly fetch: FetchBlocks | null,
  ) {
    this.placement = placeBlocks(file);
    this.state = new Uint8Array(this.placement.sourceOf.length);
  }

  get total(): number {
    return this.state.length;
  }

  /** Why the lines of block `index` could not be fetched, or null. */
  failure(index: number): string | null {
    return this.state[index] === FAILED ? (this.failures[index] ?? '') : null;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getVersion = (): number => this.version;

  /** The view draws blocks `first` up to `last`: fetches what it lacks near them. */
  want(first: number, last: number): void {
    this.band = { first: Math.max(0, first), last: Math.min(this.total, last) };
    this.pump();
  }

  private needed(i: number): boolean {
    return this.placement.sourceOf[i]! < 0 && this.state[i] === IDLE;
  }

  /**
   * The next window to ask for: the run of blocks lacking lines around the first such block
   * drawn, else around the nearest one within the margins (below the drawn ones first: lists
   * are read downwards), forwards first and then backwards, FETCH_MAX at most.
   */
  nextWindow(): { first: number; count: number } | null {
    const { first, last } = this.band;
    const lo = Math.max(0, first - FETCH_MARGIN);
    const hi = Math.min(this.total, last + FETCH_MARGIN);
    let k = -1;
    for (let i = first; i < hi && k < 0; i++) {
      if (this.needed(i)) {
        k = i;
      }
    }
    for (let i = first - 1; i >= lo && k < 0; i--) {
      if (this.needed(i)) {
        k = i;
      }
    }
    if (k < 0 && !this.warmed) {
      // Once, with nothing near the view to fetch, the first blocks the record lacks: the
      // backend's first call merges the file and keeps it, so that a jump of the view far into
      // the list later waits only for its own lines.
      this.warmed = true;
      k = this.placement.sourceOf.findIndex((s, i) => s < 0 && this.state[i] === IDLE);
    }
    if (k < 0) {
      return null;
    }
    this.warmed = true;
    // Never fewer than a margin's worth where there are as many to fetch: a slow scroll that
    // brings one more block into the margin at a time would otherwise ask for each alone.
    let end = k + 1;
    const endBy = Math.max(hi, Math.min(this.total, k + FETCH_MARGIN));
    while (end < endBy && end - k < FETCH_MAX && this.needed(end)) {
      end++;
    }
    let start = k;
    const startBy = Math.min(lo, Math.max(0, end - FETCH_MARGIN));
    while (start > startBy && end - start < FETCH_MAX && this.needed(start - 1)) {
      start--;
    }
    return { first: start, count: end - start };
  }

  private pump(): void {
    if (!this.fetch) {
      return;
    }
    while (this.inFlight < FETCH_IN_FLIGHT) {
      const next = this.nextWindow();
      if (!next) {
        return;
      }
      this.send(next.first, next.count);
    }
  }

  private send(first: number, count: number): void {
    this.state.fill(PENDING, first, first + count);
    this.inFlight++;
    const settle = (failure: string) => {
      for (let i = first; i < first + count; i++) {
        if (this.placement.sourceOf[i]! >= 0 || (failure === '' && i >= lastPlaced)) {
          this.state[i] = IDLE;
        } else {
          this.state[i] = FAILED;
          this.failures[i] = failure;
        }
      }
      this.inFlight--;
      this.version++;
      for (const listener of this.listeners) {
        listener();
      }
      // The blocks past the reply's `through` (its budget ended there) are asked for again,
      // with whatever else the view now lacks.
      this.pump();
    };
    // Blocks before this one that the reply carried but that no region held would be asked for
    // again and again: they count as failed, with no reason to show.
    let lastPlaced = first;
    this.fetch!(first, count).then(
      (reply) => {
        // A reply that carries nothing would be asked for again forever: its blocks fail.
        lastPlaced = reply.first === first && reply.through > first ? Math.min(reply.through, first + count) : first + count;
        placeRegions(this.placement, this.file.blocks ?? [], reply.first === first ? reply.regions : [], first, lastPlaced);
        settle('');
      },
      (e: unknown) => {
        lastPlaced = first + count;
        settle(errorText(e));
      },
    );
  }
}

const loaders = new WeakMap<MergeFilePreview, BlockLoader>();

/**
 * The loader of a record's blocks: one per record object, so it goes with the preview that
 * holds the record. Without `fetch`, only the blocks the record carries are ever placed.
 */
export function blockLoaderFor(file: MergeFilePreview, fetch: FetchBlocks | null): BlockLoader {
  const known = loaders.get(file);
  if (known && (known.fetch !== null || fetch === null)) {
    return known;
  }
  const loader = new BlockLoader(file, fetch);
  loaders.set(file, loader);
  return loader;
}
