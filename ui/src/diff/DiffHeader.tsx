import { useTranslate } from '../i18n/useTranslate';
import { ChangeCounts, ChangeRatioBar } from './ChangeCounts';
import { DIFF_FILTERS, type ChangeTotals, type DiffFilter, type DiffMode, type PreviewSide } from './fileList';
import { ButtonGroup, ToggleButton } from './ToggleButton';

export interface DiffHeaderProps {
  labelA: string;
  labelB: string;
  fileCount: number;
  totals: ChangeTotals;
  /** How many of the shown files the totals cover: those whose contents have arrived. */
  countedFiles: number;
  shownFiles: number;
  search: string;
  onSearch: (text: string) => void;
  filter: DiffFilter;
  onFilter: (filter: DiffFilter) => void;
  onExpandAll: () => void;
  onCollapseAll: () => void;
  mode: DiffMode;
  onMode: (mode: DiffMode) => void;
  side: PreviewSide;
  onSide: (side: PreviewSide) => void;
}

const MODES: ReadonlyArray<[DiffMode, 'diff.modeAnnotated' | 'diff.modeDiff' | 'diff.modePreview']> = [
  ['annotated', 'diff.modeAnnotated'],
  ['diff', 'diff.modeDiff'],
  ['preview', 'diff.modePreview'],
];

const PLAIN_BUTTON =
  'shrink-0 whitespace-nowrap rounded border border-border bg-transparent px-2 py-1 text-[11px] text-text-muted transition-colors hover:border-border-light hover:text-text-secondary';

export function DiffHeader(p: DiffHeaderProps) {
  const t = useTranslate();
  return (
    <div className="shrink-0 border-b border-border bg-bg-secondary px-4 py-2" data-testid="diff-header">
      <div className="mx-auto flex max-w-[1024px] flex-wrap items-center gap-3 text-[12px]">
        <div className="min-w-0 max-w-full">
          <div className="truncate font-medium text-text-primary" data-testid="diff-labels">
            {p.labelA} <span className="text-text-muted">→</span> {p.labelB}
          </div>
          <div className="text-[10px] text-text-muted" data-testid="diff-file-count">
            {t('diff.fileCount', { n: p.fileCount })}
          </div>
        </div>
        <div className="h-8 w-px shrink-0 bg-border" />
        <ChangeCounts totals={p.totals} />
        <ChangeRatioBar totals={p.totals} width="header" />
        {p.countedFiles < p.shownFiles && (
          <span className="shrink-0 whitespace-nowrap text-[10px] text-text-muted" data-testid="diff-totals-partial">
            {t('diff.totalsPartial', { counted: p.countedFiles, n: p.shownFiles })}
          </span>
        )}
        <div className="flex-1" />
        <input
          type="text"
          data-testid="diff-search"
          value={p.search}
          placeholder={t('diff.search')}
          onChange={(e) => p.onSearch(e.target.value)}
          className="w-36 shrink-0 rounded border border-border bg-bg-tertiary px-2 py-1 text-[11px] text-text-primary outline-none placeholder:text-text-muted focus:border-accent"
        />
        <ButtonGroup>
          {DIFF_FILTERS.map((f) => (
            <ToggleButton key={f} testId={`diff-filter-${f}`} active={p.filter === f} onClick={() => p.onFilter(f)}>
              {t(`diff.filter.${f}`)}
            </ToggleButton>
          ))}
        </ButtonGroup>
        <button type="button" data-testid="diff-expand-all" className={PLAIN_BUTTON} onClick={p.onExpandAll}>
          {t('diff.expandAll')}
        </button>
        <button type="button" data-testid="diff-collapse-all" className={PLAIN_BUTTON} onClick={p.onCollapseAll}>
          {t('diff.collapseAll')}
        </button>
        {p.mode === 'preview' && (
          <ButtonGroup>
            <ToggleButton testId="diff-side-from" active={p.side === 'from'} onClick={() => p.onSide('from')}>
              {t('diff.previewFrom', { version: p.labelA })}
            </ToggleButton>
            <ToggleButton testId="diff-side-to" active={p.side === 'to'} onClick={() => p.onSide('to')}>
              {t('diff.previewTo', { version: p.labelB })}
            </ToggleButton>
          </ButtonGroup>
        )}
        <ButtonGroup>
          {MODES.map(([mode, key]) => (
            <ToggleButton key={mode} testId={`diff-mode-${mode}`} active={p.mode === mode} onClick={() => p.onMode(mode)}>
              {t(key)}
            </ToggleButton>
          ))}
        </ButtonGroup>
      </div>
    </div>
  );
}
