// Which line of the base each line of a side of a conflict block stands for: equal lines first,
// in order, then, between them, the lines most alike. A line the side inserted then has no
// partner instead of being compared with whatever base line happens to share its place.

/** How a line of a side reads against the base. */
export type LineKind = 'same' | 'changed' | 'added';

/** Of each line of a side: its base line's index, or -1; and how it reads. */
export interface LinePairing {
  partner: Int32Array;
  kinds: LineKind[];
}

/** Edits a search for the lines' common characters goes through at most, per pair of lines. */
export const SIMILAR_EDITS_MAX = 256;
/** Lines removed and inserted past which the search for a block's equal lines gives up. */
export const LINE_EDITS_MAX = 500;
/**
 * Pairs of lines between two equal ones weighed all against all at most; a larger run of
 * differing lines is walked in order, looking a few lines ahead.
 */
export const GAP_PAIRS_MAX = 2500;
export const LOOK_AHEAD_LINES = 8;
/**
 * Steps of the two searches one side of a block may take. Past them, two lines are judged by
 * their common start and end alone.
 */
export const PAIRING_STEPS_MAX = 1_000_000;
/**
 * Characters of common starts and ends one side of a block compares, over all its pairs of
 * lines; past them, a pair's common start and end are looked for as far as
 * SCAN_CHARS_AFTER_BUDGET.
 */
export const PAIRING_SCAN_MAX = 8_000_000;
export const SCAN_CHARS_AFTER_BUDGET = 1000;

/**
 * What is left of a side's work on a block: steps of the searches (`left`), and characters of
 * common starts and ends compared (`scan`).
 */
export interface Steps {
  left: number;
  scan: number;
}

const MARKER = /^([<|=>])\1{6,}(?: |$)/;

/** Whether a line is one of the long marker lines git leaves around a conflict. */
export function isConflictMarker(line: string): boolean {
  return MARKER.test(line);
}

/** The furthest reach on each diagonal, kept between searches: a block runs thousands of them. */
let reach = new Int32Array(64);

/**
 * Removals and insertions that turn `a` into `b` at fewest, by code units, with the greedy
 * forward search, between `head` and the last `tail` units of each: -1 past `maxEdits`, -2 when
 * the steps ran out first.
 */
function editCount(a: string, b: string, head: number, tail: number, maxEdits: number, steps: Steps): number {
  const n = a.length - head - tail;
  const m = b.length - head - tail;
  const max = Math.min(n + m, maxEdits);
  const offset = max + 1;
  if (reach.length < 2 * max + 3) {
    reach = new Int32Array(2 * (2 * max + 3));
  }
  const v = reach;
  v[offset + 1] = 0;
  for (let d = 0; d <= max; d++) {
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1]! < v[offset + k + 1]!) ? v[offset + k + 1]! : v[offset + k - 1]! + 1;
      let y = x - k;
      const from = x;
      while (x < n && y < m && a.charCodeAt(head + x) === b.charCodeAt(head + y)) {
        x++;
        y++;
      }
      steps.left -= 1 + x - from;
      v[offset + k] = x;
      if (x >= n && y >= m) {
        return d;
      }
    }
    if (steps.left <= 0) {
      return -2;
    }
  }
  return -1;
}

/**
 * How alike two lines are: the share of the longer one's characters (UTF-16 code units) that a
 * longest common subsequence of the two holds, when that is at least one half, else 0; 1 for
 * equal lines. The search for that subsequence is bounded (SIMILAR_EDITS_MAX and the block's
 * steps): a pair it cannot settle is judged by its common start and end alone (looked for no
 * further than SCAN_CHARS_AFTER_BUDGET once PAIRING_SCAN_MAX is spent), a part of any longest common
 * subsequence.
 */
