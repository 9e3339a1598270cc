// What the diff view derives from the loaded file list: shown files, totals, expansion.
import { isBinarySummary, isCutRecord, isLoadedRecord, type DiffFileResult } from '../bridge/records';
import type { DiffFileLoad } from '../stores/repository';
import { base64ByteLength, isBinaryContent, isBinaryFile } from './binary';
import { formatBytes } from './sizeText';
import { previewKind, type PreviewKind } from './previewKind';

export const DIFF_FILTERS = ['all', 'new', 'modified', 'deleted', 'binary'] as const;
export type DiffFilter = (typeof DIFF_FILTERS)[number];
export type DiffMode = 'annotated' | 'diff' | 'preview';
export type PreviewSide = 'from' | 'to';

/** Up to this many files open expanded; a longer list opens only its first file. */
export const EXPAND_ALL_LIMIT = 5;

export interface ChangeTotals {
  additions: number;
  deletions: number;
}

// A record's totals are read again on every change of the search text; they never change.
const totalsOfRecord = new WeakMap<DiffFileResult, ChangeTotals>();

/**
 * Inserted and deleted lines of a file, from the counts its diff carries: a big text's record
 * carries only part of its rows, but its counts are those of the whole file.
 */
export function fileTotals(file: DiffFileResult): ChangeTotals {
  let totals = totalsOfRecord.get(file);
  if (!totals) {
    totals = { additions: file.diff?.new_count ?? 0, deletions: file.diff?.old_count ?? 0 };
    totalsOfRecord.set(file, totals);
  }
  return totals;
}

export function sumTotals(files: readonly DiffFileResult[]): ChangeTotals {
  const sum = { additions: 0, deletions: 0 };
  for (const f of files) {
    const t = fileTotals(f);
    sum.additions += t.additions;
    sum.deletions += t.deletions;
  }
  return sum;
}

/** How many of the files carry their contents (the totals count only those). */
export function loadedCount(files: readonly DiffFileResult[]): number {
  let n = 0;
  for (const f of files) {
    if (isLoadedRecord(f)) {
      n++;
    }
  }
  return n;
}

/** The list with each file that was asked for on its own replaced by its complete record. */
export function withFetched(files: DiffFileResult[], fetched: Readonly<Record<string, DiffFileLoad>>): DiffFileResult[] {
  if (Object.keys(fetched).length === 0) {
    return files;
  }
  return files.map((f) => {
    const load = fetched[f.path];
    return load?.state === 'loaded' ? load.file : f;
  });
}

/** An added or deleted file whose line diff is present and empty. */
export function isEmptyAddedOrDeleted(file: DiffFileResult): boolean {
  return file.diff !== null && file.diff.lines.length === 0 && (file.change_type === 'New' || file.change_type === 'Deleted');
}

/** Files passing the search (trimmed, case-insensitive, part of the path) and the filter, in list order. */
export function shownFiles(files: readonly DiffFileResult[], search: string, filter: DiffFilter): DiffFileResult[] {
  const needle = search.trim().toLowerCase();
  return files.filter((f) => {
    if (needle !== '' && !f.path.toLowerCase().includes(needle)) {
      return false;
    }
    switch (filter) {
      case 'new':
        return f.change_type === 'New';
      case 'modified':
        return f.change_type === 'Modified';
      case 'deleted':
        return f.change_type === 'Deleted';
      case 'binary':
        return isBinaryFile(f);
      default:
        return true;
    }
  });
}

/** Paths expanded when a list arrives: all of up to five files, else only the first. */
export function defaultExpansion(files: readonly DiffFileResult[]): Set<string> {
  const first = files[0];
  if (!first) {
    return new Set();
  }
  return new Set(files.length <= EXPAND_ALL_LIMIT ? files.map((f) => f.path) : [first.path]);
}

/** Whole percent of additions, halves rounded up; null when there is nothing to show. */
export function additionPercent(t: ChangeTotals): number | null {
  const all = t.additions + t.deletions;
  return all === 0 ? null : Math.floor((t.additions / all) * 100 + 0.5);
}

/** Folders (joined with " / ", empty at the root) and the file name of a path. */
export function splitPath(path: string): { folders: string; name: string } {
  const parts = path.split('/');
  const name = parts.pop() ?? '';
  return { folders: parts.join(' / '), name };
}

export type CardBody = 'emptyNotice' | 'binary' | 'annotated' | 'lines' | 'preview';

/** What an expanded card shows, by the first rule that applies. */
export function cardBody(file: DiffFileResult, mode: DiffMode): CardBody {
  if (mode === 'preview') {
    return 'preview';
  }
  if (isEmptyAddedOrDeleted(file)) {
    return 'emptyNotice';
  }
  if (isBinaryFile(file) || file.diff === null) {
    return 'binary';
  }
  return mode === 'annotated' ? 'annotated' : 'lines';
}

export interface PreviewSideContent {
  text: string | null;
  base64: string | null;
  /** The whole side's size when the record is a binary summary (its base64 is some bytes only). */
  size: number | null;
  /** Where the base64's bytes begin in the side: past 0 only in a summary of a change deep into the file. */
  offset: number;
}

export function previewSideContent(file: DiffFileResult, side: PreviewSide): PreviewSideContent {
  const summary = isBinarySummary(file);
  const size = summary ? ((side === 'from' ? file.old_size : file.new_size) ?? null) : null;
  const offset = summary ? (file.head_offset ?? 0) : 0;
  return side === 'from'
    ? { text: file.old_content, base64: file.old_content_base64, size, offset }
    : { text: file.new_content, base64: file.new_content_base64, size, offset };
}

/** Whether the side's base64 holds fewer bytes than the whole side (only its first bytes came). */
function isFirstBytesOnly(side: PreviewSideContent): boolean {
  return side.size !== null && side.base64 !== null && base64ByteLength(side.base64) < side.size;
}

/** A picture of which only the first bytes came: shown as bytes with a note. */
export type PreviewBody = 'missing' | 'empty' | 'image' | 'pictureCut' | 'binary' | Exclude<PreviewKind, 'image'>;

/** What the Preview mode shows for one side, by the first rule that applies. */
export function previewBody(path: string, side: PreviewSideContent): PreviewBody {
  if (side.text === null && side.base64 === null) {
    return 'missing';
  }
  if (side.text === '') {
    return 'empty';
  }
  const kind = previewKind(path);
  if (kind === 'image' && side.base64 !== null) {
    return isFirstBytesOnly(side) ? 'pictureCut' : 'image';
  }
  if (isBinaryContent(path, side.text, side.base64)) {
    return 'binary';
  }
  // An image name whose side came as text has no bytes for a picture, so it reads as text.
  return kind === 'image' ? 'text' : kind;
}

/** UTF-8 length of a text, counted without encoding it. */
export function utf8Length(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) {
      n += 1;
    } else if (c < 0x800) {
      n += 2;
    } else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 4;
      i++;
    } else {
      n += 3;
    }
  }
  return n;
}

/**
 * Sizes for the note above a side whose record carries only its first part: how much is
 * shown and how large the whole side is. Null when the side is whole (or absent).
 */
export function firstPartSizes(file: DiffFileResult, side: PreviewSide): { shown: string; size: string } | null {
  if (!isCutRecord(file)) {
    return null;
  }
  const text = side === 'from' ? file.old_content : file.new_content;
  const size = side === 'from' ? file.old_size : file.new_size;
  if (text === null || size === null || size === undefined) {
    return null;
  }
  const shown = utf8Length(text);
  return shown < size ? { shown: formatBytes(shown), size: formatBytes(size) } : null;
}
