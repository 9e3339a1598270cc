import { useMemo } from 'react';
import { useTranslate } from '../i18n/useTranslate';
import { CodeBlock } from './CodeBlock';
import { parseInline, parseMarkdown, type MarkdownBlock } from './markdown';

const HEADING_SIZES = ['text-[20px]', 'text-[18px]', 'text-[16px]', 'text-[14px]', 'text-[14px]', 'text-[12px]'];

/** Inline marks as React elements; the file's text never becomes markup. */
function Inline({ text }: { text: string }) {
  return (
    <>
      {parseInline(text).map((s, i) => {
        switch (s.kind) {
          case 'code':
            return (
              <code key={i} className="rounded bg-bg-tertiary px-1 py-0.5 font-mono text-[0.9em] text-accent">
                {s.text}
              </code>
            );
          case 'bold':
            return (
              <strong key={i} className="font-semibold text-text-primary">
                {s.text}
              </strong>
            );
          case 'italic':
            return <em key={i}>{s.text}</em>;
          default:
            return <span key={i}>{s.text}</span>;
        }
      })}
    </>
  );
}

function Block({ block }: { block: MarkdownBlock }) {
  switch (block.kind) {
    case 'code':
      return <CodeBlock text={block.text} label={block.label} compact />;
    case 'heading':
      return (
        <div className={`mt-1 font-semibold text-text-primary ${HEADING_SIZES[block.level - 1] ?? 'text-[12px]'}`}>
          <Inline text={block.text} />
        </div>
      );
    case 'quote':
      return (
        <blockquote className="m-0 border-l-2 border-accent/60 pl-3 italic text-text-secondary">
          {block.lines.map((l, i) => (
            <p key={i} className="my-1">
              <Inline text={l} />
            </p>
          ))}
        </blockquote>
      );
    case 'list':
      return (
        <ul className="m-0 flex list-disc flex-col gap-1 pl-5 text-text-secondary">
          {block.items.map((item, i) => (
            <li key={i}>
              <Inline text={item} />
            </li>
          ))}
        </ul>
      );
    case 'paragraph':
      return (
        <p className="m-0 leading-6 text-text-secondary">
          <Inline text={block.text} />
        </p>
      );
  }
}

export function MarkdownPreview({ text }: { text: string }) {
  const t = useTranslate();
  const blocks = useMemo(() => parseMarkdown(text), [text]);
  return (
    <div
      tabIndex={0}
      role="region"
      aria-label={t('diff.modePreview')}
      className="flex max-h-[620px] flex-col gap-3 overflow-auto bg-bg-primary p-5 text-[14px]"
      data-testid="markdown-preview"
    >
      {blocks.length === 0 ? (
        <div className="text-text-muted">{t('diff.emptyMarkdown')}</div>
      ) : (
        blocks.map((b, i) => <Block key={i} block={b} />)
      )}
    </div>
  );
}
