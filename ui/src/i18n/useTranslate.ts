import { useSettingsStore } from '../stores/settings';
import { translate, type Translate } from './translate';

/** Subscribes the calling view to language changes and returns `translate`. */
export function useTranslate(): Translate {
  useSettingsStore((s) => s.language);
  return translate;
}
