// Fails the build when the sources use a Tailwind class that produced no CSS: such a class
// is silently dropped, so a look the code asks for never shows. Run after `vite build`.
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

/** Every class name that a selector of the stylesheet names, unescaped. */
export function cssClassNames(css) {
  const names = new Set();
  const withoutBodies = css.replace(/\{[^{}]*\}/g, '{}');
  for (const m of withoutBodies.matchAll(/\.((?:\\[0-9a-fA-F]{1,6} ?|\\[^0-9a-fA-F]|[\w-])+)/g)) {
    names.add(
      m[1].replace(/\\([0-9a-fA-F]{1,6}) ?|\\(.)/g, (_s, hex, ch) => (hex ? String.fromCodePoint(parseInt(hex, 16)) : ch)),
    );
  }
  return names;
}

/**
 * The string literals of a source file with what they sit in: `inClassName` when the literal
 * is part of a className attribute. Template literals give their fixed parts; a word touching
 * an interpolation is cut off there and dropped, since it is only a piece of a name.
 */
export function stringLiterals(source) {
  const out = [];
  let i = 0;
  let lastSignificant = '';
  const n = source.length;
  const classNameBefore = (at) => /className=\{?[^<>]*$/.test(source.slice(Math.max(0, at - 200), at)) && braceOpen(at);
  // Inside `className={…}` when the nearest unclosed "{" before `at` follows `className=`.
  const braceOpen = (at) => {
    const head = source.slice(Math.max(0, at - 400), at);
    const k = head.lastIndexOf('className=');
    if (k < 0) {
      return false;
    }
    const rest = head.slice(k + 'className='.length);
    if (rest === '') {
      return true;
    }
    if (rest[0] !== '{') {
      return false;
    }
    let depth = 0;
    for (const ch of rest) {
      depth += ch === '{' ? 1 : ch === '}' ? -1 : 0;
    }
    return depth > 0;
  };
  while (i < n) {
    const c = source[i];
    if (c === '/' && source[i + 1] === '/') {
      i = source.indexOf('\n', i);
      i = i < 0 ? n : i;
      continue;
    }
    if (c === '/' && source[i + 1] === '*') {
      i = source.indexOf('*/', i + 2);
      i = i < 0 ? n : i + 2;
      continue;
    }
    if (c === '/' && /^$|[(,=:[!&|?{};+\-*%<>~^]$/.test(lastSignificant)) {
      // A regular expression literal: skipped whole, classes included.
      let j = i + 1;
      let inSet = false;
      while (j < n && source[j] !== '\n') {
        if (source[j] === '\\') {
          j += 2;
          continue;
        }
        if (source[j] === '[') inSet = true;
        else if (source[j] === ']') inSet = false;
        else if (source[j] === '/' && !inSet) break;
        j++;
      }
      i = j + 1;
      lastSignificant = '/';
      continue;
    }
    if (c === '"' || c === "'") {
      let j = i + 1;
      let text = '';
      while (j < n && source[j] !== c && source[j] !== '\n') {
        if (source[j] === '\\') {
          text += source[j + 1] ?? '';
          j += 2;
          continue;
        }
        text += source[j];
        j++;
      }
      out.push({ text, inClassName: classNameBefore(i) });
      i = j + 1;
      lastSignificant = c;
      continue;
    }
    if (c === '`') {
      const inClassName = classNameBefore(i);
      let j = i + 1;
      let text = '';
      while (j < n && source[j] !== '`') {
        if (source[j] === '\\') {
          text += source[j + 1] ?? '';
          j += 2;
          continue;
        }
        if (source[j] === '$' && source[j + 1] === '{') {
          // Skip the interpolation (strings inside it are found by a later pass over it).
          let depth = 1;
          let k = j + 2;
          while (k < n && depth > 0) {
            if (source[k] === '{') depth++;
            else if (source[k] === '}') depth--;
            k++;
          }
          out.push(...stringLiterals(source.slice(j + 2, k - 1)).map((s) => ({ ...s, inClassName: s.inClassName || inClassName })));
          text = `${text.replace(/\S+$/, '')} \u0000 `;
          j = k;
          if (/^\S/.test(source.slice(j))) {
            text += '\u0000';
          }
          continue;
        }
        text += source[j];
        j++;
      }
      out.push({ text: text.replace(/\u0000\S*/g, ' '), inClassName });
      i = j + 1;
      lastSignificant = '`';
      continue;
    }
    if (!/\s/.test(c)) {
      lastSignificant = c;
      if (/[A-Za-z0-9_$)\]]/.test(c)) {
        // A word or closing bracket: a "/" after it divides.
        let j = i;
        while (j < n && /[A-Za-z0-9_$]/.test(source[j])) j++;
        const word = source.slice(i, j);
        if (j > i) {
          lastSignificant = /^(return|typeof|case|in|of)$/.test(word) ? '(' : 'a';
          i = j;
          continue;
        }
      }
    }
    i++;
  }
  return out;
}

// A token shaped like a utility: lower-case words joined by "-", with optional variants,
// an important mark, a negative sign, an opacity or an arbitrary value.
const CLASS_SHAPE = /^!?(?:[a-z0-9-]+(?:-\[[^\]\s]+\])?:)*-?[a-z][a-z0-9]*(?:-(?:[a-z0-9.]+|\[[^\]\s]+\]))*(?:\/(?:\d+|\[[^\]\s]+\]))?$/;
// Utilities that are one word; other one-word tokens (group, peer, names) are not checked.
const SINGLE_WORDS = new Set(
  'flex grid block inline hidden contents table truncate relative absolute fixed sticky static italic underline uppercase lowercase capitalize border rounded shadow transition grow shrink invisible visible outline ring resize'.split(' '),
);

function looksLikeUtility(token) {
  if (!CLASS_SHAPE.test(token)) {
    return false;
  }
  const base = token.replace(/^.*:/, '').replace(/^[!-]+/, '');
  return base.includes('-') || SINGLE_WORDS.has(base);
}

/**
 * The class tokens of `source` that produce no CSS. A literal counts as class text when it
 * sits in a className attribute, or when most of its words are classes the stylesheet has
 * (a shared constant of classes); other strings (keys, ids, texts) are never looked at.
 */
export function missingClasses(source, known) {
  const missing = [];
  for (const { text, inClassName } of stringLiterals(source)) {
    const tokens = text.split(/\s+/).filter(Boolean);
    if (tokens.length === 0) {
      continue;
    }
    const hits = tokens.filter((t) => known.has(t)).length;
    if (!inClassName && hits * 2 < tokens.length) {
      continue;
    }
    for (const t of tokens) {
      if (!known.has(t) && looksLikeUtility(t)) {
        missing.push(t);
      }
    }
  }
  return missing;
}

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) {
      return sourceFiles(p);
    }
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [p] : [];
  });
}

function main() {
  const ui = resolve(fileURLToPath(import.meta.url), '../..');
  const assets = join(ui, 'dist', 'assets');
  const css = readdirSync(assets)
    .filter((f) => f.endsWith('.css'))
    .map((f) => readFileSync(join(assets, f), 'utf8'))
    .join('\n');
  const known = cssClassNames(css);
  let failures = 0;
  for (const file of sourceFiles(join(ui, 'src'))) {
    for (const cls of new Set(missingClasses(readFileSync(file, 'utf8'), known))) {
      console.error(`${file.slice(ui.length + 1)}: class "${cls}" produces no CSS`);
      failures++;
    }
  }
  if (failures > 0) {
    process.exit(1);
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main();
}