export function lineSimilarity(a: string, b: string, steps: Steps = { left: Infinity, scan: Infinity }): number {
  if (a === b) {
    return 1;
  }
  const long = Math.max(a.length, b.length);
  const short = Math.min(a.length, b.length);
  // Nothing more than the shorter line can be common.
  if (2 * short < long) {
    return 0;
  }
  const scan = steps.scan > 0 ? short : Math.min(short, SCAN_CHARS_AFTER_BUDGET);
  let head = 0;
  while (head < scan && a.charCodeAt(head) === b.charCodeAt(head)) {
    head++;
  }
  let tail = 0;
  while (tail < Math.min(scan, short - head) && a.charCodeAt(a.length - 1 - tail) === b.charCodeAt(b.length - 1 - tail)) {
    tail++;
  }
  steps.scan -= head + tail;
  // At least half of the longer line is common exactly when the edits are at most the shorter's length.
  const bound = Math.min(short, SIMILAR_EDITS_MAX);
  const edits = steps.left > 0 ? editCount(a, b, head, tail, bound, steps) : -2;
  if (edits >= 0) {
    return (a.length + b.length - edits) / 2 / long;
  }
  if (edits === -1 && bound === short) {
    return 0;
  }
  return 2 * (head + tail) >= long ? (head + tail) / long : 0;
}

/**
 * Index pairs [side, base] of a longest run of equal lines in order, by the greedy search over
 * line ids; null past LINE_EDITS_MAX edits or the steps.
 */
function equalLines(side: Int32Array, base: Int32Array, steps: Steps): [number, number][] | null {
  const n = side.length;
  const m = base.length;
  const max = Math.min(n + m, LINE_EDITS_MAX);
  const offset = max + 1;
  const v = new Int32Array(2 * max + 3);
  // Each round's reach on its diagonals -d-1 … d+1, for the walk back.
  const trace: Int32Array[] = [];
  for (let d = 0; d <= max; d++) {
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1]! < v[offset + k + 1]!) ? v[offset + k + 1]! : v[offset + k - 1]! + 1;
      let y = x - k;
      const from = x;
      while (x < n && y < m && side[x] === base[y]) {
        x++;
        y++;
      }
      steps.left -= 1 + x - from;
      v[offset + k] = x;
      if (x >= n && y >= m) {
        trace.push(v.slice(offset - d - 1, offset + d + 2));
        return walkBack(trace, n, m);
      }
    }
    trace.push(v.slice(offset - d - 1, offset + d + 2));
    if (steps.left <= 0) {
      return null;
    }
  }
  return null;
}

function walkBack(trace: readonly Int32Array[], n: number, m: number): [number, number][] {
  const out: [number, number][] = [];
  let x = n;
  let y = m;
  for (let d = trace.length - 1; d > 0; d--) {
    const prev = trace[d - 1]!;
    const at = (k: number) => prev[k + d]!;
    const k = x - y;
    const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const prevK = down ? k + 1 : k - 1;
    const prevX = at(prevK);
    for (let t = x - 1; t >= (down ? prevX : prevX + 1); t--) {
      out.push([t, t - k]);
    }
    x = prevX;
    y = prevX - prevK;
  }
  for (let t = x - 1; t >= 0; t--) {
    out.push([t, t]);
  }
  return out.reverse();
}

/** The equal lines at the start and the end of both, when the search for all of them gave up. */
function equalEnds(side: Int32Array, base: Int32Array): [number, number][] {
  const out: [number, number][] = [];
  let head = 0;
  while (head < side.length && head < base.length && side[head] === base[head]) {
    out.push([head, head]);
    head++;
  }
  let tail = 0;
  while (tail < side.length - head && tail < base.length - head && side[side.length - 1 - tail] === base[base.length - 1 - tail]) {
    tail++;
  }
  for (let t = tail; t > 0; t--) {
    out.push([side.length - t, base.length - t]);
  }
  return out;
}

/**
 * Pairs the lines of a run of differing ones, side [s0, s1) against base [b0, b1), so that the
 * pairs are in order and, together, as alike as they can be; ties go to the earlier lines.
 */
