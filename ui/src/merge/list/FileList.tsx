import { memo, useEffect, useRef } from 'react';
import type { MergeFilePreview } from '../../bridge/records';
import { useTranslate } from '../../i18n/useTranslate';
import { useRowWindow } from '../../views/windowedRows';
import type { Decisions } from '../cards/cardStates';
import { decisionOf, type DecisionKind } from '../cards/decision';

/** One row of the list, in px; every row has it, so a row's place is its index times this. */
export const FILE_ROW_PX = 22;
/** Rows the list shows at once: room enough to see where one is, and to leave the cards theirs. */
const ROWS_SHOWN = 5;

const WORD: Record<DecisionKind, `merge.fileRow.${DecisionKind}`> = {
  none: 'merge.fileRow.none',
  ours: 'merge.fileRow.ours',
  theirs: 'merge.fileRow.theirs',
  base: 'merge.fileRow.base',
  blocks: 'merge.fileRow.blocks',
  edit: 'merge.fileRow.edit',
};

const Row = memo(function Row(props: { file: MergeFilePreview; decision: DecisionKind; current: boolean; onOpen: (path: string) => void }) {
  const t = useTranslate();
  const { file, decision, current, onOpen } = props;
  const decided = decision !== 'none';
  return (
    <button
      type="button"
      data-testid="merge-file-row"
      data-path={file.path}
      data-decision={decision}
      aria-current={current ? 'true' : undefined}
      title={file.path}
      onClick={() => onOpen(file.path)}
      style={{ height: FILE_ROW_PX }}
      className={`flex w-full items-center gap-2 px-2 text-left text-[11px] ${
        current ? 'bg-accent-dim text-text-primary' : 'text-text-secondary hover:bg-bg-hover'
      }`}
    >
      <span className={`w-3 shrink-0 text-center ${decided ? 'text-green' : 'text-red'}`}>{decided ? '✓' : '•'}</span>
      <span className="min-w-0 flex-1 truncate">{file.path}</span>
      <span className={`shrink-0 ${decided ? 'text-text-muted' : 'text-red'}`}>{t(WORD[decision])}</span>
    </button>
  );
});

/**
 * The conflicted files, one row each with what it is decided as; a click brings its card into
 * view. Only the rows near the list's view are drawn: a merge can conflict in thousands of files.
 */
export function FileList(props: {
  files: readonly MergeFilePreview[];
  decisions: Decisions;
  /** The file the user is on, kept in view in the list. */
  current: string | null;
  onOpen: (path: string) => void;
}) {
  const { files, decisions, current, onOpen } = props;
  const box = useRef<HTMLDivElement>(null);
  const rows = useRowWindow(box, files.length, FILE_ROW_PX, 0, FILE_ROW_PX * ROWS_SHOWN);
  const currentIndex = current === null ? -1 : files.findIndex((f) => f.path === current);
  // The current file's row is brought into view when the cards move to another file.
  useEffect(() => {
    const el = box.current;
    if (!el || currentIndex < 0) {
      return;
    }
    const top = currentIndex * FILE_ROW_PX;
    const height = el.clientHeight || FILE_ROW_PX * ROWS_SHOWN;
    if (top < el.scrollTop || top + FILE_ROW_PX > el.scrollTop + height) {
      el.scrollTop = Math.max(0, top - FILE_ROW_PX * Math.floor(ROWS_SHOWN / 2));
    }
  }, [currentIndex]);
  const drawn = [];
  for (let i = rows.first; i < rows.last; i++) {
    const file = files[i]!;
    // Keyed by place in the drawn rows: scrolling gives the rows' nodes the next files.
    drawn.push(<Row key={i - rows.first} file={file} decision={decisionOf(decisions, file)} current={file.path === current} onOpen={onOpen} />);
  }
  return (
    <div
      ref={box}
      data-testid="merge-file-list"
      style={{ height: FILE_ROW_PX * ROWS_SHOWN + 2 }}
      className="shrink-0 overflow-y-auto rounded border border-border bg-bg-secondary"
    >
      <div style={{ height: files.length * FILE_ROW_PX, contain: 'strict', paddingTop: rows.first * FILE_ROW_PX }}>{drawn}</div>
    </div>
  );
}
