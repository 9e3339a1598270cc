import { memo, useCallback, useMemo } from 'react';
import type { BlockPick, MergeFilePreview, MergeResolution } from '../bridge/records';
import { formatBytes } from '../diff/sizeText';
import { translate } from '../i18n/translate';
import { useTranslate } from '../i18n/useTranslate';
import { useSettingsStore } from '../stores/settings';
import {
  cardHint,
  cardMergedText,
  droppedChanges,
  largestSideText,
  paneFirstPart,
  paneSelectable,
  paneSelected,
  paneSide,
  pickedSide,
  type Pane,
} from './mergeLogic';
import { blockCount, hasBlocks, noPicks } from './blockPicks';
import { BlocksView } from './BlocksView';
import { editsFromPicks, type CardAction, type CardState } from './cardStates';
import { MergeEditor } from './MergeEditor';
import type { PaneBlock } from './paneChunks';
import { paneLines } from './paneLayout';
import { TextPane } from './TextPane';
import { useWholeTextsEdit } from './useWholeTextsEdit';

const PANES: { pane: Pane; title: 'merge.base' | 'merge.ours' | 'merge.theirs' }[] = [
  { pane: 'base', title: 'merge.base' },
  { pane: 'ours', title: 'merge.ours' },
  { pane: 'theirs', title: 'merge.theirs' },
];

/** A pane's text, or why it has none and the side's size where it has one. */
const PaneBody = memo(function PaneBody({ file, pane }: { file: MergeFilePreview; pane: Pane }) {
  const language = useSettingsStore((s) => s.language);
  const lines = useMemo(() => paneLines(file, pane), [file, pane]);
  // One list for as long as the file and the language stay, so the pane is not cut up again.
  const blocks = useMemo(
    () =>
      lines?.map((l): PaneBlock => (l.kind === 'text' ? l : { kind: l.kind, text: translate(l.note.key, l.note.values) })) ??
      null,
    // `translate` reads the language; the list is made again when it changes.
    [lines, language],
  );
  if (blocks) {
    return <TextPane blocks={blocks} />;
  }
  const side = paneSide(file, pane);
  const label =
    side.kind === 'binary'
      ? translate('merge.binarySide', { size: formatBytes(side.size) })
      : side.kind === 'unread'
        ? translate('merge.unreadSide', { size: formatBytes(side.size) })
        : translate('merge.missingSide');
  return (
    <div data-testid="pane-side" className="px-2 py-1 text-[11px] text-text-muted">
      {label}
    </div>
  );
});

/**
 * One conflicted file: three sides to pick from, an editor for the merged text, or (for a text
 * merge) its conflict blocks to decide one by one. What the user chose lives in the dialog
 * (`state`, `resolution`), so the card can be drawn away and back. Drawn again only when its
 * own props change (`onAct` must stay the same function): the description field above
 * re-renders the dialog on every key.
 */
