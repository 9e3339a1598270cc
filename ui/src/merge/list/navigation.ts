// The ways through a merge with thousands of conflicted files and blocks: which files the list and
// the cards show, and where "next undecided" leads.
import type { BlockPick, MergeFilePreview } from '../../bridge/records';
import type { Decisions } from '../cards/cardStates';
import { isDecided } from '../cards/decision';

/**
 * The files the list and the cards show: those whose path holds `search` (in any case; every
 * file for none), and of them only the undecided ones and the file the user is working on
 * (`keep`) when asked: a file must not vanish under the pointer the moment it is decided.
 */
export function shownFiles(
  files: readonly MergeFilePreview[],
  decisions: Decisions,
  undecidedOnly: boolean,
  keep: string | null,
  search = '',
): readonly MergeFilePreview[] {
  const needle = search.toLowerCase();
  if (!undecidedOnly && needle === '') {
    return files;
  }
  return files.filter(
    (f) => (needle === '' || f.path.toLowerCase().includes(needle)) && (!undecidedOnly || f.path === keep || !isDecided(decisions, f)),
  );
}

export function decidedCount(files: readonly MergeFilePreview[], decisions: Decisions): number {
  let n = 0;
  for (const f of files) {
    if (isDecided(decisions, f)) {
      n++;
    }
  }
  return n;
}

/**
 * The index of the first undecided file after `from` (-1: from the start), going round past the
 * end; `from` itself comes last, so that a lone undecided file is found again. -1 when every file
 * is decided.
 */
export function nextUndecidedFile(files: readonly MergeFilePreview[], decisions: Decisions, from: number): number {
  const n = files.length;
  for (let k = 1; k <= n; k++) {
    const i = (((from + k) % n) + n) % n;
    if (!isDecided(decisions, files[i]!)) {
      return i;
    }
  }
  return -1;
}

/** As `nextUndecidedFile`, for the blocks of one file by their picks. */
export function nextUndecidedBlock(picks: readonly (BlockPick | null)[], from: number): number {
  const n = picks.length;
  for (let k = 1; k <= n; k++) {
    const i = (((from + k) % n) + n) % n;
    if (picks[i] === null || picks[i] === undefined) {
      return i;
    }
  }
  return -1;
}

/** Whether a key pressed on `target` is typing: a field that takes text has its own keys. */
export function takesText(target: EventTarget | null): boolean {
  if (target instanceof HTMLElement && (target.isContentEditable || target.closest('[contenteditable="true"]') || /^(TEXTAREA|SELECT)$/.test(target.tagName))) {
    return true;
  }
  // A ticked box keeps the focus; only a field that takes text takes the key.
  return target instanceof HTMLInputElement && !/^(checkbox|radio|button|submit|reset)$/.test(target.type);
}

/** Whether a key press in the dialog is meant as a navigation key, not as typing. */
export function navigationKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>, target: EventTarget | null): 'file' | 'block' | null {
  if (event.ctrlKey || event.metaKey || event.altKey || takesText(target)) {
    return null;
  }
  const key = event.key.toLowerCase();
  return key === NEXT_FILE_KEY ? 'file' : key === NEXT_BLOCK_KEY ? 'block' : null;
}

/** The keys the dialog names beside its "next" buttons. */
export const NEXT_FILE_KEY = 'n';
export const NEXT_BLOCK_KEY = 'c';
