import { useCallback, useEffect, useMemo, useState } from 'react';
import { isLoadedRecord, type DiffFileResult } from '../bridge/records';
import { itemsInBand, itemStarts } from '../views/windowedRows';
import { ScrollRootContext } from './RowPool';
import { DiffFileCard } from './DiffFileCard';
import { cardBody, type DiffMode, type PreviewSide } from './fileList';

/** Space between two cards, and below the last one together with the list's own padding. */
const CARD_GAP = 12;
/** The list's padding above the first card. */
const LIST_TOP = 12;
/** How far beyond the visible part cards are drawn, so that scrolling shows no gap. */
const OVERSCAN_PX = 800;
/** Stands in for the list's height until it has been laid out. */
const FALLBACK_HEIGHT = 800;

// A card's height before it has been drawn: a header of one line (a file at the root) or
// two (its folders above its name), and a body by what it shows. Wrong guesses only move the
// scroll bar; a drawn card is measured and its real height used from then on.
const HEADER_ONE_LINE = 38;
const HEADER_TWO_LINES = 51;
const BODY_WAITING = 70;
const BODY_PREVIEW = 400;
const BODY_BINARY = 560;

export function estimateCardHeight(file: DiffFileResult, expanded: boolean, mode: DiffMode): number {
  const header = file.path.includes('/') ? HEADER_TWO_LINES : HEADER_ONE_LINE;
  if (!expanded) {
    return header + CARD_GAP;
  }
  let body: number;
  if (!isLoadedRecord(file)) {
    body = BODY_WAITING;
  } else {
    const lines = file.diff?.lines.length ?? 0;
    switch (cardBody(file, mode)) {
      case 'emptyNotice':
        body = BODY_WAITING;
        break;
      case 'binary':
        body = BODY_BINARY;
        break;
      case 'preview':
        body = BODY_PREVIEW;
        break;
      case 'annotated':
        body = 32 + lines * 24;
        break;
      case 'lines':
        body = lines * 20;
        break;
    }
  }
  return header + 1 + body + CARD_GAP;
}

interface Measured {
  height: number;
  expanded: boolean;
}

export interface DiffCardListProps {
  files: DiffFileResult[];
  expanded: ReadonlySet<string>;
  onToggle: (path: string) => void;
  mode: DiffMode;
  side: PreviewSide;
  labelA: string;
  labelB: string;
}

/**
 * The scrolling list of file cards. Only the cards in and near the visible part are drawn: a
 * comparison can name tens of thousands of files, and a card each would keep the window busy
 * for seconds and hold gigabytes. The others are stood in for by two spacers, whose heights
 * come from each card's measured height once it has been drawn, or an estimate before.
 */
export function DiffCardList({ files, expanded, onToggle, mode, side, labelA, labelB }: DiffCardListProps) {
  const [box, setBox] = useState<HTMLDivElement | null>(null);
  const [view, setView] = useState({ scrollTop: 0, height: FALLBACK_HEIGHT });
  // Heights of drawn cards by path, each with the expansion it was measured in; a change of
  // mode or side changes every body, so the heights measured before are forgotten.
  const measured = useMemo(() => new Map<string, Measured>(), [mode, side]);
  const [measuredRound, setMeasuredRound] = useState(0);

  useEffect(() => {
    if (!box) {
      return;
    }
    const read = () => setView({ scrollTop: box.scrollTop, height: box.clientHeight || FALLBACK_HEIGHT });
    read();
    box.addEventListener('scroll', read, { passive: true });
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(read);
    resized?.observe(box);
    return () => {
      box.removeEventListener('scroll', read);
      resized?.disconnect();
    };
  }, [box]);

  const observer = useMemo(() => {
    if (typeof ResizeObserver === 'undefined') {
      return null;
    }
    return new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const el = entry.target as HTMLElement;
        const path = el.dataset.path;
        if (path === undefined) {
          continue;
        }
        const height = entry.borderBoxSize?.[0]?.blockSize ?? el.getBoundingClientRect().height;
        const isExpanded = el.dataset.expanded === 'true';
        const held = measured.get(path);
        if (!held || held.height !== height || held.expanded !== isExpanded) {
          measured.set(path, { height, expanded: isExpanded });
          changed = true;
        }
      }
      if (changed) {
        setMeasuredRound((r) => r + 1);
      }
    });
  }, [measured]);
  useEffect(() => () => observer?.disconnect(), [observer]);

  const observe = useCallback(
    (el: HTMLDivElement | null) => {
      if (!el || !observer) {
        return;
      }
      observer.observe(el);
      return () => observer.unobserve(el);
    },
    [observer],
  );

  const starts = useMemo(
    () =>
      itemStarts(files.length, (i) => {
        const file = files[i]!;
        const open = expanded.has(file.path);
        const held = measured.get(file.path);
        return held && held.expanded === open ? held.height : estimateCardHeight(file, open, mode);
      }),
    // `measuredRound` stands for the contents of `measured`.
    [files, expanded, mode, measured, measuredRound],
  );
  const top = view.scrollTop - LIST_TOP;
  const shown = itemsInBand(starts, top - OVERSCAN_PX, top + view.height + OVERSCAN_PX);
  const total = starts[files.length]!;

  return (
    <div ref={setBox} className="min-h-0 flex-1 overflow-y-auto px-4 py-3" data-testid="diff-list">
      <ScrollRootContext.Provider value={box}>
        <div className="mx-auto max-w-[1024px] pb-3">
          <div style={{ height: starts[shown.first] }} />
          {files.slice(shown.first, shown.last).map((f) => {
            const open = expanded.has(f.path);
            return (
              <div key={f.path} ref={observe} data-path={f.path} data-expanded={open} className="pb-3">
                <DiffFileCard
                  file={f}
                  expanded={open}
                  onToggle={onToggle}
                  mode={mode}
                  side={side}
                  labelA={labelA}
                  labelB={labelB}
                />
              </div>
            );
          })}
          <div style={{ height: total - starts[shown.last]! }} />
        </div>
      </ScrollRootContext.Provider>
    </div>
  );
}