export const ConflictCard = memo(function ConflictCard(props: {
  file: MergeFilePreview;
  resolution: MergeResolution | undefined;
  state: CardState;
  /** The versions merged, as the preview names them. */
  pair: { source: string; target: string };
  onAct: (file: MergeFilePreview, action: CardAction) => void;
}) {
  const t = useTranslate();
  const { file, resolution, state, pair, onAct } = props;
  const { view, picked } = state;
  const pickState = useMemo(() => state.picks ?? noPicks(blockCount(file)), [state.picks, file]);
  // A cut file is edited from its whole texts, fetched when its editor opens.
  const { editable, opening, textFile, onEdit, leave } = useWholeTextsEdit(file, pair, onAct);
  const byBlock = hasBlocks(file);
  const fromPicks = useMemo(() => view === 'edit' && editsFromPicks(textFile), [view, textFile]);
  const hint = cardHint(file, resolution);
  const drops = droppedChanges(file, pickedSide(view, picked, resolution));
  const onPick = useCallback((index: number, pick: BlockPick) => onAct(file, { kind: 'pick', index, pick }), [file, onAct]);
  const onAll = useCallback((pick: BlockPick) => onAct(file, { kind: 'all', pick }), [file, onAct]);

  const segment = (active: boolean, enabled: boolean) =>
    `px-2 py-1 text-[11px] transition-colors ${
      active
        ? 'bg-accent text-white'
        : enabled
          ? 'text-text-secondary hover:bg-bg-hover'
          : 'cursor-default text-text-secondary opacity-40'
    }`;

  const panes = (
    <div className="grid max-h-[260px] min-h-[180px] grid-cols-3 divide-x divide-border">
      {PANES.map(({ pane, title }) => {
        const selectable = paneSelectable(file, view, pane);
        const selected = paneSelected(view, picked, resolution, pane);
        const firstPart = paneFirstPart(file, pane);
        return (
          <div
            key={pane}
            data-testid={`pane-${pane}`}
            data-selected={selected ? 'true' : 'false'}
            tabIndex={selectable ? 0 : undefined}
            onClick={
              selectable
                ? () => onAct(file, { kind: 'pane', pane })
                : undefined
            }
            className={`flex max-h-[260px] min-h-0 min-w-0 flex-col ${selectable ? 'cursor-pointer hover:bg-accent/[0.045]' : ''} ${
              selected ? 'bg-accent-dim ring-1 ring-inset ring-accent' : ''
            }`}
          >
            <div className={`shrink-0 px-2 py-1 text-[10px] ${selected ? 'bg-accent-dim text-accent' : 'bg-bg-tertiary text-text-muted'}`}>
              {t(title)}
            </div>
            {firstPart && (
              <div data-testid="pane-first-part" className="shrink-0 border-b border-border px-2 py-0.5 text-[10px] text-text-muted">
                {t('merge.firstPart', firstPart)}
              </div>
            )}
            <PaneBody file={file} pane={pane} />
          </div>
        );
      })}
    </div>
  );

  return (
    // Never squeezed by the scrolling body: the panes keep their heights and the body scrolls.
    <div data-testid="conflict-card" data-path={file.path} className="shrink-0 overflow-hidden rounded border border-border bg-bg-secondary">
      <div className="flex items-center gap-3 border-b border-border px-3 py-2">
        <div className="min-w-0 flex-1">
          <div className="truncate text-xs text-text-primary">{file.path}</div>
          {resolution ? (
            <div data-testid="conflict-decided" className="text-[10px] text-green">
              {t('merge.conflictsDecided', { n: file.conflicts })}
            </div>
          ) : (
            <div className="text-[10px] text-red">{t('merge.conflicts', { n: file.conflicts })}</div>
          )}
        </div>
        <div className="flex shrink-0 overflow-hidden rounded border border-border">
          <button
            type="button"
            data-testid="conflict-select"
            className={segment(view === 'select', true)}
            onClick={() => leave({ kind: 'select' })}
          >
            {t('merge.versionSelect')}
          </button>
          <button
            type="button"
            data-testid="conflict-edit"
            disabled={!editable}
            className={segment(view === 'edit', editable)}
            onClick={onEdit}
          >
            {t('merge.manualEdit')}
          </button>
          {byBlock && (
            <button
              type="button"
              data-testid="conflict-by-block"
              className={segment(view === 'blocks', true)}
              onClick={() => leave({ kind: 'blocks' })}
            >
              {t('merge.byConflict')}
            </button>
          )}
        </div>
      </div>
      {file.baseConflicted === true && (
        <div data-testid="conflict-base-conflicted" className="border-b border-border px-3 py-1.5 text-[11px] text-amber">
          {t('merge.baseConflicted')}
        </div>
      )}
      {view === 'blocks' ? <BlocksView file={file} pair={pair} state={pickState} onPick={onPick} onAll={onAll} /> : panes}
      {view === 'select' && drops.length > 0 && (
        <div data-testid="conflict-drops" className="border-t border-border bg-amber-dim px-3 py-1.5 text-[11px] text-amber">
          {drops.map((d) => (
            <div key={d.key}>{t(d.key, { n: d.n })}</div>
          ))}
        </div>
      )}
      {view !== 'edit' && opening ? (
        opening.error === null ? (
          <div data-testid="conflict-edit-loading" className="border-t border-border bg-bg-primary px-3 py-2 text-[11px] text-text-muted">
            {t('merge.wholeTextsLoading', { size: largestSideText(file) })}
          </div>
        ) : (
          <div data-testid="conflict-edit-error" className="select-text border-t border-border bg-red-dim px-3 py-2 text-[11px] text-red">
            {opening.error}
          </div>
        )
      ) : view === 'blocks' ? null : view === 'select' ? (
        <div data-testid="conflict-hint" className="border-t border-border bg-bg-primary px-3 py-2 text-[11px] text-text-muted">
          {hint === 'merge.cutNoEdit' ? t(hint, { size: largestSideText(file) }) : t(hint)}
        </div>
      ) : (
        <div className="border-t border-border px-3 py-2">
          {fromPicks && (
            <div data-testid="merge-edit-from-picks" className="mb-1.5 text-[11px] text-text-secondary">
              {t('merge.editFromPicks')}
            </div>
          )}
          <div className="mb-1 text-[10px] text-text-muted">{t('merge.result')}</div>
          <MergeEditor
            testId="conflict-result"
            value={cardMergedText(resolution)}
            placeholder={t('merge.resultPlaceholder')}
            onChange={(text) => onAct(file, { kind: 'type', text })}
            className="h-60 w-full select-text overflow-hidden rounded border border-border focus-within:border-accent"
          />
        </div>
      )}
    </div>
  );
});