function pairRun(partner: Int32Array, s0: number, s1: number, b0: number, b1: number, alike: (s: number, b: number) => number): void {
  const q = s1 - s0;
  const p = b1 - b0;
  if (q === 0 || p === 0) {
    return;
  }
  if (q * p > GAP_PAIRS_MAX) {
    walkRun(partner, s0, s1, b0, b1, alike);
    return;
  }
  const width = p + 1;
  const best = new Float64Array((q + 1) * width);
  // 0: the side's line stays alone; 1: the base's; 2: the two are paired.
  const step = new Uint8Array((q + 1) * width);
  for (let i = 1; i <= q; i++) {
    for (let j = 1; j <= p; j++) {
      let value = best[(i - 1) * width + j]!;
      let how = 0;
      if (best[i * width + j - 1]! > value) {
        value = best[i * width + j - 1]!;
        how = 1;
      }
      const w = alike(s0 + i - 1, b0 + j - 1);
      if (w > 0 && best[(i - 1) * width + j - 1]! + w > value) {
        value = best[(i - 1) * width + j - 1]! + w;
        how = 2;
      }
      best[i * width + j] = value;
      step[i * width + j] = how;
    }
  }
  let i = q;
  let j = p;
  while (i > 0 && j > 0) {
    const how = step[i * width + j];
    if (how === 2) {
      partner[s0 + i - 1] = b0 + j - 1;
      i--;
      j--;
    } else if (how === 1) {
      j--;
    } else {
      i--;
    }
  }
}

/**
 * A long run of differing lines, in order: a pair of alike lines is taken as it comes, else the
 * nearest alike pair a few lines ahead on either side, else both lines stay alone.
 */
function walkRun(partner: Int32Array, s0: number, s1: number, b0: number, b1: number, alike: (s: number, b: number) => number): void {
  let s = s0;
  let b = b0;
  while (s < s1 && b < b1) {
    if (alike(s, b) > 0) {
      partner[s++] = b++;
      continue;
    }
    let found = false;
    for (let d = 1; d <= LOOK_AHEAD_LINES && !found; d++) {
      if (b + d < b1 && alike(s, b + d) > 0) {
        b += d;
        found = true;
      } else if (s + d < s1 && alike(s + d, b) > 0) {
        s += d;
        found = true;
      }
    }
    if (!found) {
      s++;
      b++;
    }
  }
}

/**
 * Pairs the lines of one side of a block with the base's: its lines equal to base lines, as many
 * as keep their order, and between two such, each line with the base line most like it, in
 * order, where the two are alike (`lineSimilarity`). `isMarker` tells the base lines that are
 * markers of a conflict inside a base made from several: they are paired with nothing.
 */
export function pairLines(side: readonly string[], base: readonly string[], isMarker: (line: string) => boolean = () => false): LinePairing {
  const steps: Steps = { left: PAIRING_STEPS_MAX, scan: PAIRING_SCAN_MAX };
  const ids = new Map<string, number>();
  const idOf = (line: string) => {
    let id = ids.get(line);
    if (id === undefined) {
      id = ids.size;
      ids.set(line, id);
    }
    return id;
  };
  const baseIds = Int32Array.from(base, (line, k) => (isMarker(line) ? -1 - k : idOf(line)));
  const sideIds = Int32Array.from(side, idOf);
  const partner = new Int32Array(side.length).fill(-1);
  const anchors = equalLines(sideIds, baseIds, steps) ?? equalEnds(sideIds, baseIds);
  const alike = (s: number, b: number) => {
    if (baseIds[b]! < 0) {
      return 0;
    }
    // An equal pair weighs more than any two alike ones.
    return sideIds[s] === baseIds[b] ? 2 : lineSimilarity(side[s]!, base[b]!, steps);
  };
  let s = 0;
  let b = 0;
  for (const [ts, tb] of [...anchors, [side.length, base.length] as [number, number]]) {
    pairRun(partner, s, ts, b, tb, alike);
    if (ts < side.length) {
      partner[ts] = tb;
    }
    s = ts + 1;
    b = tb + 1;
  }
  const kinds = Array.from(partner, (j, k): LineKind => (j < 0 ? 'added' : side[k] === base[j] ? 'same' : 'changed'));
  return { partner, kinds };
}
