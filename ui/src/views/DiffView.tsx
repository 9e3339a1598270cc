// The comparison of two versions takes this place; until it exists the tab body stays empty.
export function DiffView() {
  return <div data-testid="diff-view" className="h-full w-full bg-bg-primary" />;
}
