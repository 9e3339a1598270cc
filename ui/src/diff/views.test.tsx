import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DiffFileResult, DiffLine } from '../bridge/records';
import { setLanguage } from '../i18n/translate';
import { FilePreviewModal } from '../preview/FilePreviewModal';
import { click, render, type Rendered } from '../test/render';
import { AnnotatedDiff } from './AnnotatedDiff';
import { BinaryDiff } from './BinaryDiff';
import { BinaryPreview } from './BinaryPreview';
import { FIRST_ROWS, PLAIN_ROWS } from './RowPool';
import { DiffFileCard } from './DiffFileCard';
import type { DiffMode, PreviewSide } from './fileList';
import { allChangedCut, changedLongLinePart, INSERTED_KEY, insertedAndChangedLog, insertedKeyJson, shortenedLongLine } from '../test/bigTextRecords';
import { LeftOutEndNote } from './LeftOutNote';
import { LineDiff } from './LineDiff';

const del = (value: string, o: number): DiffLine => ({ tag: 'delete', old_lineno: o, new_lineno: null, value });
const ins = (value: string, n: number): DiffLine => ({ tag: 'insert', old_lineno: null, new_lineno: n, value });
const eq = (value: string, n: number): DiffLine => ({ tag: 'equal', old_lineno: n, new_lineno: n, value });

let view: Rendered | null = null;
beforeEach(() => setLanguage('en-US'));
afterEach(async () => {
  await view?.unmount();
  view = null;
});

describe('row views', () => {
  it('LineDiff highlights only the changed part of the longer side and folds long runs', async () => {
    const lines = [del('ab\n', 1), ins('aXb\n', 1), ...Array.from({ length: 10 }, (_, i) => eq(`s${i}\n`, i + 2))];
    view = await render(<LineDiff lines={lines} />);
    expect(view.all('changed-span').map((s) => s.textContent)).toEqual(['X']);
    expect(view.q('fold-row')?.textContent).toBe('4 unchanged line(s) hidden');
  });

  it('AnnotatedDiff splits a replace row around the change and shows an empty line as a space', async () => {
    view = await render(<AnnotatedDiff lines={[del('abc\n', 1), ins('abd\n', 1), eq('\n', 2)]} />);
    const rows = document.body.querySelectorAll('[data-row]');
    expect(rows[0]?.textContent).toBe('1abcd');
    expect(rows[0]?.querySelector('.line-through')?.textContent).toBe('c');
    expect(rows[1]?.textContent).toBe('2 ');
  });

  it('draws the first rows of a long list even where it cannot tell what is visible, and not all of them', async () => {
    const lines = Array.from({ length: PLAIN_ROWS * 3 }, (_, i) => ins(`l${i}\n`, i + 1));
    view = await render(<AnnotatedDiff lines={lines} />);
    const drawn = Array.from(document.body.querySelectorAll('[data-row]'), (r) => r.textContent);
    expect(drawn.slice(0, 2)).toEqual(['1l0', '2l1']);
    expect(drawn).toHaveLength(FIRST_ROWS);
  });
});

describe('byte views', () => {
  const newBinary: DiffFileResult = {
    path: 'img.bin',
    change_type: 'New',
    old_content: null,
    new_content: null,
    old_content_base64: null,
    new_content_base64: btoa('ABCDEFGHIJKLMNOPQRST'),
    diff: null,
  };

  it('BinaryDiff of a new file: "-" before, the size after, every byte differing and marked', async () => {
    view = await render(<BinaryDiff file={newBinary} />);
    expect(document.body.textContent).toContain('Before-After20 BChanged20 byte(s) differ');
    const [before, after] = view.all('hex-view');
    expect(before?.textContent).toBe('BeforeFile missing on this sideFile missing on this side');
    const marked = Array.from(after?.querySelectorAll('.text-amber') ?? []).map((e) => e.textContent).join('');
    expect(marked).toBe('41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50ABCDEFGHIJKLMNOP51 52 53 54QRST');
  });

  it('BinaryPreview names "BIN" for a file without an extension', async () => {
    view = await render(<BinaryPreview path="data/blob" text={null} base64="AAEC" />);
    expect(document.body.textContent).toContain('Binary file|BIN|Size: 3 B');
  });

  it('a side of 5,000 bytes shows the truncation line', async () => {
    view = await render(<BinaryPreview path="x.bin" text={null} base64={btoa('\u0000'.repeat(5000))} />);
    expect(document.body.textContent).toContain('\nShowing first 4096 bytes only');
  });
});

