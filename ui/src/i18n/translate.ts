import { enUS, messageTables, zhCN, zhTargetName, type MessageKey } from './messages';

export const LANG_KEY = 'lirn-lang';
export const DEFAULT_LANGUAGE = 'zh-CN';

export type MessageValues = Record<string, string | number>;

function stored_language(): string {
  try {
    const v = window.localStorage.getItem(LANG_KEY);
    return v ? v : DEFAULT_LANGUAGE;
  } catch {
    return DEFAULT_LANGUAGE;
  }
}

let currentLanguage = stored_language();

/** The language `translate` reads now. Any text is accepted; unknown codes fall back to English. */
export function getLanguage(): string {
  return currentLanguage;
}

/** Sets the current language and remembers it in local storage where that is available. */
export function setLanguage(code: string): void {
  currentLanguage = code;
  try {
    window.localStorage.setItem(LANG_KEY, code);
  } catch {
    // Without local storage the choice lasts for this page only.
  }
}

/** Re-reads the stored language, as a fresh page load does. */
export function resetLanguageFromStorage(): void {
  currentLanguage = stored_language();
}

let mergeTargetCurrent = false;

/** Whether the merge asked for now goes into the current version, which the texts then name so. */
export function setMergeTargetCurrent(current: boolean): void {
  mergeTargetCurrent = current;
}

/**
 * The text of `key` in the current language (else English, else the key itself), with the
 * first occurrence of each `{name}` replaced by its value, literally and in the given order.
 */
export function translate(key: MessageKey, values?: MessageValues): string {
  const table = Object.hasOwn(messageTables, currentLanguage) ? messageTables[currentLanguage] : undefined;
  let text: string;
  if (table && Object.hasOwn(table, key)) {
    text = table[key as MessageKey];
    if (mergeTargetCurrent && table === zhCN && key.startsWith('merge.')) {
      text = text.replaceAll(zhTargetName.target, zhTargetName.current);
    }
  } else if (Object.hasOwn(enUS, key)) {
    text = enUS[key as MessageKey];
  } else {
    text = key;
  }
  if (values) {
    for (const [name, value] of Object.entries(values)) {
      const placeholder = `{${name}}`;
      const at = text.indexOf(placeholder);
      if (at >= 0) {
        // Plain slicing, so `$` and backslashes in values are never read as patterns.
        text = text.slice(0, at) + String(value) + text.slice(at + placeholder.length);
      }
    }
  }
  return text;
}

export type Translate = typeof translate;
