import { additionPercent, type ChangeTotals } from './fileList';

export function ChangeCounts({ totals }: { totals: ChangeTotals }) {
  return (
    <span className="shrink-0 whitespace-nowrap font-mono text-[11px]" data-testid="change-counts">
      <span className="text-green">+{totals.additions}</span>
      <span className="mx-1 text-text-muted">/</span>
      <span className="text-red">-{totals.deletions}</span>
    </span>
  );
}

/** Share of additions (green) against deletions (red); an empty track when there are none. */
export function ChangeRatioBar(props: { totals: ChangeTotals; width: 'header' | 'card' }) {
  const percent = additionPercent(props.totals);
  return (
    <div
      className={`flex h-1.5 shrink-0 overflow-hidden rounded-full bg-bg-tertiary ${props.width === 'header' ? 'w-28' : 'w-20'}`}
      data-testid="ratio-bar"
    >
      {percent !== null && (
        <>
          <div className="h-full bg-green" style={{ width: `${percent}%` }} />
          <div className="h-full flex-1 bg-red" />
        </>
      )}
    </div>
  );
}
