import type { SidebarTab as TabName } from '../stores/ui';
import { SidebarTabIcon } from './icons';

interface Props {
  testId: string;
  label: string;
  icon: TabName;
  active: boolean;
  badge?: string;
  muted?: boolean;
  onClick: () => void;
}

export function SidebarTab({ testId, label, icon, active, badge, muted = false, onClick }: Props) {
  const look = active
    ? 'border-accent text-text-primary'
    : muted
      ? 'border-transparent text-text-muted opacity-[0.55]'
      : 'border-transparent text-text-muted hover:text-text-secondary';
  return (
    <button
      type="button"
      data-testid={testId}
      data-active={active ? 'true' : 'false'}
      aria-label={label}
      aria-disabled={muted || undefined}
      className={`group relative flex h-full min-w-0 flex-1 items-center justify-center border-b-2 px-2 text-xs ${look}`}
      onClick={muted ? undefined : onClick}
    >
      <SidebarTabIcon icon={icon} />
      {badge !== undefined && (
        <span data-testid={`${testId}-badge`} className="ml-1.5 rounded bg-accent-dim px-1 font-mono text-[10px] text-accent">
          {badge}
        </span>
      )}
      {/* The label shows as a bubble under the tab; the bubble itself never takes the pointer. */}
      <span
        role="tooltip"
        className="pointer-events-none absolute left-1/2 top-full z-50 mt-2 -translate-x-1/2 whitespace-nowrap rounded border border-border bg-bg-tertiary px-2 py-1 text-[10px] text-text-secondary opacity-0 shadow-lg transition-opacity group-hover:opacity-100"
      >
        {label}
      </span>
    </button>
  );
}
