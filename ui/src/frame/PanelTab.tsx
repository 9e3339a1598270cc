export function PanelTab(props: { label: string; active: boolean; onClick: () => void; badge?: string; testId?: string }) {
  return (
    <button
      type="button"
      data-testid={props.testId}
      onClick={props.onClick}
      className={`flex h-full items-center border-0 border-b-2 bg-transparent px-4 text-xs transition-colors focus-visible:outline-offset-[-2px] ${
        props.active
          ? 'border-accent text-text-primary'
          : 'border-transparent text-text-muted hover:text-text-secondary'
      }`}
    >
      {props.label}
      {props.badge !== undefined && (
        <span className="ml-1.5 rounded bg-bg-tertiary px-1.5 font-mono text-[10px]">{props.badge}</span>
      )}
    </button>
  );
}
