import { useCallback, useEffect, useMemo, useState } from 'react';
import { ScrollRootContext } from '../diff/ChunkedRows';
import { DiffFileCard } from '../diff/DiffFileCard';
import { DiffHeader } from '../diff/DiffHeader';
import {
  defaultExpansion,
  shownFiles,
  sumTotals,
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
  const loading = useRepositoryStore((s) => s.loading);
  const tree = useRepositoryStore((s) => s.tree);
  const loadDiff = useRepositoryStore((s) => s.loadDiff);

  const [mode, setMode] = useState<DiffMode>('annotated');
  const [side, setSide] = useState<PreviewSide>('to');
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<DiffFilter>('all');
  const [expanded, setExpanded] = useState<Set<string>>(() => defaultExpansion(diffs));
  const [scrollRoot, setScrollRoot] = useState<HTMLDivElement | null>(null);

  useEffect(() => {
    if (targetA && targetB) {
      void loadDiff(targetA, targetB);
    }
  }, [targetA, targetB, loadDiff]);

  useEffect(() => {
    setExpanded(defaultExpansion(diffs));
  }, [diffs]);

  const shown = useMemo(() => shownFiles(diffs, search, filter), [diffs, search, filter]);
  const totals = useMemo(() => sumTotals(shown), [shown]);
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
      <div ref={setScrollRoot} className="min-h-0 flex-1 overflow-y-auto px-4 py-3" data-testid="diff-list">
        {shown.length === 0 ? (
          <div className="flex h-full items-center justify-center text-[14px] text-text-muted" data-testid="diff-no-file">
            {t('diff.noFile')}
          </div>
        ) : (
          <ScrollRootContext.Provider value={scrollRoot}>
            <div className="mx-auto flex max-w-[1024px] flex-col gap-3 pb-6">
              {shown.map((f) => (
                <DiffFileCard
                  key={f.path}
                  file={f}
                  expanded={expanded.has(f.path)}
                  onToggle={toggle}
                  mode={mode}
                  side={side}
                  labelA={labelA}
                  labelB={labelB}
                />
              ))}
            </div>
          </ScrollRootContext.Provider>
        )}
      </div>
    </div>
  );
}
