import { useUiStore } from '../stores/ui';

// The sidebar's panels (changes, project files, version details) fill this frame; for now it
// keeps its place in the layout: 224 px open, a 32 px strip collapsed.
export function Sidebar() {
  const open = useUiStore((s) => s.sidebarOpen);
  return (
    <aside
      data-testid="sidebar"
      className="shrink-0 border-r border-border bg-bg-secondary"
      style={{ width: open ? 224 : 32 }}
    />
  );
}