describe("a big binary file's summary", () => {
  const head = (fill: number) => new Uint8Array(4096).fill(fill);
  const b64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
  const newHead = head(0x41);
  newHead[1] = 0x42;
  const summary: DiffFileResult = {
    path: 'media/movie.mp4',
    change_type: 'Modified',
    old_content: null,
    new_content: null,
    old_content_base64: b64(head(0x41)),
    new_content_base64: b64(newHead),
    diff: null,
    old_size: 104_857_600,
    new_size: 20_971_520,
    differing_bytes: 87_654_321,
  };
  const cardProps = { expanded: true, onToggle: () => {}, side: 'to' as PreviewSide, labelA: 'v1', labelB: 'v2' };

  it('BinaryDiff reads the sizes and the count from the record and shows the first bytes', async () => {
    view = await render(<BinaryDiff file={summary} />);
    expect(view.get('binary-diff').textContent).toContain('Before100.0 MiBAfter20.0 MiBChanged87654321 byte(s) differ');
    const [before, after] = view.all('hex-view');
    expect(before?.textContent?.startsWith('Before100.0 MiB00000000  41 41 41')).toBe(true);
    expect(after?.textContent).toContain('Showing first 4096 bytes only');
    expect(after?.querySelector('pre')?.textContent?.split('\n')).toHaveLength(257);
    const marked = Array.from(after?.querySelectorAll('.text-amber') ?? []).map((e) => e.textContent).join('');
    expect(marked).toBe('42B');
  });

  it.each(['annotated', 'diff'] as const)('a card in the %s mode shows it as bytes', async (mode) => {
    view = await render(<DiffFileCard file={summary} mode={mode} {...cardProps} />);
    expect(view.get('binary-diff').textContent).toContain('87654321 byte(s) differ');
  });

  it("the Preview shows a side's first bytes under the whole size", async () => {
    view = await render(<DiffFileCard file={summary} mode="preview" {...cardProps} />);
    expect(view.get('binary-preview').textContent).toContain('Binary file|MP4|Size: 20.0 MiB');
    expect(view.get('hex-view').textContent).toContain('Showing first 4096 bytes only');
    expect(view.q('preview-picture-cut')).toBeNull();
  });

  it('a picture of which only the first bytes came shows them with a note in the Preview', async () => {
    const picture = { ...summary, path: 'art/photo.PNG', new_size: 9_437_184 };
    view = await render(<DiffFileCard file={picture} mode="preview" {...cardProps} />);
    expect(view.q('preview-picture-cut')?.textContent).toBe('Picture too large to preview (9.00 MiB); showing its first bytes');
    expect(view.get('binary-preview').textContent).toContain('Size: 9.00 MiB');
    expect(document.body.querySelector('img')).toBeNull();
  });

  it('the preview modal shows it as bytes with the sizes and the count', async () => {
    view = await render(<FilePreviewModal file={summary} loading={false} error={null} subtitle="" onClose={() => {}} />);
    expect(view.get('preview-body').dataset.body).toBe('binary');
    expect(view.get('binary-diff').textContent).toContain('Before100.0 MiBAfter20.0 MiBChanged87654321 byte(s) differ');
  });
});

