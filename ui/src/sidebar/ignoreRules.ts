/** Whether the entry menu adds a rule (project files view) or removes the entry's own rules. */
export type IgnoreEdit = 'add' | 'remove';

/** The rule written for an entry: the path itself, a folder with exactly one trailing "/". */
export function ignoreRuleFor(path: string, isFolder: boolean): string {
  const c = path.split('\\').join('/');
  return isFolder ? `${c.replace(/\/+$/, '')}/` : c;
}

/**
 * Whether a line of the ignore file names exactly this entry (leading "/" and surrounding
 * white space do not count; any number of trailing "/" does not either). Wider patterns and
 * comments never do, so removing an entry never drops a rule that also covers other paths.
 */
export function isOwnIgnoreLine(line: string, path: string, isFolder: boolean): boolean {
  const c = path.split('\\').join('/');
  const r = ignoreRuleFor(path, isFolder);
  const s = line.trim().replace(/^\/+/, '');
  return s === c || s === r || s.replace(/\/+$/, '') === c;
}

/**
 * The new ignore-file text after adding or removing the entry's rule. The result always has
 * LF line ends and exactly one final LF, or is empty.
 */
export function editIgnoreText(text: string, path: string, isFolder: boolean, edit: IgnoreEdit): string {
  const unix = text.split('\r\n').join('\n');
  const lines = unix.split('\n');
  let next: string;
  if (edit === 'remove') {
    next = lines
      .filter((l) => !isOwnIgnoreLine(l, path, isFolder))
      .join('\n')
      .replace(/\n+$/, '');
  } else {
    const base = unix.replace(/\n+$/, '');
    if (lines.some((l) => isOwnIgnoreLine(l, path, isFolder))) {
      next = base;
    } else {
      next = `${base}${/\S/.test(text) ? '\n' : ''}${ignoreRuleFor(path, isFolder)}`;
    }
  }
  return next === '' ? '' : `${next}\n`;
}
