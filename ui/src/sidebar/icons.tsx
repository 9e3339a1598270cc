import type { SidebarTab } from '../stores/ui';
import { fileTypeBadge } from './fileBadge';

const LINE = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.8, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;

export function SidebarTabIcon({ icon }: { icon: SidebarTab }) {
  return (
    <svg width={15} height={15} viewBox="0 0 24 24" aria-hidden="true" {...LINE}>
      {icon === 'commit' && (
        <>
          <circle cx={12} cy={12} r={3.5} />
          <path d="M12 3v5.5M12 15.5V21M3 12h5.5M15.5 12H21" />
        </>
      )}
      {icon === 'files' && <path d="M3 20h18M4 17V6.5A1.5 1.5 0 0 1 5.5 5H10l2 2h6.5A1.5 1.5 0 0 1 20 8.5V17z" />}
      {icon === 'changes' && (
        <>
          <path d="M9 6h11M9 12h11M9 18h7" />
          <circle cx={4.5} cy={6} r={1} />
          <circle cx={4.5} cy={12} r={1} />
          <circle cx={4.5} cy={18} r={1} />
        </>
      )}
    </svg>
  );
}

/** A folder (open or closed) or the type badge of a file, 14 px square. */
export function FileIcon({ name, isFolder, open = false }: { name: string; isFolder: boolean; open?: boolean }) {
  if (isFolder) {
    return (
      <svg width={14} height={14} viewBox="0 0 16 16" aria-hidden="true" className="shrink-0" data-testid="folder-icon">
        <path d="M1 3.5A1.5 1.5 0 0 1 2.5 2h3.6l1.5 1.5h5.9A1.5 1.5 0 0 1 15 5v7.5a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 1 12.5z" fill={open ? '#f6c453' : '#e6b84a'} />
        <path d="M1 6.5A1.5 1.5 0 0 1 2.5 5h11A1.5 1.5 0 0 1 15 6.5v6a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 1 12.5z" fill="#ffd76b" opacity={open ? 1 : 0.78} />
      </svg>
    );
  }
  const badge = fileTypeBadge(name);
  return (
    <span
      data-testid="file-badge"
      className="flex h-[14px] w-[14px] shrink-0 items-center justify-center overflow-hidden whitespace-nowrap rounded-[2px] text-[7px] font-bold leading-none text-white"
      style={{ background: badge.colour }}
    >
      {badge.label}
    </span>
  );
}

/**
 * The copy mark: two overlapping squares, one text-em high in the text colour. Drawn here
 * because no font installed with the program has the character "⧉".
 */
export function CopyMarkIcon() {
  return (
    <svg data-testid="copy-mark" width="1em" height="1em" viewBox="0 0 16 16" aria-hidden="true" className="inline-block align-[-0.125em]">
      <rect x={1.5} y={1.5} width={9} height={9} rx={1} fill="none" stroke="currentColor" strokeWidth={1.5} />
      <rect x={5.5} y={5.5} width={9} height={9} rx={1} fill="none" stroke="currentColor" strokeWidth={1.5} />
    </svg>
  );
}
