import type { DiffFileResult } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { BinaryPreview } from './BinaryPreview';
import { CodeBlock } from './CodeBlock';
import { CsvTable } from './CsvTable';
import { firstPartSizes, previewBody, previewSideContent, type PreviewSide } from './fileList';
import { formatJsonText } from './jsonText';
import { MarkdownPreview } from './MarkdownPreview';
import { imageDataUrl, previewSuffix } from './previewKind';
import { formatBytes } from './sizeText';

function PreviewNotice({ text }: { text: string }) {
  return (
    <div className="p-4">
      <div className="rounded border border-border bg-bg-secondary px-3 py-2 text-[12px] text-text-muted" data-testid="preview-notice">
        {text}
      </div>
    </div>
  );
}

function PreviewVersionBar({ version }: { version: string }) {
  const t = useTranslate();
  return (
    <div className="border-b border-border bg-bg-secondary px-4 py-2 text-[11px] text-text-muted">
      {t('diff.previewingVersion', { version })}
    </div>
  );
}

/** One side of one file, rendered by its kind; `version` is that side's version label. */
export function FilePreview(props: { file: DiffFileResult; side: PreviewSide; version: string }) {
  const t = useTranslate();
  const { file, version } = props;
  const side = previewSideContent(file, props.side);
  const body = previewBody(file.path, side);
  if (body === 'missing') {
    return <PreviewNotice text={t('diff.previewFileMissing', { version })} />;
  }
  const text = side.text ?? '';
  let content;
  switch (body) {
    case 'empty':
      content = <PreviewNotice text={t('diff.previewEmptyFile', { version })} />;
      break;
    case 'image':
      content = (
        <div tabIndex={0} role="region" aria-label={file.path} className="flex max-h-[620px] justify-center overflow-auto bg-bg-primary p-4">
          <img
            src={imageDataUrl(file.path, side.base64 ?? '')}
            alt={file.path}
            className="max-w-full self-start rounded border border-border bg-bg-secondary"
          />
        </div>
      );
      break;
    case 'pictureCut':
      content = (
        <>
          <div className="border-b border-border bg-amber/[0.075] px-4 py-2 text-[12px] text-amber" data-testid="preview-picture-cut">
            {t(side.offset > 0 ? 'diff.previewPictureCutAt' : 'diff.previewPictureCut', { size: formatBytes(side.size ?? 0) })}
          </div>
          <BinaryPreview path={file.path} text={side.text} base64={side.base64} size={side.size} offset={side.offset} />
        </>
      );
      break;
    case 'binary':
      content = <BinaryPreview path={file.path} text={side.text} base64={side.base64} size={side.size} offset={side.offset} />;
      break;
    case 'markdown':
      content = <MarkdownPreview text={text} />;
      break;
    case 'json':
      content = <CodeBlock text={formatJsonText(text)} label="json" />;
      break;
    case 'csv':
      content = <CsvTable text={text} path={file.path} />;
      break;
    case 'code':
      content = <CodeBlock text={text} label={previewSuffix(file.path)} />;
      break;
    default:
      content = (
        <pre
          tabIndex={0}
          role="region"
          aria-label={file.path}
          className="m-0 max-h-[520px] overflow-auto whitespace-pre-wrap break-all p-4 font-mono text-[12px] leading-5 text-text-secondary"
        >
          {text}
        </pre>
      );
  }
  const part = firstPartSizes(file, props.side);
  return (
    <div data-testid="file-preview" data-body={body}>
      <PreviewVersionBar version={version} />
      {part && (
        <div className="border-b border-border bg-amber/[0.075] px-4 py-2 text-[12px] text-amber" data-testid="preview-first-part">
          {t('diff.previewFirstPart', part)}
        </div>
      )}
      {content}
    </div>
  );
}
