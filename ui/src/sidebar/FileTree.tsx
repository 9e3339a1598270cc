import { useState, type MouseEvent } from 'react';
import type { DirectoryEntry } from '../bridge/records';
import { useRepositoryStore } from '../stores/repository';
import { FileIcon } from './icons';

export type EntryMenuOpener = (entry: DirectoryEntry, x: number, y: number) => void;

interface TreeProps {
  highlighted: string | null;
  onEntryMenu: EntryMenuOpener;
  tagText: string;
}

export function FileTree({ entries, ...rest }: TreeProps & { entries: DirectoryEntry[] }) {
  return (
    <div data-testid="file-tree" className="py-1 text-xs">
      {entries.map((e) => (
        <FileTreeRow key={e.path} entry={e} depth={0} {...rest} />
      ))}
    </div>
  );
}

export function IgnoredTag({ text }: { text: string }) {
  return (
    <span className="ml-auto shrink-0 whitespace-nowrap rounded border border-border px-1 text-[8px] text-text-muted">
      {text}
    </span>
  );
}

function FileTreeRow({ entry, depth, highlighted, onEntryMenu, tagText }: TreeProps & { entry: DirectoryEntry; depth: number }) {
  const [expanded, setExpanded] = useState(false);
  const listing = useRepositoryStore((s) => (entry.is_dir ? s.fileTree[entry.path] : undefined));

  const look = `${entry.path === highlighted ? 'bg-bg-hover text-text-primary' : 'text-text-secondary hover:bg-bg-hover'} ${
    entry.is_ignored || entry.is_hidden_display ? 'opacity-[0.55]' : ''
  }`;
  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    onEntryMenu(entry, e.clientX, e.clientY);
  };

  if (!entry.is_dir) {
    return (
      <div
        data-testid="file-row"
        data-path={entry.path}
        className={`flex cursor-default items-center gap-1.5 py-0.5 pr-3 ${look}`}
        style={{ paddingLeft: 22 + 12 * depth }}
        onContextMenu={onContextMenu}
      >
        <FileIcon name={entry.name} isFolder={false} />
        <span className="min-w-0 truncate">{entry.name}</span>
        {entry.is_ignored && <IgnoredTag text={tagText} />}
      </div>
    );
  }

  const toggle = () => {
    const next = !expanded;
    setExpanded(next);
    if (next && !listing?.loaded) {
      void useRepositoryStore.getState().loadDir(entry.path);
    }
  };

  return (
    <>
      <button
        type="button"
        data-testid="folder-row"
        data-path={entry.path}
        data-expanded={expanded ? 'true' : 'false'}
        className={`flex w-full items-center gap-1.5 py-0.5 pr-3 text-left ${look}`}
        style={{ paddingLeft: 12 + 12 * depth }}
        onClick={toggle}
        onContextMenu={onContextMenu}
      >
        <span className="w-3 shrink-0 text-[10px] text-text-muted">{entry.has_children ? (expanded ? '▾' : '▸') : ''}</span>
        <FileIcon name={entry.name} isFolder open={expanded} />
        <span className="min-w-0 truncate">{entry.name}/</span>
        {entry.is_ignored && <IgnoredTag text={tagText} />}
      </button>
      {expanded &&
        (listing?.loading && listing.children.length === 0 ? (
          <div className="py-1 text-text-muted" style={{ paddingLeft: 24 + 12 * depth }}>
            …
          </div>
        ) : (
          (listing?.children ?? []).map((child) => (
            <FileTreeRow
              key={child.path}
              entry={child}
              depth={depth + 1}
              highlighted={highlighted}
              onEntryMenu={onEntryMenu}
              tagText={tagText}
            />
          ))
        ))}
    </>
  );
}
