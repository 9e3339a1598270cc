// The characters two short texts differ by, as runs of kept, removed and added text.

export type RunKind = 'same' | 'del' | 'ins';

export interface Run {
  kind: RunKind;
  text: string;
}

/**
 * Edits beyond which `charDiff` gives up: its cost grows with the texts' length times the
 * edits, and a pair that differs this much reads better as one changed span anyway.
 */
export const CHAR_DIFF_MAX_EDITS = 200;

/**
 * A shortest edit script from `a` to `b` by characters (code points, so a pair of surrogates
 * is never split), as runs in order: text of both (`same`), of `a` only (`del`), of `b` only
 * (`ins`). Null when more than `maxEdits` characters would have to be removed and added.
 * Hand-written because the page depends on no diff library; this is the greedy O(ND) search,
 * bounded by `maxEdits`, after the common prefix and suffix are set aside.
 */
export function charDiff(a: string, b: string, maxEdits = CHAR_DIFF_MAX_EDITS): Run[] | null {
  const x = Array.from(a);
  const y = Array.from(b);
  let head = 0;
  while (head < x.length && head < y.length && x[head] === y[head]) {
    head++;
  }
  let tail = 0;
  while (tail < x.length - head && tail < y.length - head && x[x.length - 1 - tail] === y[y.length - 1 - tail]) {
    tail++;
  }
  const mid = editScript(x.slice(head, x.length - tail), y.slice(head, y.length - tail), maxEdits);
  if (!mid) {
    return null;
  }
  const runs: Run[] = [];
  const push = (kind: RunKind, text: string) => {
    if (text === '') {
      return;
    }
    const last = runs[runs.length - 1];
    if (last && last.kind === kind) {
      last.text += text;
    } else {
      runs.push({ kind, text });
    }
  };
  push('same', x.slice(0, head).join(''));
  for (const r of mid) {
    push(r.kind, r.text);
  }
  push('same', x.slice(x.length - tail).join(''));
  return joinOneSided(runs);
}

/**
 * Among scripts of the same length the search may split one insertion around a letter that
 * happens to match: `"tag":"new",` inserted before `"name"` comes out as +`tag":"`, `n`,
 * +`ew","n`. Where the runs between two kept texts only add (or only remove), and the text
 * they keep is where the added text begins or ends, they become one run beside it.
 */
function joinOneSided(runs: Run[]): Run[] {
  const out: Run[] = [];
  let i = 0;
  while (i < runs.length) {
    const kind = runs[i]!.kind;
    let joined: Run[] | null = null;
    let next = i + 1;
    if (kind !== 'same') {
      // The longest window from here of this kind and kept text only, ending with this kind.
      let end = i;
      while (end + 1 < runs.length && (runs[end + 1]!.kind === kind || runs[end + 1]!.kind === 'same')) {
        end++;
      }
      for (let j = end; j > i && !joined; j--) {
        if (runs[j]!.kind !== kind) {
          continue;
        }
        const window = runs.slice(i, j + 1);
        const all = window.map((r) => r.text).join('');
        const kept = window.filter((r) => r.kind === 'same').map((r) => r.text).join('');
        if (all.startsWith(kept)) {
          joined = [{ kind: 'same', text: kept }, { kind, text: all.slice(kept.length) }];
        } else if (all.endsWith(kept)) {
          joined = [{ kind, text: all.slice(0, all.length - kept.length) }, { kind: 'same', text: kept }];
        }
        next = j + 1;
      }
    }
    for (const r of joined ?? [runs[i]!]) {
      const last = out[out.length - 1];
      if (last && last.kind === r.kind) {
        last.text += r.text;
      } else if (r.text !== '') {
        out.push({ ...r });
      }
    }
    i = joined ? next : i + 1;
  }
  return out;
}

/** The edit script of two code point lists by the greedy forward search, with its path kept for the walk back. */
function editScript(x: readonly string[], y: readonly string[], maxEdits: number): Run[] | null {
  const n = x.length;
  const m = y.length;
  const max = Math.min(n + m, maxEdits);
  const offset = max + 1;
  const v = new Int32Array(2 * max + 3);
  // The furthest reach on each diagonal after each number of edits, for the walk back.
  const trace: Int32Array[] = [];
  for (let d = 0; d <= max; d++) {
    for (let k = -d; k <= d; k += 2) {
      let i = k === -d || (k !== d && v[offset + k - 1]! < v[offset + k + 1]!) ? v[offset + k + 1]! : v[offset + k - 1]! + 1;
      let j = i - k;
      while (i < n && j < m && x[i] === y[j]) {
        i++;
        j++;
      }
      v[offset + k] = i;
      if (i >= n && j >= m) {
        trace.push(v.slice());
        return walkBack(x, y, trace, offset);
      }
    }
    trace.push(v.slice());
  }
  return null;
}

function walkBack(x: readonly string[], y: readonly string[], trace: readonly Int32Array[], offset: number): Run[] {
  const out: Run[] = [];
  let i = x.length;
  let j = y.length;
  for (let d = trace.length - 1; d >= 0; d--) {
    const k = i - j;
    let same = 0;
    if (d === 0) {
      same = i;
    } else {
      const v = trace[d - 1]!;
      const down = k === -d || (k !== d && v[offset + k - 1]! < v[offset + k + 1]!);
      const prevK = down ? k + 1 : k - 1;
      const prevI = v[offset + prevK]!;
      const prevJ = prevI - prevK;
      // The snake after the edit, then the edit itself.
      const startI = down ? prevI : prevI + 1;
      same = i - startI;
      out.push({ kind: 'same', text: x.slice(i - same, i).join('') });
      i -= same;
      j -= same;
      out.push(down ? { kind: 'ins', text: y[prevJ]! } : { kind: 'del', text: x[prevI]! });
      i = prevI;
      j = prevJ;
      continue;
    }
    out.push({ kind: 'same', text: x.slice(i - same, i).join('') });
  }
  return out.reverse();
}
