import type { CSSProperties, ReactNode } from 'react';
import { useTranslate } from '../i18n/useTranslate';

const DISABLED_STRIPES =
  'repeating-linear-gradient(135deg, rgba(248, 113, 113, 0.16) 0, rgba(248, 113, 113, 0.16) 1px, transparent 1px, transparent 5px)';

function Swatch(props: { style: CSSProperties; children?: ReactNode }) {
  return (
    <span
      className="relative flex h-3 w-4 shrink-0 items-center justify-center overflow-hidden rounded"
      style={{ borderWidth: 1, borderStyle: 'solid', ...props.style }}
    >
      {props.children}
    </span>
  );
}

export function Legend() {
  const t = useTranslate();
  const rows: { key: Parameters<typeof t>[0]; swatch: ReactNode }[] = [
    {
      key: 'legend.current',
      swatch: (
        <Swatch style={{ background: 'var(--color-green-dim)', borderColor: 'rgb(var(--rgb-green) / 0.4)' }}>
          <span className="h-1.5 w-1.5 rounded-full bg-green" />
        </Swatch>
      ),
    },
    { key: 'legend.selected', swatch: <Swatch style={{ borderColor: 'var(--color-accent)' }} /> },
    {
      key: 'legend.compare',
      swatch: (
        <Swatch style={{ borderColor: 'var(--color-accent)', borderStyle: 'dashed' }}>
          <span className="text-[8px] font-bold leading-none text-accent">{'<>'}</span>
        </Swatch>
      ),
    },
    {
      key: 'legend.branch',
      swatch: (
        <Swatch style={{ background: 'var(--color-amber-dim)', borderColor: 'rgb(var(--rgb-amber) / 0.4)' }}>
          <span className="font-mono text-[7px] font-bold leading-none text-amber">N</span>
        </Swatch>
      ),
    },
    { key: 'legend.normal', swatch: <Swatch style={{ borderColor: 'var(--color-border-light)' }} /> },
    {
      key: 'legend.disabled',
      swatch: (
        <Swatch style={{ borderColor: 'var(--color-red)', borderStyle: 'dashed', background: 'rgb(var(--rgb-red) / 0.05)' }}>
          <span className="absolute inset-0 opacity-80" style={{ background: DISABLED_STRIPES }} />
          <span className="absolute left-0.5 right-0.5 top-1/2 h-px bg-red" />
        </Swatch>
      ),
    },
    { key: 'legend.unsaved', swatch: <Swatch style={{ borderColor: 'var(--color-red)', borderStyle: 'dashed' }} /> },
  ];
  return (
    <div
      data-testid="legend"
      className="absolute bottom-3 right-3 z-10 select-none rounded-lg border border-border bg-bg-secondary/90 shadow-md backdrop-blur-[8px]"
    >
      <div className="flex items-center gap-1.5 px-2.5 py-1.5">
        <span className="h-2 w-2 bg-accent" />
        <span className="text-[10px] text-text-secondary">{t('legend.title')}</span>
      </div>
      <div className="flex min-w-[140px] flex-col gap-1.5 px-2.5 pb-2">
        {rows.map((row) => (
          <div key={row.key} className="flex items-center gap-2">
            {row.swatch}
            <span className="whitespace-nowrap text-[10px] text-text-secondary">{t(row.key)}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
