import { splitPath } from './changeLists';

export type RowKind = 'new' | 'added' | 'modified' | 'deleted';

const KIND_LOOK: Record<RowKind, string> = {
  new: 'bg-green-dim text-green',
  added: 'bg-green-dim text-green',
  modified: 'bg-amber-dim text-amber',
  deleted: 'bg-red-dim text-red',
};

interface Props {
  testId: string;
  path: string;
  letter: string;
  kind: RowKind;
  tooltip: string;
  onOpen: () => void;
}

/** One changed path: its kind letter, the file name and, for a nested path, its folder. */
export function ChangeRow({ testId, path, letter, kind, tooltip, onOpen }: Props) {
  const { name, folder } = splitPath(path);
  return (
    <div
      data-testid={testId}
      data-path={path}
      title={tooltip}
      // Opened by a double click, or by Enter or Space from the keyboard.
      role="button"
      tabIndex={0}
      className="flex cursor-default items-center gap-2 px-3 py-1 text-xs hover:bg-bg-hover focus-visible:outline-offset-[-2px]"
      onDoubleClick={onOpen}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          onOpen();
        }
      }}
    >
      <span className={`flex h-4 w-4 shrink-0 items-center justify-center rounded text-[10px] font-bold ${KIND_LOOK[kind]}`}>
        {letter}
      </span>
      <span className="min-w-0 flex-1 truncate text-text-primary">{name}</span>
      {folder !== null && <span className="max-w-[64px] shrink-0 truncate text-[10px] text-text-muted">{folder}</span>}
    </div>
  );
}
