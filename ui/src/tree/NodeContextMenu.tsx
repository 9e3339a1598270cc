import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore } from '../stores/ui';
import { versionFileLabel, versionLabel } from '../versions/numbering';
import { placeInside, versionMenuModel } from './contextMenu';

interface Props {
  nodeHash: string;
  x: number;
  y: number;
  onClose: () => void;
}

type Tone = 'plain' | 'accent' | 'red' | 'green' | 'amber' | 'quiet';

const TONE: Record<Tone, string> = {
  plain: 'text-text-primary hover:bg-bg-hover',
  accent: 'text-accent hover:bg-accent-dim',
  // The dim tokens are the colour at 15 %; 40 % of that, from the channel twin.
  red: 'text-red hover:bg-red/[0.06]',
  green: 'text-green hover:bg-green/[0.06]',
  amber: 'text-amber hover:bg-amber/[0.06]',
  quiet: 'text-text-secondary hover:bg-bg-hover hover:text-text-primary',
};

function Entry(props: { testId: string; icon?: ReactNode; tone: Tone; active?: boolean; onClick: () => void; children: ReactNode }) {
  const active = props.active ?? true;
  return (
    <button
      type="button"
      data-testid={props.testId}
      aria-disabled={active ? undefined : true}
      className={`flex w-full items-center gap-2 px-3 py-2 text-left ${active ? TONE[props.tone] : 'cursor-not-allowed text-text-muted'}`}
      onClick={active ? props.onClick : undefined}
    >
      {props.icon !== undefined && <span className="text-[10px]">{props.icon}</span>}
      <span>{props.children}</span>
    </button>
  );
}

function Separator() {
  return <div className="mx-2 my-0.5 h-px bg-border" />;
}

// Loaded on first use, like the host's other dialogs.
async function chooseFolder(): Promise<string | null> {
  const { pickFolder } = await import('../platform/framework');
  return pickFolder();
}

/** The right-click menu of a version card, or of the unsaved-changes card. */
export function NodeContextMenu({ nodeHash, x, y, onClose }: Props) {
  const t = useTranslate();
  const tree = useRepositoryStore((s) => s.tree);
  const compareSource = useUiStore((s) => s.compareSource);
  const box = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  // A toggle in flight: a second click would only send the same request again.
  const [toggling, setToggling] = useState(false);

  useEffect(() => {
    const onPress = (e: PointerEvent | MouseEvent) => {
      if (box.current && e.target instanceof Node && box.current.contains(e.target)) {
        return;
      }
      closeRef.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        closeRef.current();
      }
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  // Opened near the bottom or right edge, the menu moves up or left so all of it can be
  // reached; measured before the first paint, and again whenever its entries change.
  const [place, setPlace] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    if (!box.current) {
      return;
    }
    const rect = box.current.getBoundingClientRect();
    const next = placeInside(x, y, rect, { width: window.innerWidth, height: window.innerHeight });
    if (next.left !== place.left || next.top !== place.top) {
      setPlace(next);
    }
  });

  const m = versionMenuModel(nodeHash, tree, compareSource);
  const ui = useUiStore.getState();
  /** An entry whose action only hands over to a store: do it, then close. */
  const then = (action: () => void) => () => {
    action();
    onClose();
  };

  const exportVersion = async () => {
    try {
      const dir = await chooseFolder();
      if (dir) {
        const written = await useRepositoryStore.getState().exportVersion(nodeHash, dir, versionFileLabel(m.number));
        if (written) {
          window.alert(t('ctx.exportDone', { path: written }));
        }
      }
    } catch {
      // An export that fails closes the menu quietly; nothing was written that needs telling.
    }
    onClose();
  };

  const toggleDisabled = async () => {
    if (toggling) {
      return;
    }
    setToggling(true);
    try {
      await useRepositoryStore.getState().setCommitDisabled(nodeHash, !m.isDisabled);
    } catch {
      // The card keeps its look: the graph is reloaded only after a success.
    }
    onClose();
  };

  return (
    <div
      ref={box}
      data-testid="node-menu"
      className="fixed z-[100] min-w-[180px] rounded-lg border border-border bg-bg-secondary py-1 text-xs shadow-2xl"
      style={place}
      onClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      {m.isWorking ? (
        <Entry testId="ctx-save" icon="↦" tone="accent" onClick={then(() => ui.openSaveDialog())}>
          {t('working.saveHere')}
        </Entry>
      ) : (
        <>
          <div data-testid="ctx-header" className="border-b border-border px-3 py-1.5 text-[10px] text-text-muted">
            {versionLabel(m.number)}
          </div>
          <Entry
            testId="ctx-backtrack"
            icon="←"
            tone="red"
            active={!m.backtrackBlocked}
            onClick={then(() => ui.requestBacktrack(nodeHash))}
          >
            {t('ctx.backtrackHere')}
          </Entry>
          <Separator />
          <Entry testId="ctx-export" icon="⇩" tone="plain" onClick={() => void exportVersion()}>
            {t('ctx.exportVersion')}
          </Entry>
          <Entry
            testId="ctx-toggle"
            icon={m.isDisabled ? '○' : '⊘'}
            tone={m.isDisabled ? 'green' : 'amber'}
            active={!m.toggleBlocked}
            onClick={() => void toggleDisabled()}
          >
            {m.isDisabled ? t('ctx.enableVersion') : t('ctx.disableVersion')}
          </Entry>
          <Separator />
          {m.offersCompare && compareSource !== null && (
            <>
              <Entry testId="ctx-compare" tone="plain" onClick={then(() => ui.openDiff(compareSource, nodeHash))}>
                {t('ctx.compareWithSelected')}
              </Entry>
              {m.offersMerge && (
                <Entry
                  testId="ctx-merge"
                  tone="accent"
                  onClick={then(() => ui.requestMerge(compareSource, nodeHash))}
                >
                  {t('ctx.mergeWithSelected')}
                </Entry>
              )}
              <Separator />
            </>
          )}
          <Entry
            testId="ctx-select"
            icon={m.isCompareSource ? <span className="text-accent">✓</span> : undefined}
            tone="plain"
            onClick={then(() => ui.setCompareSource(nodeHash))}
          >
            {t('ctx.selectForCompare')}
          </Entry>
          {!m.hasCompareSource && (
            <div data-testid="ctx-hint" className="w-0 min-w-full px-3 py-1 text-[10px] leading-[1.375] text-text-muted">
              {t('ctx.selectHint')}
            </div>
          )}
          {m.hasCompareSource && (
            <>
              <Separator />
              <Entry testId="ctx-clear" tone="quiet" onClick={then(() => ui.setCompareSource(null))}>
                {t('ctx.clearSelection')}
              </Entry>
            </>
          )}
        </>
      )}
    </div>
  );
}
