// What the project settings dialog computes, without React.
import type { FsckResult, RepoMaintenance } from '../bridge/records';

export const DEFAULT_RULES = ['node_modules', 'dist', 'native/build', '*.log'].join('\n');
export const BINARY_PRESET = ['*.bin', '*.zip', '*.7z', '*.mp4', '*.iso'];
export const CACHE_PRESET = ['node_modules/', 'dist/', 'build/', 'target/', '.cache/'];

export const MAX_ISSUES = 6;
export const MAX_LARGE_FILES = 5;
export const RULES_FOCUS_DELAY_MS = 50;

/** Defaults fill only an editor that holds nothing but white space. */
export function fillDefaults(text: string): string {
  return text.trim() === '' ? DEFAULT_RULES : text;
}

/**
 * Appends the preset's entries that are not yet present (compared trimmed), keeping every
 * existing line as written; line ends become LF.
 */
export function appendPreset(text: string, preset: readonly string[]): string {
  const lines = text.split(/\r?\n/);
  const present = new Set(lines.map((l) => l.trim()).filter((l) => l !== ''));
  return [...lines, ...preset.filter((entry) => !present.has(entry))].join('\n');
}

/** "{folder}-lirn-backup-{YYYYMMDD}.zip", the date in UTC so it matches whatever the clock zone. */
export function backupFileName(repoPath: string, now: Date): string {
  const cut = Math.max(repoPath.lastIndexOf('/'), repoPath.lastIndexOf('\\'));
  const name = repoPath.slice(cut + 1) || 'repo';
  const pad = (n: number, width: number) => String(n).padStart(width, '0');
  const date = `${pad(now.getUTCFullYear(), 4)}${pad(now.getUTCMonth() + 1, 2)}${pad(now.getUTCDate(), 2)}`;
  return `${name}-lirn-backup-${date}.zip`;
}

export type HealthState = { key: 'settings.versionLoading' | 'projectSettings.healthOk' | 'projectSettings.healthWarn'; tone: 'amber' | 'green' };

export function healthState(report: FsckResult | null): HealthState {
  if (!report) {
    return { key: 'settings.versionLoading', tone: 'amber' };
  }
  return report.ok ? { key: 'projectSettings.healthOk', tone: 'green' } : { key: 'projectSettings.healthWarn', tone: 'amber' };
}

export function repairEnabled(busy: boolean, report: FsckResult | null): boolean {
  return !busy && report !== null && !report.current_valid;
}

export function cleanEnabled(busy: boolean, report: RepoMaintenance | null): boolean {
  return !busy && report !== null && report.unreachable_object_count !== 0;
}

/** The text shown for a log entry's time: the web view's own locale, not the interface language. */
export function logTime(timestamp: number): string {
  return new Date(timestamp * 1000).toLocaleString();
}
