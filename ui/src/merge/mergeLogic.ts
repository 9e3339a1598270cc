// What the merge dialog derives from a preview and its resolutions, without React.
import type { MergeFilePreview, MergePreview, MergeResolution } from '../bridge/records';
import { utf8Length } from '../diff/fileList';
import { formatBytes } from '../diff/sizeText';

/** Conflicted path -> the resolution the user chose for it. */
export type Resolutions = Record<string, MergeResolution>;

export type MergeCase = 'fastForward' | 'alreadyMerged' | 'clean' | 'conflicts';

/** The preview's conflicted files, in the preview's (path) order. */
export function conflictFiles(preview: MergePreview | null): MergeFilePreview[] {
  return preview ? preview.files.filter((f) => f.status === 'Conflict') : [];
}

/** Conflicted files without a resolution. */
export function unresolvedCount(preview: MergePreview | null, resolutions: Resolutions): number {
  return conflictFiles(preview).filter((f) => !Object.hasOwn(resolutions, f.path)).length;
}

/** Which of the four cases a loaded preview is; a fast-forward wins over already-merged. */
export function mergeCase(preview: MergePreview): MergeCase {
  if (preview.fastForward) {
    return 'fastForward';
  }
  if (preview.alreadyMerged) {
    return 'alreadyMerged';
  }
  return conflictFiles(preview).length > 0 ? 'conflicts' : 'clean';
}

/** Only a real merge creates a merge version, and so needs a description. */
export function isRealMerge(preview: MergePreview | null): boolean {
  return preview !== null && !preview.fastForward && !preview.alreadyMerged;
}

export interface ExecuteGate {
  preview: MergePreview | null;
  loading: boolean;
  executing: boolean;
  resolutions: Resolutions;
  message: string;
  dirty: boolean;
  confirmed: boolean;
}

export function executeDisabled(g: ExecuteGate): boolean {
  return (
    g.preview === null ||
    g.loading ||
    g.executing ||
    unresolvedCount(g.preview, g.resolutions) > 0 ||
    (isRealMerge(g.preview) && g.message.trim() === '') ||
    (g.dirty && !g.confirmed)
  );
}

/**
 * What the user still has to give before a merge whose conflicts are all decided can run: the
 * description, the confirmation of the unsaved changes, or both; null when nothing.
 */
export function executeNeeds(g: Pick<ExecuteGate, 'preview' | 'message' | 'dirty' | 'confirmed'>): 'merge.needsMessage' | 'merge.needsConfirm' | 'merge.needsBoth' | null {
  const message = isRealMerge(g.preview) && g.message.trim() === '';
  const confirm = g.dirty && !g.confirmed;
  return message && confirm ? 'merge.needsBoth' : message ? 'merge.needsMessage' : confirm ? 'merge.needsConfirm' : null;
}

export type FooterStatus = { kind: 'none' } | { kind: 'unresolved'; n: number } | { kind: 'ids'; text: string };

export function footerStatus(preview: MergePreview | null, resolutions: Resolutions): FooterStatus {
  if (!preview) {
    return { kind: 'none' };
  }
  const n = unresolvedCount(preview, resolutions);
  if (n > 0) {
    return { kind: 'unresolved', n };
  }
  return { kind: 'ids', text: `${preview.sourceHash.slice(0, 7)} → ${preview.targetHash.slice(0, 7)}` };
}

export interface ExecuteArgs {
  source: string;
  target: string;
  resolutions: MergeResolution[];
  message: string;
  allowDirty: boolean | undefined;
}

/**
 * The arguments of the merge call. The backend's full ids are sent, not the request's, and
 * `allowDirty` is left out unless the folder is known to be dirty.
 */
export function executeArgs(preview: MergePreview, resolutions: Resolutions, message: string, dirty: boolean): ExecuteArgs {
  const real = isRealMerge(preview);
  return {
    source: preview.sourceHash,
    target: preview.targetHash,
    resolutions: real ? Object.values(resolutions) : [],
    message: real ? message.trim() : '',
    allowDirty: dirty ? true : undefined,
  };
}

// ---- One conflicted file -------------------------------------------------------------

export type CardView = 'select' | 'edit' | 'blocks';
export type Pane = 'base' | 'ours' | 'theirs';

/**
 * A file too large to travel whole: its record carries each side's size, the first part of
 * its text sides and none of its bytes, so only a stored side can become the result.
 */
export function isCut(file: MergeFilePreview): boolean {
  return Object.hasOwn(file, 'baseSize') || Object.hasOwn(file, 'oursSize') || Object.hasOwn(file, 'theirsSize');
}

/** A cut file names its base by its size: a binary base has no text but can still be kept. */
export function hasBase(file: MergeFilePreview): boolean {
  return isCut(file) ? file.baseSize !== null && file.baseSize !== undefined : file.baseContent !== null;
}

/**
 * Whether the base can become the result: a base made from several common ancestors that holds
 * a conflict of theirs cannot.
 */
export function canKeepBase(file: MergeFilePreview): boolean {
  return hasBase(file) && file.baseConflicted !== true;
}

