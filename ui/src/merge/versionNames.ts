// Versions named in the merge dialog as the graph names them ("Version 3"), in place of the
// short ids the backend's texts carry.
import { translate } from '../i18n/translate';
import { versionLabel } from '../versions/numbering';

/** The length of the short ids the backend writes into its texts. */
export const SHORT_ID_LENGTH = 7;

// A short id is a whole word of lowercase hex: longer hex runs (full ids, digests) and words
// that merely contain one are someone else's text.
const SHORT_ID_WORD = /\b[0-9a-f]{7}\b/g;

// Version numbers by short id, once per numbering. A short id that two versions share stands
// for neither (null): naming one of them would be a guess.
const byShortId = new WeakMap<ReadonlyMap<string, number>, Map<string, number | null>>();

function shortIdNumbers(numbers: ReadonlyMap<string, number>): Map<string, number | null> {
  let out = byShortId.get(numbers);
  if (!out) {
    out = new Map<string, number | null>();
    for (const [id, n] of numbers) {
      const short = id.slice(0, SHORT_ID_LENGTH);
      out.set(short, out.has(short) ? null : n);
    }
    byShortId.set(numbers, out);
  }
  return out;
}

/** The number of the version a full or short id names; undefined when the graph has none or two. */
export function versionNumber(numbers: ReadonlyMap<string, number>, id: string): number | undefined {
  const whole = numbers.get(id);
  if (whole !== undefined) {
    return whole;
  }
  return id.length === SHORT_ID_LENGTH ? (shortIdNumbers(numbers).get(id) ?? undefined) : undefined;
}

/** How a named version shows: its label alone, or its label with its short id after it. */
export type NameForm = 'label' | 'labelWithId';

/** "Version 3" (or "Version 3 (725a082)"); an id the graph does not know shows as its short id. */
export function versionName(numbers: ReadonlyMap<string, number>, id: string, form: NameForm = 'label'): string {
  const short = id.slice(0, SHORT_ID_LENGTH);
  const n = versionNumber(numbers, id);
  if (n === undefined) {
    return short;
  }
  return form === 'label' ? versionLabel(n) : translate('version.labelWithId', { n, id: short });
}

/** `text` with every short id of a known version replaced by its name; other words stay as they are. */
export function nameVersionsIn(text: string, numbers: ReadonlyMap<string, number>, form: NameForm = 'label'): string {
  if (numbers.size === 0) {
    return text;
  }
  return text.replace(SHORT_ID_WORD, (word) => (versionNumber(numbers, word) === undefined ? word : versionName(numbers, word, form)));
}

/**
 * Several versions in one phrase, oldest number first ("Version 4 and Version 6"; "Version 2,
 * Version 4 and Version 6"); versions the graph does not know follow, as short ids.
 */
export function versionList(numbers: ReadonlyMap<string, number>, ids: readonly string[]): string {
  const rank = (id: string) => versionNumber(numbers, id) ?? Number.POSITIVE_INFINITY;
  const names = ids
    .slice()
    .sort((a, b) => {
      const x = rank(a);
      const y = rank(b);
      return x === y ? 0 : x < y ? -1 : 1;
    })
    .map((id) => versionName(numbers, id));
  if (names.length <= 1) {
    return names[0] ?? '';
  }
  let head = names[0]!;
  for (let i = 1; i < names.length - 1; i++) {
    head = translate('list.comma', { a: head, b: names[i]! });
  }
  return translate('list.and', { a: head, b: names[names.length - 1]! });
}
