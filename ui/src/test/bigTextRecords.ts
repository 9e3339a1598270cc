// Records of big texts as the backend sends them: first parts for contents, one skip row for
// each unchanged run left out, exact counts, and the sizes of the whole sides.
import type { DiffFileResult } from '../bridge/records';

const logLine = (n: number, word = 'alpha') => `${String(n).padStart(8, '0')} ${word}\\n`;
const rows = (...r: string[]) => `[${r.join(',')}]`;
const eq = (o: number, n: number) => `{"tag":"equal","old_lineno":${o},"new_lineno":${n},"value":"${logLine(o)}"}`;

/**
 * A log of 1,000 lines: one line inserted after line 5 and line 500 changed. Its first parts
 * are its first two lines.
 */
export function insertedAndChangedLog(): DiffFileResult {
  return JSON.parse(`{"path":"logs/app.log","change_type":"Modified",
    "old_content":"${logLine(1)}${logLine(2)}","new_content":"${logLine(1)}${logLine(2)}",
    "old_content_base64":null,"new_content_base64":null,
    "diff":{"lines":${rows(
      '{"tag":"skip","old_lineno":1,"new_lineno":1,"value":"","count":2}',
      eq(3, 3),
      eq(4, 4),
      eq(5, 5),
      '{"tag":"insert","old_lineno":null,"new_lineno":6,"value":"ADDED\\n"}',
      eq(6, 7),
      eq(7, 8),
      eq(8, 9),
      '{"tag":"skip","old_lineno":9,"new_lineno":10,"value":"","count":488}',
      eq(497, 498),
      eq(498, 499),
      eq(499, 500),
      `{"tag":"delete","old_lineno":500,"new_lineno":null,"value":"${logLine(500)}"}`,
      `{"tag":"insert","old_lineno":null,"new_lineno":501,"value":"${logLine(500, 'CHANGED')}"}`,
      eq(501, 502),
      eq(502, 503),
      eq(503, 504),
      '{"tag":"skip","old_lineno":504,"new_lineno":505,"value":"","count":497}',
    )},"old_count":1,"new_count":2,"left_out":0},
    "old_size":15000,"new_size":15008}`);
}

/**
 * Five lines all changed, cut by the row budget after six rows: the five deletions and the
 * first insertion are carried, the other four insertions left out.
 */
export function allChangedCut(): DiffFileResult {
  const del = (n: number) => `{"tag":"delete","old_lineno":${n},"new_lineno":null,"value":"old ${n}\\n"}`;
  return JSON.parse(`{"path":"all.txt","change_type":"Modified",
    "old_content":"old 1\\nold 2\\n","new_content":"new 1\\nnew 2\\n",
    "old_content_base64":null,"new_content_base64":null,
    "diff":{"lines":${rows(del(1), del(2), del(3), del(4), del(5), '{"tag":"insert","old_lineno":null,"new_lineno":1,"value":"new 1\\n"}')},
      "old_count":5,"new_count":5,"left_out":4,"left_out_old":null,"left_out_new":[2,5]},
    "old_size":30,"new_size":30}`);
}

/**
 * A one-line text of 5,000,000 bytes in which ten characters changed far into the line: the
 * old and the new line each carried as their first 2,000 bytes with the whole length.
 */
export function shortenedLongLine(): DiffFileResult {
  const part = 'qwertyuiop'.repeat(200);
  const row = (tag: string, o: string, n: string) => `{"tag":"${tag}","old_lineno":${o},"new_lineno":${n},"value":"${part}","line_length":5000000}`;
  return JSON.parse(`{"path":"one.txt","change_type":"Modified",
    "old_content":"${part}","new_content":"${part}","old_content_base64":null,"new_content_base64":null,
    "diff":{"lines":[${row('delete', '1', 'null')},${row('insert', 'null', '1')}],"old_count":1,"new_count":1,"left_out":0},
    "old_size":5000000,"new_size":5000000}`);
}

/** The line of `changedLongLinePart`: 51,200 letters and a line feed; version 2 has ten changed at 60 %. */
export function longScriptLine(version: 1 | 2): string {
  const line = 'abcdefghij'.repeat(5120) + '\n';
  return version === 1 ? line : line.slice(0, 30_720) + 'CHANGED!!!' + line.slice(30_730);
}

/**
 * A one-line script of 50 KiB with ten characters changed at 60 % of its line: both rows carry
 * the 2,000 bytes of their line that begin 40 bytes before the change.
 */
export function changedLongLinePart(): DiffFileResult {
  const part = (version: 1 | 2) => longScriptLine(version).slice(30_680, 32_680);
  const row = (tag: string, o: string, n: string, version: 1 | 2) =>
    `{"tag":"${tag}","old_lineno":${o},"new_lineno":${n},"value":"${part(version)}","line_length":51201,"line_offset":30680}`;
  return JSON.parse(`{"path":"app.min.js","change_type":"Modified",
    "old_content":"${part(1)}","new_content":"${part(2)}","old_content_base64":null,"new_content_base64":null,
    "diff":{"lines":[${row('delete', '1', 'null', 1)},${row('insert', 'null', '1', 2)}],"old_count":1,"new_count":1,"left_out":0,
      "left_out_old":null,"left_out_new":null},
    "old_size":51201,"new_size":51201}`);
}

/** The key `insertedKeyJson` inserts into its line, after the id of item 66,000. */
export const INSERTED_KEY = '"tag":"new",';

/** A one-line JSON of about 3 MB: an array of 110,000 small objects; version 2 has a key inserted into one at 60 %. */
export function oneLineJson(version: 1 | 2): string {
  const items = Array.from({ length: 110_000 }, (_, n) => `{"id":${n},${version === 2 && n === 66_000 ? INSERTED_KEY : ''}"name":"item ${n}"}`);
  return `{"items":[${items.join(',')}]}\n`;
}

/**
 * The record of `oneLineJson` changed: both rows carry the 2,000 bytes of their line that begin
 * 64 bytes before the first difference, as the backend cuts a changed pair of long lines.
 */
export function insertedKeyJson(): DiffFileResult {
  const [before, after] = [oneLineJson(1), oneLineJson(2)];
  let first = 0;
  while (before[first] === after[first]) {
    first++;
  }
  const offset = first - 64;
  const line = (tag: 'delete' | 'insert', text: string) => ({
    tag,
    old_lineno: tag === 'delete' ? 1 : null,
    new_lineno: tag === 'insert' ? 1 : null,
    value: text.slice(offset, offset + 2000),
    line_length: text.length,
    line_offset: offset,
  });
  return {
    path: 'data.json',
    change_type: 'Modified',
    old_content: before.slice(0, 2000),
    new_content: after.slice(0, 2000),
    old_content_base64: null,
    new_content_base64: null,
    diff: { lines: [line('delete', before), line('insert', after)], old_count: 1, new_count: 1, left_out: 0, left_out_old: null, left_out_new: null },
    old_size: before.length,
    new_size: after.length,
  };
}