export function hasTextSide(file: MergeFilePreview): boolean {
  return file.oursContent !== null || file.theirsContent !== null;
}

/** Manual edit needs the whole text of a side to start from. */
export function canEdit(file: MergeFilePreview): boolean {
  return !isCut(file) && hasTextSide(file);
}

/** The largest side whose whole text the page fetches to edit a cut file by hand. */
export const EDIT_MAX_SIDE_BYTES = 16 * 1024 * 1024;

/**
 * Whether a cut file can be edited by hand once its whole texts are fetched: every side it has
 * is text (a first part or conflicting parts travelled) and none is larger than the editor takes.
 */
export function editsWholeTexts(file: MergeFilePreview): boolean {
  if (!isCut(file)) {
    return false;
  }
  let text = false;
  for (const p of PANES) {
    const kind = paneSide(file, p).kind;
    if (kind === 'missing') {
      continue;
    }
    if ((kind !== 'text' && kind !== 'regions') || (file[SIZE_KEY[p]] ?? 0) > EDIT_MAX_SIDE_BYTES) {
      return false;
    }
    text ||= p !== 'base';
  }
  return text;
}

/** A side the file has as text, whole or cut. */
function isTextSide(file: MergeFilePreview, pane: Pane): boolean {
  const kind = paneSide(file, pane).kind;
  return kind === 'text' || kind === 'regions';
}

const SIZE_KEY = { base: 'baseSize', ours: 'oursSize', theirs: 'theirsSize' } as const;
const TEXT_KEY = { base: 'baseContent', ours: 'oursContent', theirs: 'theirsContent' } as const;

/** The largest side of a cut file, as the note that refuses manual edit names it. */
export function largestSideText(file: MergeFilePreview): string {
  return formatBytes(Math.max(0, ...(['base', 'ours', 'theirs'] as const).map((p) => file[SIZE_KEY[p]] ?? 0)));
}

/**
 * How much of a cut side's text the pane shows and how large the side is; null when the pane
 * shows the side whole (a small side of a cut file, or any side of a whole one) or has no text.
 */
export function paneFirstPart(file: MergeFilePreview, pane: Pane): { shown: string; size: string } | null {
  const text = file[TEXT_KEY[pane]];
  const size = file[SIZE_KEY[pane]];
  if (!isCut(file) || text === null || size === null || size === undefined) {
    return null;
  }
  const shown = utf8Length(text);
  return shown < size ? { shown: formatBytes(shown), size: formatBytes(size) } : null;
}

/**
 * The backend never reads a side larger than this for the page; it sends such a side as it
 * sends a binary one, with no text.
 */
export const PAGE_CONTENT_MAX_BYTES = 256 * 1024 * 1024;

/** The number of bytes a standard base64 text stands for. */
export function base64Length(base64: string): number {
  const padding = base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0;
  return Math.floor((base64.length * 3) / 4) - padding;
}

/**
 * What the page holds of one side: its text (whole, or the first part of a cut side), the
 * conflicting parts of a cut text (`MergeFilePreview.regions`), or no text, with the reason and
 * the side's size where there is one.
 */
export type PaneSide =
  | { kind: 'text'; text: string }
  | { kind: 'regions' }
  | { kind: 'binary'; size: number }
  | { kind: 'unread'; size: number }
  | { kind: 'missing' };

const BASE64_KEY = { base: 'baseContentBase64', ours: 'oursContentBase64', theirs: 'theirsContentBase64' } as const;

export function paneSide(file: MergeFilePreview, pane: Pane): PaneSide {
  const text = file[TEXT_KEY[pane]];
  if (text !== null) {
    return { kind: 'text', text };
  }
  // A side the file lacks is missing even where the other sides show their parts: a file
  // deleted on one line carries empty parts for that side.
  if (isCut(file) && (file[SIZE_KEY[pane]] ?? null) === null) {
    return { kind: 'missing' };
  }
  if (Array.isArray(file.regions)) {
    return { kind: 'regions' };
  }
  if (!isCut(file)) {
    const bytes = file[BASE64_KEY[pane]];
    return bytes === null ? { kind: 'missing' } : { kind: 'binary', size: base64Length(bytes) };
  }
  const size = file[SIZE_KEY[pane]];
  if (size === null || size === undefined) {
    return { kind: 'missing' };
  }
  // A cut side's text travels unless it is not UTF-8 or is too large to be read for the page.
  return size > PAGE_CONTENT_MAX_BYTES ? { kind: 'unread', size } : { kind: 'binary', size };
}

const PANES: readonly Pane[] = ['base', 'ours', 'theirs'];

/** The text the result editor shows: only a "merged" resolution carries one. */
export function cardMergedText(resolution: MergeResolution | undefined): string {
  return resolution && resolution.choice === 'merged' ? (resolution.content ?? '') : '';
}

function merged(path: string, content: string): MergeResolution {
  return { path, choice: 'merged', content, contentBase64: null };
}

/**
 * The resolution a click on a pane gives. The base pane's text becomes merged content when the
 * page holds it whole; of a cut file only the stored base can be kept.
 */
