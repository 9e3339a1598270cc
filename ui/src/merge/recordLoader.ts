// Fetches the whole records of conflicted files the preview carried without their contents, a
// few at a time, for the cards that come near the view.
import type { MergeFilePreview } from '../bridge/records';

/** Files asked for in one round; the next round starts when all of them have answered. */
export const ROUND_FILES = 8;
/**
 * How long a round waits after the first card asks for it, so that the cards a fast scroll only
 * passes over are not fetched: the round takes the cards near the view when it starts.
 */
export const ROUND_DELAY_MS = 40;

export type Fetched = { path: string; record: MergeFilePreview } | { path: string; error: string };

/**
 * Rounds of fetches: each takes up to `ROUND_FILES` of the files wanted at its start, in the
 * order they were given, asks for them together and hands all their answers over at once (one
 * drawing of the list for the round). A file is asked for once; its failure is an answer too.
 */
export class RecordLoader {
  private wanted: readonly string[] = [];
  private readonly asked = new Set<string>();
  private running = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private closed = false;

  constructor(
    private readonly fetchOne: (path: string) => Promise<MergeFilePreview>,
    private readonly deliver: (answers: Fetched[]) => void,
    private readonly errorText: (e: unknown) => string,
  ) {}

  /** The files near the view that still lack their contents, nearest first; replaces the last list. */
  want(paths: readonly string[]): void {
    this.wanted = paths;
    this.schedule();
  }

  /** No more rounds; answers still on their way are dropped. */
  close(): void {
    this.closed = true;
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
  }

  private schedule(): void {
    if (this.running || this.timer !== null || this.closed || !this.wanted.some((p) => !this.asked.has(p))) {
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.round();
    }, ROUND_DELAY_MS);
  }

  private async round(): Promise<void> {
    const batch = this.wanted.filter((p) => !this.asked.has(p)).slice(0, ROUND_FILES);
    if (batch.length === 0 || this.closed) {
      return;
    }
    for (const p of batch) {
      this.asked.add(p);
    }
    this.running = true;
    const answers = await Promise.all(
      batch.map((path) =>
        this.fetchOne(path).then(
          (record): Fetched => ({ path, record }),
          (e: unknown): Fetched => ({ path, error: this.errorText(e) }),
        ),
      ),
    );
    this.running = false;
    if (this.closed) {
      return;
    }
    this.deliver(answers);
    this.schedule();
  }
}
