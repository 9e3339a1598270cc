// The version tree canvas takes this place; until it exists the tab body stays empty.
export function VersionTreeView() {
  return <div data-testid="version-tree-view" className="h-full w-full bg-bg-primary" />;
}