describe('byte views of a change deep into a file', () => {
  const fill = (n: number, byte: number) => new Uint8Array(n).fill(byte);
  const b64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
  const MiB = 1024 * 1024;
  const newHead = fill(4096, 0x41);
  newHead[71] = 0x42;
  // A movie of 100 MiB changed 7 bytes past 20 MiB and grown by 5,000 bytes.
  const summary: DiffFileResult = {
    path: 'media/movie.mp4',
    change_type: 'Modified',
    old_content: null,
    new_content: null,
    old_content_base64: b64(fill(4096, 0x41)),
    new_content_base64: b64(newHead),
    diff: null,
    old_size: 100 * MiB,
    new_size: 100 * MiB + 5000,
    differing_bytes: 5001,
    first_difference: 20 * MiB + 7,
    head_offset: 20 * MiB - 64,
  };
  const marks = (panel: Element | undefined) => Array.from(panel?.querySelectorAll('.text-amber') ?? []).map((e) => e.textContent).join('');

  it.each([
    [
      'en-US',
      'From offset 013FFFC0: showing 4096 bytes of 104857600',
      'First difference at offset 01400007',
      'Sizes differ by 5000 bytes: 104857600 → 104862600 bytes',
    ],
    ['zh-CN', '自偏移 013FFFC0 起显示 4096 字节，共 104857600 字节', '第一处不同位于偏移 01400007', '大小相差 5000 字节：104857600 → 104862600 字节'],
  ] as const)('in %s, a summary labels its rows with their offsets, says which bytes it shows and how the sizes differ', async (language, range, first, sizes) => {
    setLanguage(language);
    view = await render(<BinaryDiff file={summary} />);
    const [before, after] = view.all('hex-view');
    expect(before?.querySelector('[data-testid="hex-range"]')?.textContent).toBe(range);
    expect(before?.querySelector('pre')?.textContent?.startsWith('013FFFC0  41 41')).toBe(true);
    expect(after?.querySelector('pre')?.textContent?.split('\n').at(-1)?.startsWith('01400FB0')).toBe(true);
    expect(marks(after)).toBe('42B');
    expect(view.q('binary-first-difference')?.textContent).toBe(first);
    expect(view.q('binary-exact-sizes')?.textContent).toBe(sizes);
  });

  it('a binary sent whole and changed past its first 4,096 bytes shows the change, four rows into its views', async () => {
    const older = fill(10_000, 0x41);
    const newer = fill(10_000, 0x41);
    newer[5000] = 0;
    const whole: DiffFileResult = { ...summary, path: 'a.bin', old_content_base64: b64(older), new_content_base64: b64(newer), old_size: undefined, new_size: undefined, differing_bytes: undefined, first_difference: undefined, head_offset: undefined };
    view = await render(<BinaryDiff file={whole} />);
    const [before, after] = view.all('hex-view');
    const rows = after?.querySelector('pre')?.textContent?.split('\n') ?? [];
    expect(rows.slice(0, 5).map((r) => r.slice(0, 8))).toEqual(['00001340', '00001350', '00001360', '00001370', '00001380']);
    expect(marks(before)).toBe('41A');
    expect(marks(after)).toBe('00.');
    expect(after?.querySelector('[data-testid="hex-range"]')?.textContent).toBe('From offset 00001340: showing 4096 bytes of 10000');
    expect(view.q('binary-first-difference')?.textContent).toBe('First difference at offset 00001388');
    expect(view.q('binary-exact-sizes')).toBeNull();
  });

  it('the Preview of a side of such a summary labels its rows from where its bytes begin', async () => {
    const picture = { ...summary, path: 'art/photo.png' };
    view = await render(<DiffFileCard file={picture} mode="preview" expanded onToggle={() => {}} side="to" labelA="v1" labelB="v2" />);
    expect(view.q('preview-picture-cut')?.textContent).toBe('Picture too large to preview (100.0 MiB); showing its bytes around the first change');
    expect(view.get('hex-view').querySelector('pre')?.textContent?.startsWith('013FFFC0  41 41')).toBe(true);
  });
});

describe('FilePreviewModal', () => {
  it('shows a failed load under the generic title and closes only through its button', async () => {
    let closed = 0;
    view = await render(
      <FilePreviewModal file={null} loading={false} error="file has no changes: a.txt" subtitle="Current version → working directory" onClose={() => closed++} />,
    );
    expect(view.q('preview-title')?.textContent).toBe('File preview');
    expect(view.q('preview-error')?.textContent).toBe('file has no changes: a.txt');
    await click(view.get('file-preview-modal'));
    expect(closed).toBe(0);
    await click(view.get('preview-close'));
    expect(closed).toBe(1);
  });

  it('shows a modified file without a line diff that the page does not flag as "no content"', async () => {
    const file: DiffFileResult = { ...{ path: 'a.txt', change_type: 'Modified', old_content: 'a', new_content: 'b', old_content_base64: null, new_content_base64: null }, diff: null };
    view = await render(<FilePreviewModal file={file} loading={false} error={null} subtitle="" onClose={() => {}} />);
    expect(view.q('preview-title')?.textContent).toBe('a.txt');
    expect(view.q('preview-body')?.textContent).toBe('Binary file or no content available');
  });
});

