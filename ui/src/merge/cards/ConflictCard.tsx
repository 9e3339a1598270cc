import { memo, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { BlockPick, MergeFilePreview, MergeResolution } from '../../bridge/records';
import { formatBytes } from '../../diff/sizeText';
import { countText, countValues } from '../../i18n/numbers';
import { translate } from '../../i18n/translate';
import { useTranslate } from '../../i18n/useTranslate';
import { useSettingsStore } from '../../stores/settings';
import { useUiStore } from '../../stores/ui';
import {
  cardHint,
  droppedChanges,
  hasBase,
  largestSideText,
  paneFirstPart,
  paneSelectable,
  paneSelected,
  paneSide,
  pickedSide,
  type Pane,
} from '../mergeLogic';
import { blockCount, hasBlocks, noPicks } from '../blocks/blockPicks';
import { BlocksView } from '../blocks/BlocksView';
import { AllFromAsk } from './AllFromAsk';
import { Question } from '../ask/Question';
import { BLOCKS_CARD_LEAST_PX, CardRoomContext, editLayout } from './cardRoom';
import { editorText, editsFromPicks, typedAside, type CardAction, type CardState } from './cardStates';
import { clashFreeSide, keepsClash } from './clash';
import { cardDecision, decisionWords } from './decision';
import { blocksWholeKey, editorShowsPicks, editorShowsTyped } from './decisionViews';
import type { PaneBlock } from './paneChunks';
import { lineMap } from './lineMap';
import { paneLines } from './paneLayout';
import { paneMarks } from './paneMarks';
import { MergeEditor } from './MergeEditor';
import { resultLayout, ScrollLink, type ScrollFollower } from './scrollLink';
import { TextPane } from './TextPane';
import { useWholeTextsEdit } from './useWholeTextsEdit';
import { useMergeBases, useMergeBasesOverLimit, useVersionNumbers } from '../useVersionNames';
import { versionList, versionName } from '../versionNames';

const PANES: { pane: Pane; title: 'merge.base' | 'merge.ours' | 'merge.theirs' }[] = [
  { pane: 'base', title: 'merge.base' },
  { pane: 'ours', title: 'merge.ours' },
  { pane: 'theirs', title: 'merge.theirs' },
];

/** A pane's text, or why it has none and the side's size where it has one. */
const PaneBody = memo(function PaneBody({ file, pane, link, name }: { file: MergeFilePreview; pane: Pane; link: ScrollLink; name: string }) {
  const language = useSettingsStore((s) => s.language);
  const wrap = useUiStore((s) => s.mergeWrap);
  const lines = useMemo(() => paneLines(file, pane), [file, pane]);
  // One list for as long as the file and the language stay, so the pane is not cut up again.
  const blocks = useMemo(
    () =>
      lines?.map((l): PaneBlock => (l.kind === 'text' ? l : { kind: l.kind, text: translate(l.note.key, l.note.values && countValues(l.note.values)) })) ??
      null,
    // `translate` reads the language; the list is made again when it changes.
    [lines, language],
  );
  // Marked as the block view marks them, and opened at the file's first conflict.
  const marks = paneMarks(file)?.[pane] ?? null;
  if (blocks) {
    return <TextPane blocks={blocks} marks={marks} openAt={marks?.first ?? null} link={link} track={pane} wrap={wrap} label={name} />;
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

/** The clash note: the side that merges offered, or said to be chosen. */
function clashNote(free: Pane, chosen: boolean) {
  if (chosen) {
    return free === 'theirs' ? 'merge.clashChosenTheirs' : 'merge.clashChosenOurs';
  }
  return free === 'theirs' ? 'merge.clashOurs' : 'merge.clashTheirs';
}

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
  const clashFree = clashFreeSide(file);
  // The note offers the side that merges only while it is not the decision.
  const clashFreeChosen = clashFree !== null && resolution?.choice === clashFree;
  const kind = cardDecision(state, resolution);
  const words = decisionWords(kind, file, state);
  // The editor shows the text the file will be written with: typed, or made from the record.
  const showsTyped = editorShowsTyped(kind, state);
  const aside = typedAside(state, resolution);
  // A cut file is edited from its whole texts, fetched when its editor opens.
  const whole = useWholeTextsEdit(file, pair, onAct, view === 'edit' && !showsTyped);
  const { opening, textFile, onEdit, leave, withTexts, waiting } = whole;
  // An edited text is kept as a file, so where that clashes with a folder only a side can merge.
  const editable = whole.editable && clashFree === null;
  const byBlock = hasBlocks(file);
  // A decision that keeps the file where the other line has a folder is stated as the refusal it meets.
  const clashing = keepsClash(file, resolution);
  const showsPicks = editorShowsPicks(kind, state);
  const fromPicks = useMemo(() => view === 'edit' && showsPicks && editsFromPicks(textFile), [view, showsPicks, textFile]);
  // By conflict on a file decided whole or by typing says so where it counts the picks.
  const wholeKey = blocksWholeKey(kind);
  const decidedWhole = wholeKey
    ? pickState.decided > 0
      ? `${t(wholeKey)} · ${t('merge.blocksPickedSoFar', { n: pickState.decided, total: pickState.picks.length })}`
      : t(wholeKey)
    : null;
  // Made only while the editor shows: a file's text with its picks in place is a pass over it.
  const edited = useMemo(
    () => (view === 'edit' && !waiting ? editorText(textFile, state, resolution) : ''),
    [view, waiting, textFile, state, resolution],
  );
  // The question before typed text is replaced; a card drawn again asks afresh.
  const [askingRestart, setAskingRestart] = useState(false);
  // The select view's hint speaks of a whole-file pick only when one decides the file.
  const hint = cardHint(file, picked && !clashing ? resolution : undefined);
  const drops = droppedChanges(file, pickedSide(view, picked, resolution));
  const onPick = useCallback((index: number, pick: BlockPick) => onAct(file, { kind: 'pick', index, pick }), [file, onAct]);
  // "All from" fills the undecided blocks; where none is left it would replace picks made, so it asks.
  const [askingAll, setAskingAll] = useState<BlockPick | null>(null);
  const allPicked = pickState.picks.length > 0 && pickState.decided === pickState.picks.length;
  const onAll = useCallback(
    (pick: BlockPick) => (allPicked ? setAskingAll(pick) : onAct(file, { kind: 'all', pick })),
    [allPicked, file, onAct],
  );
  const numbers = useVersionNumbers();
  // The panes and the editor scroll as one, each showing the lines that face the others'.
  const link = useMemo(() => new ScrollLink(), []);
  // Paired by the record the panes show: of a big file, its parts around the conflicts, so that
  // no whole text fetched for the editor is read line by line for it.
  const layout = useMemo(() => resultLayout(file, state, resolution), [file, state, resolution]);
  const map = useMemo(() => lineMap(file, layout), [file, layout]);
  link.map = map;
  const editorScroll = useRef<ScrollFollower | null>(null);
  useEffect(() => link.join('result', { follow: (line, left) => editorScroll.current?.follow(line, left) }), [link]);
  const onEditorScroll = useCallback((line: number, left: number) => link.moved('result', line, left), [link]);
  // The card is sized to be seen whole in the dialog's view: the editor takes what the panes
  // can give up, and a long block list scrolls inside the card.
  const room = useContext(CardRoomContext);
  const cardBox = useRef<HTMLDivElement>(null);
  const editArea = useRef<HTMLDivElement>(null);
  const showsEditor = view === 'edit' && !waiting;
  // Manual edit brings its editor and buttons into view at once: the card stays where it is
  // when they fit below its top, and otherwise moves up no further than they need, and never
  // past the view's top, where the switch back to the other views would go out of reach.
  useLayoutEffect(() => {
    const area = editArea.current;
    const card = cardBox.current;
    const scroller = card?.closest<HTMLElement>('[data-testid="merge-body"]');
    if (!showsEditor || !area || !card || !scroller) {
      return;
    }
    const seen = scroller.getBoundingClientRect();
    const a = area.getBoundingClientRect();
    if (a.bottom > seen.bottom) {
      scroller.scrollTop += Math.max(0, Math.min(a.bottom - seen.bottom, card.getBoundingClientRect().top - seen.top));
    } else if (a.top < seen.top) {
      scroller.scrollTop += a.top - seen.top;
    }
  }, [showsEditor]);
  const bases = useMergeBases();
  // Too many ancestors to make one base from: the file was merged against each, and its base
  // side is the first one's.
  const overLimit = useMergeBasesOverLimit() && bases.length > 1;
  // Every base of a merge with several common ancestors is made from them all.
  const madeFrom = !overLimit && bases.length > 1 && hasBase(file) ? versionList(numbers, bases) : null;

  // Lines of the card besides its panes and editor, which Manual edit keeps room for.
  const notes = [file.clash && clashFree, overLimit, file.baseConflicted === true, aside, askingRestart].filter(Boolean).length;
  const edit = view === 'edit' && room !== null ? editLayout(room, notes) : null;
  const editPanes = edit?.panes ?? null;

  const segment = (active: boolean, enabled: boolean) =>
    `px-2 py-1 text-[11px] transition-colors focus-visible:outline-offset-[-2px] ${
      active
        ? 'bg-accent text-on-accent'
        : enabled
          ? 'text-text-secondary hover:bg-bg-hover'
          : 'cursor-default text-text-secondary opacity-40'
    }`;

  const panes = (
    <div
      className={`grid max-h-[260px] shrink-0 grid-cols-3 divide-x divide-border ${editPanes === null ? 'min-h-[180px]' : ''}`}
      style={editPanes === null ? undefined : { height: editPanes }}
    >
      {PANES.map(({ pane, title }) => {
        const selectable = paneSelectable(file, view, pane);
        const selected = paneSelected(view, picked, resolution, pane);
        const firstPart = paneFirstPart(file, pane);
        // Every pick but the side that merges keeps the file: the base's too.
        const clashes = clashFree !== null && pane !== clashFree;
        return (
          <div
            key={pane}
            data-testid={`pane-${pane}`}
            data-selected={selected ? 'true' : 'false'}
            data-clash={clashes ? 'true' : undefined}
            onClick={
              selectable
                ? () => onAct(file, { kind: 'pane', pane })
                : undefined
            }
            className={`flex max-h-[260px] min-h-0 min-w-0 flex-col ${selectable ? 'cursor-pointer hover:bg-accent/[0.045]' : ''} ${
              selected ? 'bg-accent-dim ring-1 ring-inset ring-accent' : ''
            }`}
          >
            {/* The pane's title is its button: the pane's text scrolls on its own stop, and a
                button may hold no other control. */}
            <div
              data-pane-button={pane}
              role={selectable ? 'button' : undefined}
              tabIndex={selectable ? 0 : undefined}
              aria-pressed={selectable ? selected : undefined}
              onKeyDown={
                selectable
                  ? (e) => {
                      if (e.key === 'Enter' || e.key === ' ') {
                        e.preventDefault();
                        onAct(file, { kind: 'pane', pane });
                      }
                    }
                  : undefined
              }
              className={`shrink-0 px-2 ${view === 'edit' ? 'py-0.5' : 'py-1'} text-[10px] focus-visible:outline-offset-[-2px] ${selected ? 'bg-accent-dim text-accent' : 'bg-bg-tertiary text-text-muted'}`}
            >
              {t(title)}
              {clashes && file.clash && (
                <span data-testid="pane-clash" className="text-amber">
                  {' · '}
                  {t('merge.paneClashes', { folder: file.clash.folder })}
                </span>
              )}
            </div>
            {pane === 'base' && madeFrom && (
              <div data-testid="pane-base-made" className="shrink-0 border-b border-border px-2 py-0.5 text-[10px] text-text-muted">
                {t('merge.baseMade', { versions: madeFrom })}
              </div>
            )}
            {firstPart && (
              <div data-testid="pane-first-part" className="shrink-0 border-b border-border px-2 py-0.5 text-[10px] text-text-muted">
                {t('merge.firstPart', firstPart)}
              </div>
            )}
            <PaneBody file={file} pane={pane} link={link} name={t(title)} />
          </div>
        );
      })}
    </div>
  );

  return (
    // Never squeezed by the scrolling body: the panes keep their heights and the body scrolls.
    <div
      ref={cardBox}
      data-testid="conflict-card"
      data-path={file.path}
      className={`shrink-0 overflow-hidden rounded border border-border bg-bg-secondary ${view === 'select' ? '' : 'flex flex-col'}`}
      style={
        room === null
          ? undefined
          : view === 'edit'
            ? { height: edit!.card }
            : view === 'blocks'
              ? { maxHeight: Math.max(room, BLOCKS_CARD_LEAST_PX) }
              : undefined
      }
    >
      <div className="flex shrink-0 items-center gap-3 border-b border-border px-3 py-1">
        {/* The path and the decision in one row: the room is the text's. */}
        <div className="flex min-w-0 flex-1 items-baseline gap-3">
          <div className="min-w-0 shrink truncate text-xs text-text-primary">{file.path}</div>
          <div className="flex min-w-0 flex-1 items-center gap-2">
            <div
              data-testid="conflict-decision"
              data-decision={kind}
              data-clash={clashing ? 'true' : undefined}
              className={`${clashing ? '' : 'truncate '}text-[10px] ${words.decided && !clashing ? 'text-green' : kind === 'none' && state.picks?.decided ? 'text-amber' : 'text-red'}`}
            >
              {clashing && file.clash
                ? `${words.text} — ${t('merge.clashPick', { folder: file.clash.folder, version: versionName(numbers, file.clash.version) })}`
                : words.decided
                  ? `✓ ${words.text}`
                  : words.text}
            </div>
            {view === 'blocks' && pickState.decided === pickState.picks.length && pickState.picks.length > 0 && kind !== 'blocks' && (
              <button
                type="button"
                data-testid="conflict-use-picks"
                onClick={() => onAct(file, { kind: 'usePicks' })}
                className="shrink-0 rounded border border-accent/60 px-1.5 text-[10px] leading-[13px] text-accent hover:bg-accent-dim"
              >
                {t('merge.usePicks')}
              </button>
            )}
          </div>
        </div>
        <div className="flex shrink-0 overflow-hidden rounded border border-border">
          <button
            type="button"
            data-testid="conflict-select"
            aria-pressed={view === 'select'}
            className={segment(view === 'select', true)}
            onClick={() => leave({ kind: 'select' })}
          >
            {t('merge.versionSelect')}
          </button>
          <button
            type="button"
            data-testid="conflict-edit"
            aria-pressed={view === 'edit'}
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
              aria-pressed={view === 'blocks'}
              className={segment(view === 'blocks', true)}
              onClick={() => leave({ kind: 'blocks' })}
            >
              {t('merge.byConflict')}
            </button>
          )}
        </div>
      </div>
      {file.clash && clashFree && (
        <div data-testid="conflict-clash" className="flex shrink-0 items-center gap-3 border-b border-border px-3 py-1.5 text-[11px] text-amber">
          <div className="min-w-0 flex-1">
            {t(clashNote(clashFree, clashFreeChosen), {
              folder: file.clash.folder,
              version: versionName(numbers, file.clash.version),
            })}
          </div>
          {!clashFreeChosen && (
            <button
              type="button"
              data-testid="conflict-clash-use"
              onClick={() => {
                leave({ kind: 'select' });
                onAct(file, { kind: 'pane', pane: clashFree });
              }}
              className="shrink-0 rounded border border-amber/40 px-2 py-0.5 text-[11px] text-amber hover:bg-amber-dim"
            >
              {t(clashFree === 'theirs' ? 'merge.clashUseTheirs' : 'merge.clashUseOurs')}
            </button>
          )}
        </div>
      )}
      {overLimit && (
        <div data-testid="conflict-bases-over-limit" className="shrink-0 border-b border-border px-3 py-1.5 text-[11px] text-amber">
          {t('merge.basesOverLimit', { n: countText(bases.length), version: versionName(numbers, bases[0]!) })}
        </div>
      )}
      {file.baseConflicted === true && (
        <div data-testid="conflict-base-conflicted" className="shrink-0 border-b border-border px-3 py-1.5 text-[11px] text-amber">
          {madeFrom ? t('merge.baseMadeConflicted', { versions: madeFrom }) : t('merge.baseConflicted')}
        </div>
      )}
      {view === 'blocks' && askingAll && allPicked && (
        <AllFromAsk
          pick={askingAll}
          total={pickState.picks.length}
          onKeep={() => setAskingAll(null)}
          onReplace={() => {
            setAskingAll(null);
            onAct(file, { kind: 'all', pick: askingAll, replace: true });
          }}
        />
      )}
      {view === 'blocks' ? <BlocksView file={file} pair={pair} state={pickState} onPick={onPick} onAll={onAll} decidedWhole={decidedWhole} fill={room !== null} /> : panes}
      {view === 'select' && drops.length > 0 && (
        <div data-testid="conflict-drops" className="border-t border-border bg-amber-dim px-3 py-1.5 text-[11px] text-amber">
          {drops.map((d) => (
            <div key={d.key}>{t(d.key, { n: countText(d.n) })}</div>
          ))}
        </div>
      )}
      {opening && (view !== 'edit' || waiting) ? (
        opening.error === null ? (
          <div data-testid="conflict-edit-loading" className="border-t border-border bg-bg-primary px-3 py-2 text-[11px] text-text-muted">
            {t('merge.wholeTextsLoading', { size: largestSideText(file) })}
          </div>
        ) : (
          <div data-testid="conflict-edit-error" className="select-text border-t border-border bg-red-dim px-3 py-2 text-[11px] text-red">
            {opening.error}
          </div>
        )
      ) : view === 'blocks' || (view === 'edit' && waiting) ? null : view === 'select' ? (
        <div data-testid="conflict-hint" className="border-t border-border bg-bg-primary px-3 py-2 text-[11px] text-text-muted">
          {hint === 'merge.cutNoEdit' ? t(hint, { size: largestSideText(file) }) : t(hint)}
        </div>
      ) : (
        <div ref={editArea} className={`flex flex-col border-t border-border px-3 py-1 ${room === null ? '' : 'min-h-0 flex-1 overflow-hidden'}`}>
          {aside && (
            <div data-testid="conflict-text-kept" className="mb-1.5 flex items-center gap-2 text-[11px] text-amber">
              <div className="min-w-0 flex-1">{t('merge.textNotInForce')}</div>
              <button
                type="button"
                data-testid="conflict-use-typed"
                onClick={() => withTexts({ kind: 'useText' })}
                className="shrink-0 rounded border border-amber/40 px-2 py-0.5 text-[10px] text-amber hover:bg-amber-dim"
              >
                {t('merge.useTyped')}
              </button>
            </div>
          )}
          {/* The label, where the text comes from and the editor's buttons share one row: the room is the editor's. */}
          <div className="mb-1 flex items-center gap-2">
            <div className="shrink-0 text-[10px] text-text-muted">{t('merge.result')}</div>
            {fromPicks ? (
              <div data-testid="merge-edit-from-picks" title={t('merge.editFromPicks')} className="min-w-0 flex-1 truncate text-[11px] text-text-secondary">
                {t('merge.editFromPicks')}
              </div>
            ) : (
              <div className="flex-1" />
            )}
            {kind !== 'edit' && !aside && (
              <button
                type="button"
                data-testid="conflict-use-text"
                onClick={() => withTexts({ kind: 'useText' })}
                className="rounded border border-accent/60 px-2 py-0.5 text-[10px] text-accent hover:bg-accent-dim"
              >
                {t('merge.useText')}
              </button>
            )}
            {state.typed !== null && !aside && (
              <button
                type="button"
                data-testid="conflict-restart"
                onClick={() => setAskingRestart(true)}
                className="rounded border border-border px-2 py-0.5 text-[10px] text-text-secondary hover:bg-bg-hover"
              >
                {t(byBlock ? 'merge.restartFromPicks' : 'merge.restart')}
              </button>
            )}
          </div>
          {askingRestart && state.typed !== null && !aside && (
            <div className="mb-1.5">
              <Question
                testId="conflict-restart-ask"
                tone="amber"
                focus="conflict-restart-confirm"
                answers={[
                  {
                    testId: 'conflict-restart-confirm',
                    label: t('merge.restartConfirm'),
                    onClick: () => {
                      setAskingRestart(false);
                      withTexts({ kind: 'restart' });
                    },
                    kind: 'act',
                    look: 'primary',
                  },
                  { testId: 'conflict-restart-cancel', label: t('merge.keepTyped'), onClick: () => setAskingRestart(false), kind: 'back', look: 'plain' },
                ]}
              >
                {t('merge.restartAsk')}
              </Question>
            </div>
          )}
          <MergeEditor
            testId="conflict-result"
            label={t('merge.editorName', { path: file.path })}
            value={edited}
            placeholder={t('merge.resultPlaceholder')}
            onChange={(text) => onAct(textFile, { kind: 'type', text })}
            openAt={map.first('result')}
            onScrollLine={onEditorScroll}
            scrollRef={editorScroll}
            // Fifteen lines of 18 px, its padding and border, however little room the card has; the
            // height also keeps the editor's own lines from sizing the card.
            className="h-[280px] min-h-[280px] w-full flex-1 shrink-0 select-text overflow-hidden rounded border border-border focus-within:border-accent"
          />
        </div>
      )}
    </div>
  );
});
