// Sizes, percentage and texts of the update dialog, without React.
import type { MessageKey } from '../i18n/messages';
import type { UpdatePhase } from '../stores/updater';

const UNITS = ['B', 'KiB', 'MiB', 'GiB'];

/** A byte count for the progress line: whole bytes, else one decimal in KiB, MiB or GiB. */
export function formatDownloadSize(n: number): string {
  if (!(n > 0)) {
    return '0 B';
  }
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${unit === 0 ? value.toFixed(0) : value.toFixed(1)} ${UNITS[unit]}`;
}

/** Whole percent of the package received, at most 100; null while the size is unknown. */
export function downloadPercent(downloaded: number, total: number | null): number | null {
  if (total === null || !(total > 0)) {
    return null;
  }
  return Math.min(100, Math.round((downloaded / total) * 100));
}

export interface PhaseTexts {
  title: MessageKey;
  body: MessageKey;
  /** The label under the progress bar, or null when the phase shows no bar. */
  progress: MessageKey | null;
}

export const PHASE_TEXTS: Record<UpdatePhase, PhaseTexts> = {
  idle: { title: 'settings.updates', body: 'update.checking', progress: null },
  checking: { title: 'update.checkingTitle', body: 'update.checking', progress: 'update.checkingProgress' },
  available: { title: 'update.availableTitle', body: 'update.available', progress: null },
  downloading: { title: 'update.downloadingTitle', body: 'update.downloading', progress: 'update.downloadingProgress' },
  installing: { title: 'update.installingTitle', body: 'update.installing', progress: 'update.installingProgress' },
  installed: { title: 'update.installedTitle', body: 'update.installed', progress: null },
  none: { title: 'update.noneTitle', body: 'update.none', progress: null },
  error: { title: 'update.errorTitle', body: 'update.failed', progress: null },
};

/** While the package is fetched and installed, the dialog cannot be dismissed. */
export function dismissible(phase: UpdatePhase): boolean {
  return phase !== 'downloading' && phase !== 'installing' && phase !== 'installed';
}