describe("a big text's record", () => {
  const card = (file: DiffFileResult, mode: DiffMode, side: PreviewSide = 'to') => (
    <DiffFileCard file={file} expanded onToggle={() => {}} mode={mode} side={side} labelA="v1" labelB="v2" />
  );
  const texts = (id: string) => view!.all(id).map((e) => e.textContent);

  it.each(['diff', 'annotated'] as const)('in %s mode shows a fold row for each skip row and counts from the record', async (mode) => {
    view = await render(card(insertedAndChangedLog(), mode));
    expect(texts('fold-row')).toEqual(['2 unchanged line(s) hidden', '488 unchanged line(s) hidden', '497 unchanged line(s) hidden']);
    expect(view.q('change-counts')?.textContent).toBe('+2/-1');
    expect(view.q('diff-left-out')).toBeNull();
  });

  it.each([
    ['en-US', 'diff', '4 changed line(s) not shown'],
    ['zh-CN', 'annotated', '另有 4 行变更未显示'],
  ] as const)('in %s, %s mode says first how many changed lines were left out', async (language, mode, note) => {
    setLanguage(language);
    view = await render(card(allChangedCut(), mode));
    expect(view.get('diff-card-body').firstElementChild?.textContent).toBe(note);
    expect(view.q('change-counts')?.textContent).toBe('+5/-5');
  });

  it.each([
    ['en-US', 'from', 'Showing the first 30 B of 14.6 KiB'],
    ['zh-CN', 'to', '仅显示前 30 B（共 14.7 KiB）'],
  ] as const)('in %s, the preview of the %s side says it is only the first part', async (language, side, note) => {
    setLanguage(language);
    view = await render(card(insertedAndChangedLog(), 'preview', side));
    expect(view.q('preview-first-part')?.textContent).toBe(note);
    expect(view.get('file-preview').textContent).toContain('00000002 alpha');
  });

  it.each([
    ['en-US', 'annotated', '… line continues, 4.77 MiB in all'],
    ['zh-CN', 'diff', '…… 该行未完，共 4.77 MiB'],
  ] as const)("in %s, %s mode shows both forms of a shortened line, each with its note", async (language, mode, note) => {
    setLanguage(language);
    view = await render(card(shortenedLongLine(), mode));
    expect(texts('line-goes-on')).toEqual([note, note]);
    const rows = view.get('diff-card-body').querySelectorAll('[data-row="replace"], [data-tag]');
    const shown = Array.from(rows, (r) => r.textContent).join('');
    expect(shown.split('qwertyuiop'.repeat(200)).length - 1).toBe(2);
  });

  it.each([
    ['en-US', 'annotated', '… 30.0 KiB before', '… line continues, 50.0 KiB in all'],
    ['zh-CN', 'annotated', '… 前面还有 30.0 KiB', '…… 该行未完，共 50.0 KiB'],
    ['en-US', 'diff', '… 30.0 KiB before', '… line continues, 50.0 KiB in all'],
    ['zh-CN', 'diff', '… 前面还有 30.0 KiB', '…… 该行未完，共 50.0 KiB'],
  ] as const)('in %s, %s mode shows where the parts of a long changed line begin, and what changed in them', async (language, mode, before, after) => {
    setLanguage(language);
    view = await render(card(changedLongLinePart(), mode));
    const body = view.get('diff-card-body');
    const old = body.querySelector(mode === 'diff' ? '[data-tag="delete"] [data-testid="changed-span"]' : '.line-through');
    const added = body.querySelector(mode === 'diff' ? '[data-tag="insert"] [data-testid="changed-span"]' : '.bg-green-dim');
    expect([old?.textContent, added?.textContent]).toEqual(['abcdefghij', 'CHANGED!!!']);
    // Each row opens with the note of what comes before its part, never with the part itself.
    const cells = Array.from(body.querySelectorAll('[data-wrap]'));
    expect(cells.map((c) => c.firstElementChild?.textContent)).toEqual(mode === 'diff' ? [before, before] : [before]);
    expect(texts('line-goes-on')).toEqual(mode === 'diff' ? [after, after] : [after]);
  });

  it.each(['diff', 'annotated'] as const)('in %s mode, a key inserted into a 3 MB one-line JSON reads as one insertion', async (mode) => {
    const file = insertedKeyJson();
    view = await render(card(file, mode));
    const body = view.get('diff-card-body');
    const [oldPart, newPart] = file.diff!.lines.map((l) => l.value) as [string, string];
    const marked = Array.from(body.querySelectorAll(mode === 'diff' ? '[data-testid="changed-span"]' : '[data-testid="inserted-run"], .line-through'));
    // One mark, on the new line, of the inserted key's length; the new part without it is the
    // old part as far as the new one reaches.
    expect(marked.map((m) => m.textContent!.length)).toEqual([INSERTED_KEY.length]);
    const row = marked[0]!.closest(mode === 'diff' ? '[data-tag]' : '[data-row]')!;
    expect(mode === 'diff' ? row.getAttribute('data-tag') : row.getAttribute('data-row')).toBe(mode === 'diff' ? 'insert' : 'replace');
    const cell = marked[0]!.closest('[data-wrap]')!;
    const withoutNotes = Array.from(cell.childNodes)
      .filter((n) => !(n instanceof HTMLElement && ['line-before', 'line-goes-on'].includes(n.dataset.testid ?? '')))
      .map((n) => n.textContent)
      .join('');
    expect(withoutNotes).toBe(newPart.replace(/\n$/, ''));
    const at = withoutNotes.indexOf(marked[0]!.textContent!);
    expect(withoutNotes.slice(0, at) + withoutNotes.slice(at + INSERTED_KEY.length)).toBe(oldPart.slice(0, 2000 - INSERTED_KEY.length));
  });

  it.each([
    ['en-US', 'diff', '4 more changed line(s) not shown: new lines 2–5'],
    ['zh-CN', 'annotated', '另有 4 行变更未显示：新版第 2–5 行'],
  ] as const)('in %s, %s mode ends the card after its last row with which changed lines were left out', async (language, mode, note) => {
    setLanguage(language);
    view = await render(card(allChangedCut(), mode));
    const body = view.get('diff-card-body');
    expect(body.lastElementChild?.textContent).toBe(note);
    expect(body.lastElementChild?.previousElementSibling?.querySelectorAll('[data-row], [data-tag]').length).toBe(mode === 'diff' ? 6 : 5);
  });

  it.each([
    ['both sides', 9, [120_001, 380_000], [120_001, 380_000], '9 more changed line(s) not shown: old lines 120001–380000 and new lines 120001–380000'],
    ['one old line', 1, [7, 7], null, '1 more changed line(s) not shown: old line 7'],
    ['a record without the line numbers', 3, undefined, undefined, '3 changed line(s) not shown'],
    ['nothing left out', 0, null, null, null],
  ] as const)('the end note of %s', async (_name, leftOut, old, added, note) => {
    const diff = { lines: [], old_count: 1, new_count: 1, left_out: leftOut, left_out_old: old as [number, number] | null | undefined, left_out_new: added as [number, number] | null | undefined };
    view = await render(<LeftOutEndNote diff={diff} />);
    expect(view.q('diff-left-out-end')?.textContent ?? null).toBe(note);
  });

  it('the preview modal ends with which changed lines were left out', async () => {
    view = await render(<FilePreviewModal file={allChangedCut()} loading={false} error={null} subtitle="" onClose={() => {}} />);
    expect(view.get('preview-body').lastElementChild?.textContent).toBe('4 more changed line(s) not shown: new lines 2–5');
  });

  it('the preview modal says how many changed lines were left out, and folds skip rows', async () => {
    view = await render(<FilePreviewModal file={allChangedCut()} loading={false} error={null} subtitle="" onClose={() => {}} />);
    expect(view.q('diff-left-out')?.textContent).toBe('4 changed line(s) not shown');
    await view.unmount();
    view = await render(<FilePreviewModal file={insertedAndChangedLog()} loading={false} error={null} subtitle="" onClose={() => {}} />);
    expect(texts('fold-row')).toHaveLength(3);
  });
});