export function pickPane(file: MergeFilePreview, pane: Pane): MergeResolution {
  if (pane === 'base') {
    return isCut(file)
      ? { path: file.path, choice: 'base', content: null, contentBase64: null }
      : merged(file.path, file.baseContent ?? '');
  }
  return { path: file.path, choice: pane, content: null, contentBase64: null };
}

/**
 * Switching to manual edit starts from the current merged text, else the target's text, else
 * the source's; the preview's text with conflict markers is never offered.
 */
export function manualEditResolution(file: MergeFilePreview, resolution: MergeResolution | undefined): MergeResolution {
  const candidates = [cardMergedText(resolution), file.oursContent ?? '', file.theirsContent ?? ''];
  return merged(file.path, candidates.find((c) => c !== '') ?? '');
}

export function editedResolution(file: MergeFilePreview, text: string): MergeResolution {
  return merged(file.path, text);
}

export function paneSelectable(file: MergeFilePreview, view: CardView, pane: Pane): boolean {
  if (view !== 'select') {
    return false;
  }
  return pane === 'base' ? canKeepBase(file) : true;
}

export function paneSelected(
  view: CardView,
  picked: Pane | null,
  resolution: MergeResolution | undefined,
  pane: Pane,
): boolean {
  if (view !== 'select') {
    return false;
  }
  if (picked === pane) {
    return true;
  }
  return resolution !== undefined && resolution.choice === pane;
}

export type CardHint =
  | 'merge.selectedReady'
  | 'merge.noBase'
  | 'merge.binaryNoBase'
  | 'merge.clickVersionHint'
  | 'merge.cutNoEdit'
  | 'merge.binaryNoEdit';

/**
 * A cut file always says why it cannot be edited here, picking a side being all it offers: a
 * binary side is the reason when there is one, whatever the file's size.
 */
export function cardHint(file: MergeFilePreview, resolution: MergeResolution | undefined): CardHint {
  if (isCut(file) && !editsWholeTexts(file)) {
    return PANES.some((p) => paneSide(file, p).kind === 'binary') ? 'merge.binaryNoEdit' : 'merge.cutNoEdit';
  }
  if (resolution) {
    return 'merge.selectedReady';
  }
  const ours = isTextSide(file, 'ours');
  const theirs = isTextSide(file, 'theirs');
  if (!hasBase(file) && ours && theirs) {
    // Added on both lines as text: manual edit works, only the base is missing.
    return 'merge.noBase';
  }
  if (!hasBase(file) || !(ours || theirs)) {
    return 'merge.binaryNoBase';
  }
  return 'merge.clickVersionHint';
}

/** The side a whole-file pick keeps, in the select view; null when none is picked there. */
export function pickedSide(view: CardView, picked: Pane | null, resolution: MergeResolution | undefined): Pane | null {
  if (view !== 'select') {
    return null;
  }
  if (picked) {
    return picked;
  }
  const choice = resolution?.choice;
  return choice === 'ours' || choice === 'theirs' || choice === 'base' ? choice : null;
}

export interface Drop {
  key: 'merge.dropsTheirs' | 'merge.dropsOurs' | 'merge.dropsDeletes' | 'merge.dropsDeletesTarget';
  n: number;
}

/** The file is not in that side's version at all: no text, no bytes, no size. */
function deletedIn(file: MergeFilePreview, side: 'ours' | 'theirs'): boolean {
  return file[TEXT_KEY[side]] === null && (file[BASE64_KEY[side]] ?? null) === null && (file[SIZE_KEY[side]] ?? null) === null;
}

/**
 * The clean changes a whole-file pick leaves out: a side keeps none of the other side's, the
 * base keeps neither side's. Counted only for a conflict that was merged as text, and for one
 * where a line deleted the file that the other changed: picking the deleting side then drops the
 * file and every change the other made to it. The other side's changes are counted only where
 * it has text to count them in, so a changed binary file gives no count and no warning.
 */
export function droppedChanges(file: MergeFilePreview, side: Pane | null): Drop[] {
  if (side === null) {
    return [];
  }
  if (!Array.isArray(file.blocks)) {
    if (side === 'ours' && deletedIn(file, 'ours') && (file.cleanFromTheirs ?? 0) > 0) {
      return [{ key: 'merge.dropsDeletes', n: file.cleanFromTheirs! }];
    }
    if (side === 'theirs' && deletedIn(file, 'theirs') && (file.cleanFromOurs ?? 0) > 0) {
      return [{ key: 'merge.dropsDeletesTarget', n: file.cleanFromOurs! }];
    }
    return [];
  }
  const drops: Drop[] = [];
  if (side !== 'theirs' && (file.cleanFromTheirs ?? 0) > 0) {
    drops.push({ key: 'merge.dropsTheirs', n: file.cleanFromTheirs! });
  }
  if (side !== 'ours' && (file.cleanFromOurs ?? 0) > 0) {
    drops.push({ key: 'merge.dropsOurs', n: file.cleanFromOurs! });
  }
  return drops;
}
