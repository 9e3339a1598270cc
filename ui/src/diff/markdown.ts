// The page's own small markdown reader: blocks and inline marks, no HTML ever produced.

export type InlineSegment = { kind: 'plain' | 'code' | 'bold' | 'italic'; text: string };

export type MarkdownBlock =
  | { kind: 'code'; text: string; label: string }
  | { kind: 'heading'; level: number; text: string }
  | { kind: 'quote'; lines: string[] }
  | { kind: 'list'; items: string[] }
  | { kind: 'paragraph'; text: string };

const FENCE = /^```([A-Za-z0-9_]*)\s*$/;
const BLANK = /^\s*$/;
const HEADING = /^(#{1,6})\s+([\s\S]+)$/;
const HEADING_START = /^#{1,6}\s/;
const LIST = /^\s*[-*+]\s+/;

export function parseMarkdown(source: string): MarkdownBlock[] {
  const lines = source.split('\r\n').join('\n').split('\n');
  const blocks: MarkdownBlock[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    const fence = FENCE.exec(line);
    if (fence) {
      const body: string[] = [];
      i++;
      while (i < lines.length && !lines[i]!.startsWith('```')) {
        body.push(lines[i]!);
        i++;
      }
      i++; // the closing line, when there is one
      blocks.push({ kind: 'code', text: body.join('\n'), label: fence[1]! });
      continue;
    }
    if (BLANK.test(line)) {
      i++;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      blocks.push({ kind: 'heading', level: heading[1]!.length, text: heading[2]! });
      i++;
      continue;
    }
    if (line.startsWith('>')) {
      const quoted: string[] = [];
      while (i < lines.length && lines[i]!.startsWith('>')) {
        quoted.push(lines[i]!.replace(/^>\s?/, ''));
        i++;
      }
      blocks.push({ kind: 'quote', lines: quoted });
      continue;
    }
    if (LIST.test(line)) {
      const items: string[] = [];
      while (i < lines.length && LIST.test(lines[i]!)) {
        items.push(lines[i]!.replace(LIST, ''));
        i++;
      }
      blocks.push({ kind: 'list', items });
      continue;
    }
    const parts = [line];
    i++;
    while (i < lines.length) {
      const next = lines[i]!;
      if (BLANK.test(next) || HEADING_START.test(next) || next.startsWith('>') || LIST.test(next) || next.startsWith('```')) {
        break;
      }
      parts.push(next);
      i++;
    }
    blocks.push({ kind: 'paragraph', text: parts.join(' ') });
  }
  return blocks;
}

// Earlier entries win where two patterns begin at the same place.
const INLINE: ReadonlyArray<[RegExp, InlineSegment['kind']]> = [
  [/`([^`]+)`/y, 'code'],
  [/\*\*([^*]+)\*\*/y, 'bold'],
  [/__([^_]+)__/y, 'bold'],
  [/\*([^*]+)\*/y, 'italic'],
  [/_([^_]+)_/y, 'italic'],
];

/** Splits a text at its inline marks; the marks are dropped and inner text is not scanned again. */
export function parseInline(text: string): InlineSegment[] {
  const segments: InlineSegment[] = [];
  let plainStart = 0;
  let i = 0;
  while (i < text.length) {
    let matched = false;
    for (const [pattern, kind] of INLINE) {
      pattern.lastIndex = i;
      const m = pattern.exec(text);
      if (m) {
        if (i > plainStart) {
          segments.push({ kind: 'plain', text: text.slice(plainStart, i) });
        }
        segments.push({ kind, text: m[1]! });
        i += m[0].length;
        plainStart = i;
        matched = true;
        break;
      }
    }
    if (!matched) {
      i++;
    }
  }
  if (plainStart < text.length) {
    segments.push({ kind: 'plain', text: text.slice(plainStart) });
  }
  return segments;
}
