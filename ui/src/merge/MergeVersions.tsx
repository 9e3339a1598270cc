import { useTranslate } from '../i18n/useTranslate';
import { useVersionNumbers } from './useVersionNames';
import { versionName } from './versionNames';

/** The two versions a merge joins, as the graph names them: "Version 5 into Version 3". */
export function MergeVersions(props: { source: string; target: string }) {
  const t = useTranslate();
  const numbers = useVersionNumbers();
  return (
    <div data-testid="merge-versions" className="truncate text-[11px] text-text-secondary">
      {t('merge.versionsInto', { source: versionName(numbers, props.source), target: versionName(numbers, props.target) })}
    </div>
  );
}
