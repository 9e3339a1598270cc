import { useEffect, useState } from 'react';
import type { SidebarTab as TabName } from '../stores/ui';
import { SidebarTabIcon } from './icons';

interface Props {
  testId: string;
  label: string;
  icon: TabName;
  active: boolean;
  badge?: string;
  muted?: boolean;
  /** Where the tooltip starts: centred under the tab, or at its left edge (the window's edge). */
  tipAlign?: 'center' | 'start';
  onClick: () => void;
}

export function SidebarTab({ testId, label, icon, active, badge, muted = false, tipAlign = 'center', onClick }: Props) {
  // Shown from pointer events rather than :hover, which can stay set when the pointer leaves
  // the window straight from the sidebar.
  const [tip, setTip] = useState(false);
  useEffect(() => {
    if (!tip) {
      return;
    }
    const leftDocument = (e: MouseEvent) => {
      if (e.relatedTarget === null) {
        setTip(false);
      }
    };
    const hide = () => setTip(false);
    document.addEventListener('mouseout', leftDocument);
    window.addEventListener('blur', hide);
    return () => {
      document.removeEventListener('mouseout', leftDocument);
      window.removeEventListener('blur', hide);
    };
  }, [tip]);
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
      // The badge is the tab's visible text, so its name holds it too.
      aria-label={badge === undefined ? label : `${label} ${badge}`}
      aria-disabled={muted || undefined}
      className={`relative flex h-full min-w-0 flex-1 items-center justify-center border-b-2 px-2 text-xs focus-visible:outline-offset-[-2px] ${look}`}
      onClick={muted ? undefined : onClick}
      onMouseEnter={() => setTip(true)}
      onMouseLeave={() => setTip(false)}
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
        data-testid={`${testId}-tip`}
        data-shown={tip ? 'true' : 'false'}
        className={`pointer-events-none absolute top-full z-50 mt-2 whitespace-nowrap rounded border border-border bg-bg-tertiary px-2 py-1 text-[10px] text-text-secondary shadow-lg transition-opacity ${
          tipAlign === 'start' ? 'left-1' : 'left-1/2 -translate-x-1/2'
        } ${tip ? 'opacity-100' : 'opacity-0'}`}
      >
        {label}
      </span>
    </button>
  );
}
