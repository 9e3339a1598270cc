import { useCallback, useEffect, useMemo, useState } from 'react';
import { DiffCardList } from '../diff/DiffCardList';
import { DiffHeader } from '../diff/DiffHeader';
import {
  defaultExpansion,
  loadedCount,
  shownFiles,
  sumTotals,
  withFetched,
  type DiffFilter,
  type DiffMode,
  type PreviewSide,
} from '../diff/fileList';
import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore } from '../stores/ui';
import { numberVersions, versionLabel } from '../versions/numbering';

function Centred({ text, testId }: { text: string; testId: string }) {
  return (
    <div className="flex h-full items-center justify-center bg-bg-primary text-[14px] text-text-muted" data-testid={testId}>
      {text}
    </div>
  );
}

/** The comparison of two saved versions: a header of totals and controls over one card per changed file. */
export function DiffView() {
  const t = useTranslate();
  const targetA = useUiStore((s) => s.diffTargetA);
  const targetB = useUiStore((s) => s.diffTargetB);
  const diffs = useRepositoryStore((s) => s.diffs);
  const fetched = useRepositoryStore((s) => s.diffFiles);
  const loading = useRepositoryStore((s) => s.loading);
  const tree = useRepositoryStore((s) => s.tree);
  const loadDiff = useRepositoryStore((s) => s.loadDiff);

  const [mode, setMode] = useState<DiffMode>('annotated');
  const [side, setSide] = useState<PreviewSide>('to');
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<DiffFilter>('all');
  const [expanded, setExpanded] = useState<Set<string>>(() => defaultExpansion(diffs));

  useEffect(() => {
    if (targetA && targetB) {
      void loadDiff(targetA, targetB);
    }
  }, [targetA, targetB, loadDiff]);

  // A new list is expanded by its own rule before any card is drawn: drawn once with the old
  // list's expansion, a card of the new list would ask for its file for nothing.
  const [expandedFor, setExpandedFor] = useState(diffs);
  if (expandedFor !== diffs) {
    setExpandedFor(diffs);
    setExpanded(defaultExpansion(diffs));
  }

  const files = useMemo(() => withFetched(diffs, fetched), [diffs, fetched]);
  const shown = useMemo(() => shownFiles(files, search, filter), [files, search, filter]);
  const totals = useMemo(() => sumTotals(shown), [shown]);
  const counted = useMemo(() => loadedCount(shown), [shown]);
  const numbers = useMemo(() => numberVersions(tree), [tree]);

  const toggle = useCallback((path: string) => {
    setExpanded((old) => {
      const next = new Set(old);
      if (!next.delete(path)) {
        next.add(path);
      }
      return next;
    });
  }, []);

  if (!targetA || !targetB) {
    return <Centred testId="diff-no-target" text={t('diff.noTarget')} />;
  }
  if (loading) {
    return <Centred testId="diff-loading" text={t('diff.loading')} />;
  }

  const labelA = versionLabel(numbers.get(targetA));
  const labelB = versionLabel(numbers.get(targetB));

  return (
    <div className="flex h-full w-full flex-col bg-bg-primary" data-testid="diff-view">
      <DiffHeader
        labelA={labelA}
        labelB={labelB}
        fileCount={diffs.length}
        totals={totals}
        countedFiles={counted}
        shownFiles={shown.length}
        search={search}
        onSearch={setSearch}
        filter={filter}
        onFilter={setFilter}
        onExpandAll={() => setExpanded(new Set(shown.map((f) => f.path)))}
        onCollapseAll={() => setExpanded(new Set())}
        mode={mode}
        onMode={setMode}
        side={side}
        onSide={setSide}
      />
      {shown.length === 0 ? (
        <div className="min-h-0 flex-1 overflow-y-auto px-4 py-3" data-testid="diff-list">
          <div className="flex h-full items-center justify-center text-[14px] text-text-muted" data-testid="diff-no-file">
            {t('diff.noFile')}
          </div>
        </div>
      ) : (
        <DiffCardList
          files={shown}
          expanded={expanded}
          onToggle={toggle}
          mode={mode}
          side={side}
          labelA={labelA}
          labelB={labelB}
        />
      )}
    </div>
  );
}
