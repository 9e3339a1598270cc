// The whole texts of a text conflict the preview carried cut: manual edit of such a file starts
// from them (its merged text with the picks in place, or a side whole), so they are fetched when
// its editor opens.
import { invokeCommand } from '../../bridge/invokeCommand';
import type { MergeFilePreview } from '../../bridge/records';

export interface WholeTextsKey {
  /** The repository folder. */
  path: string;
  source: string;
  target: string;
  file: string;
}

type Fetch = (key: WholeTextsKey) => Promise<MergeFilePreview>;

const byCommand: Fetch = (key) => invokeCommand('lirn_merge_texts', key);

function same(a: WholeTextsKey, b: WholeTextsKey): boolean {
  return a.path === b.path && a.source === b.source && a.target === b.target && a.file === b.file;
}

/**
 * One file's whole texts at a time: the last asked for, kept so that going back to the editor
 * does not fetch up to four times 16 MiB again, and shared by every click while it is on its
 * way. Asking for another file drops it. A failed fetch is not kept, so the next click tries again.
 */
export class WholeTexts {
  private last: { key: WholeTextsKey; answer: Promise<MergeFilePreview>; record: MergeFilePreview | null } | null = null;

  constructor(private readonly fetchWhole: Fetch = byCommand) {}

  /** The record with every side whole, fetched or the one on its way. */
  fetch(key: WholeTextsKey): Promise<MergeFilePreview> {
    if (this.last && same(this.last.key, key)) {
      return this.last.answer;
    }
    const entry: { key: WholeTextsKey; answer: Promise<MergeFilePreview>; record: MergeFilePreview | null } = {
      key,
      answer: this.fetchWhole(key),
      record: null,
    };
    this.last = entry;
    entry.answer.then(
      (record) => {
        entry.record = record;
      },
      () => {
        if (this.last === entry) {
          this.last = null;
        }
      },
    );
    return entry.answer;
  }

  /** The record already fetched for `key`, or null. */
  held(key: WholeTextsKey): MergeFilePreview | null {
    return this.last && same(this.last.key, key) ? this.last.record : null;
  }
}

/** The page's one holder: the dialog shows one merge at a time. */
export const wholeTexts = new WholeTexts();
