import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, settle } from '../../test/render';
import { itemStarts } from '../../views/windowedRows';
import { blockPieces, guessHeights, type PaneBlock } from './paneChunks';
import { lineAtY, TextPane, yOfLine, type Geometry } from './TextPane';

type Size = { width: number; height: number };

/** A resize observer that reports when told to, as the engine does after laying the page out. */
class FakeObserver {
  static all: FakeObserver[] = [];
  readonly targets = new Set<Element>();
  constructor(private readonly callback: ResizeObserverCallback) {
    FakeObserver.all.push(this);
  }
  observe(target: Element) {
    this.targets.add(target);
  }
  unobserve(target: Element) {
    this.targets.delete(target);
  }
  disconnect() {
    this.targets.clear();
  }
  /** Reports the observed elements that `sizeOf` gives a size for. */
  report(sizeOf: (el: Element) => Size | null) {
    const entries = [...this.targets].flatMap((target) => {
      const size = sizeOf(target);
      return size
        ? [{ target, contentRect: size, borderBoxSize: [{ inlineSize: size.width, blockSize: size.height }] } as unknown as ResizeObserverEntry]
        : [];
    });
    if (entries.length > 0) {
      this.callback(entries, this as unknown as ResizeObserver);
    }
  }
}

const reportAll = (sizeOf: (el: Element) => Size | null) => settle(() => FakeObserver.all.forEach((o) => o.report(sizeOf)));

describe('TextPane in a page with layout', () => {
  const reads: string[] = [];
  beforeEach(() => {
    FakeObserver.all = [];
    reads.length = 0;
    vi.stubGlobal('ResizeObserver', FakeObserver);
    const original = window.getComputedStyle.bind(window);
    vi.spyOn(window, 'getComputedStyle').mockImplementation((el, pseudo) => {
      reads.push('getComputedStyle');
      return original(el, pseudo);
    });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(() => {
      reads.push('getBoundingClientRect');
      return new DOMRect();
    });
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(() => {
      reads.push('offsetHeight');
      return 0;
    });
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it('reads no layout itself and places its pieces by the sizes the engine reports', async () => {
    // 200 short lines: five pieces of 40 lines.
    const blocks: PaneBlock[] = [{ kind: 'text', text: 'x\n'.repeat(200) }];
    const view = await render(<TextPane blocks={blocks} />);
    const pane = view.get('pane-text');
    const whole = pane.firstElementChild as HTMLElement;
    const probe = pane.parentElement!.querySelector('[aria-hidden]');
    expect(probe).not.toBeNull();

    // The box 600 px wide, a cell of 7 × 20 px: every line a row, so the text is 200 × 20 px.
    await reportAll((el) => (el === pane ? { width: 600, height: 240 } : el === probe ? { width: 70, height: 20 } : null));
    expect(whole.style.height).toBe('4000px');
    // The first piece drawn taller than guessed (as if its lines wrapped): the text grows by as much.
    await reportAll((el) => ((el as HTMLElement).dataset.chunk === '0' ? { width: 600, height: 1000 } : null));
    expect(whole.style.height).toBe('4200px');
    // A pane drawn later takes the page's cell as measured, with no probe of its own.
    const later = await render(<TextPane blocks={[{ kind: 'text', text: 'y\n'.repeat(40) }]} />);
    const second = later.all('pane-text')[1]!;
    expect(second.parentElement!.querySelector('[aria-hidden]')).toBeNull();
    expect((second.firstElementChild as HTMLElement).style.height).toBe('800px');

    expect(reads).toEqual([]);
    await later.unmount();
    await view.unmount();
  });
});

describe('a line\'s place in a pane, for scrolling it with the others', () => {
  // Lines 5-14 of a side, a note of the lines left out, then lines 40-44; pieces of 4 lines of 18 px.
  const lines = (first: number, n: number) => Array.from({ length: n }, (_, k) => `line ${first + k}\n`).join('');
  const blocks: PaneBlock[] = [
    { kind: 'text', text: lines(5, 10), firstLine: 5 },
    { kind: 'note', text: '25 lines without conflicts' },
    { kind: 'text', text: lines(40, 5), firstLine: 40 },
  ];
  const chunks = blockPieces(blocks, 4);
  const heights = guessHeights(chunks, 200, 18);
  const starts = itemStarts(chunks.count, (i) => heights[i]!);
  const texts = Int32Array.from(Array.from(chunks.block).flatMap((b, i) => (blocks[b]!.kind === 'text' ? [i] : [])));
  const g: Geometry = { blocks, chunks, starts, perRow: 200, texts };

  it.each([5, 6.5, 8, 9, 14.25, 40, 42.5])('line %d stands where it is found again', (line) => {
    expect(lineAtY(g, yOfLine(g, line))).toBeCloseTo(line);
  });

  it('places lines by rows, a line left out at the end of the part before it, and a note at the next line shown', () => {
    expect(yOfLine(g, 5)).toBe(0);
    expect(yOfLine(g, 9.5)).toBe(4.5 * 18);
    const note = starts[chunks.block.indexOf(1)]!;
    expect(yOfLine(g, 20)).toBe(note);
    expect(lineAtY(g, note + 1)).toBe(40);
  });
});
