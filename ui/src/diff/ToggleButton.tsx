import type { ReactNode } from 'react';

export function ToggleButton(props: { active: boolean; onClick: () => void; children: ReactNode; testId?: string }) {
  return (
    <button
      type="button"
      data-testid={props.testId}
      data-active={props.active ? 'true' : 'false'}
      onClick={props.onClick}
      className={`whitespace-nowrap border-0 px-2.5 py-1 text-[11px] transition-colors ${
        props.active ? 'bg-accent-dim text-accent' : 'bg-transparent text-text-muted hover:bg-bg-hover hover:text-text-secondary'
      }`}
    >
      {props.children}
    </button>
  );
}

/** A row of toggle buttons inside one rounded border. */
export function ButtonGroup({ children }: { children: ReactNode }) {
  return <div className="flex shrink-0 overflow-hidden rounded border border-border">{children}</div>;
}
