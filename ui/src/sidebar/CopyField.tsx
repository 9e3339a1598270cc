import { useTranslate } from '../i18n/useTranslate';
import { CopyMarkIcon } from './icons';
import { ACCENT_BOX, SUBTLE_BOX, useCopied, wrapsText } from './useCopied';

interface Props {
  testId: string;
  label: string;
  value?: string;
  display?: string;
  copyValue: string;
  mono?: boolean;
  subtle?: boolean;
  /** Wrap at blanks rather than cut the text short (a date and time). */
  wrapWords?: boolean;
}

/** A labelled value that copies itself (or a longer form of itself) with one click. */
export function CopyField({ testId, label, value, display, copyValue, mono = false, subtle = false, wrapWords = false }: Props) {
  const t = useTranslate();
  const { copied, copy } = useCopied();
  const text = display ?? value ?? '';
  return (
    <div className="px-3 py-1.5">
      <div className="mb-0.5 text-[10px] text-text-muted">{label}</div>
      <CopyBox
        testId={testId}
        text={text}
        tooltip={copied ? t('sidebar.hashCopied') : copyValue}
        copied={copied}
        mono={mono}
        subtle={subtle}
        wrapWords={wrapWords}
        onClick={() => copy(copyValue)}
      />
    </div>
  );
}

/** The button face shared by copy fields and the description at rest. */
export function CopyBox(props: {
  testId: string;
  text: string;
  tooltip: string;
  copied: boolean;
  mono?: boolean;
  subtle: boolean;
  /** Wrap whatever the length (the description does). */
  alwaysWrap?: boolean;
  wrapWords?: boolean;
  onClick: () => void;
}) {
  const t = useTranslate();
  const wraps = props.alwaysWrap === true || wrapsText(props.text);
  const font = props.mono ? 'font-mono text-base font-semibold tracking-wider' : 'text-sm font-medium';
  return (
    <button
      type="button"
      data-testid={props.testId}
      title={props.tooltip}
      className={`flex w-full gap-2 rounded border px-2.5 py-1.5 text-left text-text-primary ${
        wraps ? 'items-start' : 'items-center'
      } ${props.subtle ? SUBTLE_BOX : ACCENT_BOX}`}
      onClick={props.onClick}
    >
      <span
        data-testid={`${props.testId}-text`}
        data-wraps={wraps ? 'true' : 'false'}
        className={`min-w-0 flex-1 ${font} ${
          wraps ? 'max-h-20 overflow-hidden break-all' : props.wrapWords ? 'break-words' : 'truncate whitespace-nowrap'
        }`}
      >
        {props.text}
      </span>
      <span className={`shrink-0 text-[9px] ${props.subtle ? 'text-text-muted' : 'text-accent'}`}>
        {props.copied ? t('sidebar.hashCopied') : <CopyMarkIcon />}
      </span>
    </button>
  );
}
