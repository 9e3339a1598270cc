/** Whether the entry menu adds a rule (project files view) or removes the entry's own rules. */
export type IgnoreEdit = 'add' | 'remove';

// White space as the rule reader trims it at both ends of a line, together with what the
// page's own trim removes, so a rule's first and last characters survive either reader.
const TRIMMED = /^[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]$/;
// What the reader trims from a whole text: everything else starts a line of its own.
const READER_BLANK = /^[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]*$/;

/**
 * The path as a rule that matches exactly that path: the glob characters "*", "?" and "[",
 * a leading "#" (a comment otherwise) and white space at either end (trimmed otherwise) are
 * each written as a one-character set, the only literal form the matcher has. Null when no
 * rule can name the path: a line end would split it into several rules, and U+FFFD stands
 * for bytes the listing could not show, so a rule with it would match other names as well.
 */
export function escapeIgnorePath(path: string): string | null {
  if (/[\r\n\ufffd]/.test(path)) {
    return null;
  }
  const chars = Array.from(path);
  return chars
    .map((ch, i) => {
      const atEnd = i === 0 || i === chars.length - 1;
      const special = ch === '*' || ch === '?' || ch === '[' || (i === 0 && ch === '#') || (atEnd && TRIMMED.test(ch));
      return special ? `[${ch}]` : ch;
    })
    .join('');
}

/**
 * The rule written for an entry: the escaped path, a folder with exactly one trailing "/";
 * null when the path cannot be written as a rule. Listings always separate folders with "/",
 * so a backslash is part of a name and stays as it is.
 */
export function ignoreRuleFor(path: string, isFolder: boolean): string | null {
  const e = escapeIgnorePath(path);
  if (e === null) {
    return null;
  }
  return isFolder ? `${e.replace(/\/+$/, '')}/` : e;
}

/**
 * Whether a line of the ignore file names exactly this entry (leading "/" and surrounding
 * white space do not count; any number of trailing "/" does not either). Wider patterns and
 * comments never do, so removing an entry never drops a rule that also covers other paths.
 */
export function isOwnIgnoreLine(line: string, path: string, isFolder: boolean): boolean {
  const e = escapeIgnorePath(path);
  const r = ignoreRuleFor(path, isFolder);
  if (e === null || r === null) {
    return false;
  }
  const s = line.trim().replace(/^\/+/, '');
  return s === e || s === r || s.replace(/\/+$/, '') === e;
}

/**
 * The new ignore-file text after adding or removing the entry's rule. The result always has
 * LF line ends and exactly one final LF, or is empty. Null when the entry cannot be added
 * (see `escapeIgnorePath`): nothing is to be written then.
 */
export function editIgnoreText(text: string, path: string, isFolder: boolean, edit: IgnoreEdit): string | null {
  const unix = text.split('\r\n').join('\n');
  const lines = unix.split('\n');
  let next: string;
  if (edit === 'remove') {
    next = lines
      .filter((l) => !isOwnIgnoreLine(l, path, isFolder))
      .join('\n')
      .replace(/\n+$/, '');
  } else {
    const rule = ignoreRuleFor(path, isFolder);
    if (rule === null) {
      return null;
    }
    const base = unix.replace(/\n+$/, '');
    if (lines.some((l) => isOwnIgnoreLine(l, path, isFolder))) {
      next = base;
    } else {
      // Only what the reader trims away may share the rule's line.
      next = `${base}${READER_BLANK.test(text) ? '' : '\n'}${rule}`;
    }
  }
  return next === '' ? '' : `${next}\n`;
}
