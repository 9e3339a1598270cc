import { memo, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import type { MergeFilePreview } from '../../bridge/records';
import { countText } from '../../i18n/numbers';
import { useTranslate } from '../../i18n/useTranslate';
import { useRowWindow } from '../../views/windowedRows';
import { cardOf, type Decisions } from '../cards/cardStates';
import { decisionOf, type DecisionKind } from '../cards/decision';
import { listHeight, partlyDecided, type ListRoom } from './listRoom';

/** One row of the list, in px; every row has it, so a row's place is its index times this. */
export const FILE_ROW_PX = 22;

const WORD: Record<DecisionKind, `merge.fileRow.${DecisionKind}`> = {
  none: 'merge.fileRow.none',
  ours: 'merge.fileRow.ours',
  theirs: 'merge.fileRow.theirs',
  base: 'merge.fileRow.base',
  blocks: 'merge.fileRow.blocks',
  edit: 'merge.fileRow.edit',
};

// The list's room lasts as long as the page: a merge opened again keeps the height the user gave.
let keptRoom: ListRoom = { rows: null, folded: false };

const Row = memo(function Row(props: {
  file: MergeFilePreview;
  decision: DecisionKind;
  /** How far a file whose blocks are partly picked is: decided and all, or null. */
  partly: { d: number; n: number } | null;
  current: boolean;
  onOpen: (path: string) => void;
}) {
  const t = useTranslate();
  const { file, decision, partly, current, onOpen } = props;
  const decided = decision !== 'none';
  return (
    <button
      type="button"
      data-testid="merge-file-row"
      data-path={file.path}
      data-decision={decision}
      data-partly={partly ? 'true' : undefined}
      aria-current={current ? 'true' : undefined}
      title={file.path}
      onClick={() => onOpen(file.path)}
      style={{ height: FILE_ROW_PX }}
      className={`flex w-full items-center gap-2 px-2 text-left text-[11px] ${
        current ? 'bg-accent-dim text-text-primary' : 'text-text-secondary hover:bg-bg-hover'
      }`}
    >
      <span className={`w-3 shrink-0 text-center ${decided ? 'text-green' : partly ? 'text-amber' : 'text-red'}`}>{decided ? '✓' : '•'}</span>
      <span className="min-w-0 flex-1 truncate">{file.path}</span>
      <span data-testid="merge-file-row-word" className={`shrink-0 ${decided ? 'text-text-muted' : partly ? 'text-amber' : 'text-red'}`}>
        {partly ? t('merge.fileRow.partly', { d: countText(partly.d), n: countText(partly.n) }) : t(WORD[decision])}
      </span>
    </button>
  );
});

/**
 * The conflicted files, one row each with what it is decided as; a click brings its card into
 * view. Only the rows near the list's view are drawn: a merge can conflict in thousands of files.
 * Above the rows, the search that narrows the list and the cards; below them, a handle that makes
 * the list taller or shorter, and the list folds away to leave the cards the room.
 */
export function FileList(props: {
  files: readonly MergeFilePreview[];
  decisions: Decisions;
  /** The file the user is on, kept in view in the list. */
  current: string | null;
  onOpen: (path: string) => void;
  search: string;
  onSearch: (text: string) => void;
  /** Shown in the search's row, before and after it: the row is one of the dialog's two of controls. */
  lead?: ReactNode;
  trail?: ReactNode;
}) {
  const t = useTranslate();
  const { files, decisions, current, onOpen, search, onSearch, lead, trail } = props;
  const box = useRef<HTMLDivElement>(null);
  const [room, setRoom] = useState(keptRoom);
  useEffect(() => {
    keptRoom = room;
  }, [room]);
  const height = listHeight(room, files.length, FILE_ROW_PX, window.innerHeight);
  const rows = useRowWindow(box, files.length, FILE_ROW_PX, 0, Math.max(FILE_ROW_PX, height));
  const currentIndex = current === null ? -1 : files.findIndex((f) => f.path === current);
  // The current file's row is brought into view when the cards move to another file.
  useEffect(() => {
    const el = box.current;
    if (!el || currentIndex < 0) {
      return;
    }
    const top = currentIndex * FILE_ROW_PX;
    const shown = el.clientHeight || height;
    if (top < el.scrollTop || top + FILE_ROW_PX > el.scrollTop + shown) {
      el.scrollTop = Math.max(0, top - Math.floor(shown / FILE_ROW_PX / 2) * FILE_ROW_PX);
    }
  }, [currentIndex, height]);
  // A new search shows its first matches.
  useEffect(() => {
    if (box.current) {
      box.current.scrollTop = 0;
    }
  }, [search]);

  // The handle follows the pointer by whole rows, from where the drag started.
  const drag = useRef<{ y: number; rows: number } | null>(null);
  const onHandleDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { y: e.clientY, rows: room.folded ? 0 : Math.round(height / FILE_ROW_PX) };
  };
  const onHandleMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const from = drag.current;
    if (!from) {
      return;
    }
    const rowsNow = from.rows + Math.round((e.clientY - from.y) / FILE_ROW_PX);
    setRoom(rowsNow <= 0 ? { rows: room.rows, folded: true } : { rows: rowsNow, folded: false });
  };
  const onHandleUp = () => {
    drag.current = null;
  };

  const drawn = [];
  if (!room.folded) {
    for (let i = rows.first; i < rows.last; i++) {
      const file = files[i]!;
      const decision = decisionOf(decisions, file);
      const partly = decision === 'none' ? partlyDecided(cardOf(decisions, file.path)) : null;
      // Keyed by place in the drawn rows: scrolling gives the rows' nodes the next files.
      drawn.push(
        <Row
          key={i - rows.first}
          file={file}
          decision={decision}
          partly={partly}
          current={file.path === current}
          onOpen={onOpen}
        />,
      );
    }
  }
  return (
    <div className="flex shrink-0 flex-col gap-1">
      <div className="flex items-center gap-2">
        {lead}
        <input
          type="search"
          data-testid="merge-file-search"
          value={search}
          placeholder={t('merge.fileSearch')}
          aria-label={t('merge.fileSearch')}
          onChange={(e) => onSearch(e.target.value)}
          className={`${lead ? 'w-56 shrink' : 'flex-1'} min-w-0 rounded border border-border bg-bg-secondary px-2 py-1 text-xs text-text-primary outline-none placeholder:text-text-muted focus:border-accent`}
        />
        <button
          type="button"
          data-testid="merge-file-list-fold"
          aria-expanded={!room.folded}
          onClick={() => setRoom((r) => ({ ...r, folded: !r.folded }))}
          className="shrink-0 rounded border border-border px-2 py-1 text-xs text-text-secondary hover:bg-bg-hover"
        >
          {t(room.folded ? 'merge.listUnfold' : 'merge.listFold')}
        </button>
        {trail}
      </div>
      {search !== '' && files.length === 0 && (
        <div data-testid="merge-file-search-none" className="px-2 text-xs text-text-muted">
          {t('merge.fileSearchNone', { text: search })}
        </div>
      )}
      {!room.folded && (
        <div
          ref={box}
          data-testid="merge-file-list"
          style={{ height: height + 2 }}
          className="shrink-0 overflow-y-auto rounded border border-border bg-bg-secondary"
        >
          <div style={{ height: files.length * FILE_ROW_PX, contain: 'strict', paddingTop: rows.first * FILE_ROW_PX }}>{drawn}</div>
        </div>
      )}
      <div
        data-testid="merge-file-list-resize"
        role="separator"
        aria-orientation="horizontal"
        title={t('merge.listResize')}
        onPointerDown={onHandleDown}
        onPointerMove={onHandleMove}
        onPointerUp={onHandleUp}
        onPointerCancel={onHandleUp}
        className="flex h-2 shrink-0 cursor-row-resize items-center justify-center"
      >
        <div className="h-0.5 w-10 rounded bg-border" />
      </div>
    </div>
  );
}
