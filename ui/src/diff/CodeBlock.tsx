/** Preformatted text under an optional label; compact inside markdown, else height-limited. */
export function CodeBlock(props: { text: string; label: string; compact?: boolean }) {
  const { text, label, compact } = props;
  return (
    <div
      className={compact ? 'overflow-hidden rounded border border-border' : 'max-h-[620px] overflow-auto'}
      data-testid="code-block"
      // The height-limited form scrolls: a Tab stop of its own lets it scroll by keys.
      {...(compact ? {} : { tabIndex: 0, role: 'region', 'aria-label': label || undefined })}
    >
      {label !== '' && (
        <div className="border-b border-border bg-bg-secondary px-3 py-1 font-mono text-[10px] text-text-muted">{label}</div>
      )}
      <pre className="m-0 whitespace-pre-wrap break-all bg-bg-primary p-4 font-mono text-[12px] leading-5 text-text-secondary">
        {text}
      </pre>
    </div>
  );
}
