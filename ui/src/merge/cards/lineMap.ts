// Which line of one side faces a line of another, so that panes scrolled together show matching
// lines side by side rather than the same pixel offset: a side with a clean insertion or a
// conflict of other length would otherwise drift a line further at every change.
//
// The sides are cut at the conflict blocks into the same segments (gap 0, block 0, gap 1, …).
// In each segment every side is laid on one shared scale by points (side line, scale): the
// block's rows as By conflict aligns them, or, between blocks, the base's line numbers, the
// lines each side begins and ends the gap with alike standing one for one.
import type { BlockPick, MergeBlock, MergeFilePreview } from '../../bridge/records';
import { differingLines, sourceExcerpt, type BlockPlacement } from '../blocks/blockExcerpts';
import type { Pane } from '../mergeLogic';
import { lineCount } from './paneLayout';
import { blockAt, recordPlacement } from './paneMarks';

/** A scrolled box of the card: one side's pane, or the merged result's editor. */
export type Track = Pane | 'result';

/** What the result editor holds: one side's whole text, or the merged text with the blocks picked. */
export type ResultLayout = { kind: 'side'; pane: Pane } | { kind: 'picks'; picks: readonly (BlockPick | null)[] };

export interface LineMap {
  /** The line of `to` facing `line` of `from` (1-based; a fraction is a part of the line scrolled past). */
  map: (from: Track, line: number, to: Track) => number;
  /** The first line of the file's first conflict in `track`, or null for a file without blocks. */
  first: (track: Track) => number | null;
}

/** Points (line, scale) of one side in one segment, in order; both coordinates never decrease. */
type Points = { line: Float64Array; scale: Float64Array };

const PANES: readonly Pane[] = ['base', 'ours', 'theirs'];

function points(pairs: readonly (readonly [number, number])[]): Points {
  return { line: Float64Array.from(pairs, (p) => p[0]), scale: Float64Array.from(pairs, (p) => p[1]) };
}

/** Along `from` to `to` by the points: linear between two of them, past the last the last one's. */
function along(p: Points, x: number, from: 'line' | 'scale', to: 'line' | 'scale'): number {
  const xs = p[from];
  const ys = p[to];
  const n = xs.length;
  if (n === 0) {
    return 0;
  }
  if (x <= xs[0]!) {
    return ys[0]!;
  }
  for (let k = 0; k + 1 < n; k++) {
    const x0 = xs[k]!;
    const x1 = xs[k + 1]!;
    // A stretch the `from` coordinate does not cross (a filler row, an empty side) is stepped over.
    if (x >= x0 && x < x1) {
      return ys[k]! + ((x - x0) * (ys[k + 1]! - ys[k]!)) / (x1 - x0);
    }
  }
  return ys[n - 1]!;
}

/** Lines of a side as the record tells them; unknown, without end. */
function sideLines(file: MergeFilePreview, pane: Pane): number {
  const text = file[`${pane}Content`];
  if (text !== null && !Array.isArray(file.regions) && !Object.hasOwn(file, `${pane}Size`)) {
    return lineCount(text);
  }
  return file.lineCounts?.[pane] ?? Number.POSITIVE_INFINITY;
}

/** Segment 2g is gap g, segment 2i + 1 block i; each side's lines in them, [start, end). */
interface Sides {
  file: MergeFilePreview;
  blocks: readonly MergeBlock[];
  /** One past each side's last line; counted when first needed, a big side being a long count. */
  ends: Record<Pane, number> | null;
  placement: BlockPlacement | null;
  cache: Map<number, Record<Pane, Points>>;
}

function sidesOf(file: MergeFilePreview): Sides {
  let sides = sidesCache.get(file);
  if (!sides) {
    sides = {
      file,
      blocks: file.blocks ?? [],
      ends: null,
      placement: null,
      cache: new Map(),
    };
    sidesCache.set(file, sides);
  }
  return sides;
}

const sidesCache = new WeakMap<MergeFilePreview, Sides>();

function segmentRange(s: Sides, segment: number, pane: Pane): [number, number] {
  const { blocks } = s;
  if (segment % 2 === 1) {
    const b = blocks[(segment - 1) / 2]![pane];
    return [b.line, b.line + b.count];
  }
  const g = segment / 2;
  const start = g > 0 ? blocks[g - 1]![pane].line + blocks[g - 1]![pane].count : 1;
  if (g < blocks.length) {
    return [start, blocks[g]![pane].line];
  }
  s.ends ??= { base: sideLines(s.file, 'base') + 1, ours: sideLines(s.file, 'ours') + 1, theirs: sideLines(s.file, 'theirs') + 1 };
  const end = Math.max(start, s.ends[pane]);
  return [start, end];
}

/** The segment that holds `line` of a side. */
function segmentOf(s: Sides, pane: Pane, line: number): number {
  const i = blockAt(s.blocks, pane, line);
  if (i >= 0 && line < s.blocks[i]![pane].line + s.blocks[i]![pane].count) {
    return 2 * i + 1;
  }
  return 2 * (i + 1);
}

/** Each side's points in a segment, made when first asked for. */
function segmentPoints(file: MergeFilePreview, s: Sides, segment: number): Record<Pane, Points> {
  const known = s.cache.get(segment);
  if (known) {
    return known;
  }
  const range = { base: segmentRange(s, segment, 'base'), ours: segmentRange(s, segment, 'ours'), theirs: segmentRange(s, segment, 'theirs') };
  const linear = (scaleEnd: number) =>
    Object.fromEntries(PANES.map((p) => [p, points([[range[p][0], 0], [range[p][1], scaleEnd]])])) as Record<Pane, Points>;
  let made: Record<Pane, Points> | null = null;
  s.placement ??= recordPlacement(file);
  const placement = s.placement;
  if (segment % 2 === 1) {
    // A block: its rows as By conflict aligns them, each side's line counted on where it has one.
    const i = (segment - 1) / 2;
    const at = placement.sourceOf[i] ?? -1;
    if (at >= 0) {
      const excerpt = sourceExcerpt(placement.sources[at]!, s.blocks[i]!, Infinity, file.baseConflicted === true);
      made = {} as Record<Pane, Points>;
      for (const p of PANES) {
        const rows = excerpt[p].lines.filter((l) => l.inBlock);
        const pairs: [number, number][] = [];
        let line = range[p][0];
        rows.forEach((row, r) => {
          pairs.push([line, r]);
          if (!row.filler) {
            line++;
          }
        });
        pairs.push([line, rows.length]);
        made[p] = points(pairs);
      }
    } else {
      made = linear(1);
    }
  } else {
    // Between blocks: on the base's numbers, each side's lines alike with the base's at the
    // gap's start and end one for one, the lines it changed there spread over the base's.
    const source = placement.sources[0];
    const whole = source !== undefined && !Array.isArray(file.regions) && placement.sourceOf[0] !== -1 && s.blocks.length > 0;
    const [b0, b1] = range.base;
    made = {} as Record<Pane, Points>;
    made.base = points([[b0, b0], [b1, b1]]);
    for (const p of ['ours', 'theirs'] as const) {
      const [s0, s1] = range[p];
      const finite = Number.isFinite(s1) && Number.isFinite(b1);
      const diff = whole && finite ? differingLines(source[p], s0, s1, source.base, b0, b1) : null;
      if (diff) {
        const [sFrom, sTo, bFrom, bTo] = diff;
        made[p] = points([[s0, b0], [sFrom, bFrom], [sTo, bTo], [s1, b1]]);
      } else if (finite) {
        made[p] = points([[s0, b0], [s1, b1]]);
      } else {
        // The side's length is unknown: one for one from the gap's start.
        made[p] = points([[s0, b0], [s0 + 1e9, b0 + 1e9]]);
      }
    }
  }
  s.cache.set(segment, made);
  return made;
}

/** The result's lines in each segment, [start, end), and the side its block lines are taken from. */
interface ResultSegments {
  starts: Float64Array;
  from: (Pane | null)[];
}

/**
 * Where each segment stands in the merged text: a block holds the lines of its pick (undecided,
 * the target's), a gap as many lines as the clean merge of it has, the base's changed by both.
 */
function resultSegments(s: Sides, picks: readonly (BlockPick | null)[]): ResultSegments {
  const n = 2 * s.blocks.length + 1;
  const starts = new Float64Array(n + 1);
  const from: (Pane | null)[] = [];
  starts[0] = 1;
  for (let k = 0; k < n; k++) {
    let length: number;
    if (k % 2 === 1) {
      const i = (k - 1) / 2;
      const pick = picks[i] ?? 'ours';
      const b = s.blocks[i]!;
      length = pick === 'both' ? b.ours.count + b.theirs.count : b[pick].count;
      from.push(pick === 'both' ? null : pick);
    } else {
      const [b0, b1] = segmentRange(s, k, 'base');
      const [o0, o1] = segmentRange(s, k, 'ours');
      const [t0, t1] = segmentRange(s, k, 'theirs');
      length = Math.max(0, o1 - o0 + (t1 - t0) - (b1 - b0));
      if (!Number.isFinite(length)) {
        length = 1e9;
      }
      from.push(null);
    }
    starts[k + 1] = starts[k]! + length;
  }
  return { starts, from };
}

/** The lines of `file`'s sides facing each other, and of its result editor laid out as `result` says. */
export function lineMap(file: MergeFilePreview, result: ResultLayout): LineMap {
  const s = sidesOf(file);
  const withBlocks = s.blocks.length > 0;
  const picked = result.kind === 'picks' && withBlocks ? resultSegments(s, result.picks) : null;
  const sideOf = (track: Track): Pane | null => (track !== 'result' ? track : result.kind === 'side' ? result.pane : null);

  // The result's points in a segment, on the sides' scale there.
  const resultPoints = new Map<number, Points>();
  const resultIn = (segment: number): Points => {
    let made = resultPoints.get(segment);
    if (made) {
      return made;
    }
    const r = picked!;
    const start = r.starts[segment]!;
    const end = r.starts[segment + 1]!;
    const own = r.from[segment];
    const pts = segmentPoints(file, s, segment);
    if (own) {
      // A picked block's lines are its side's.
      const shift = start - pts[own].line[0]!;
      made = { line: pts[own].line.map((l) => l + shift), scale: pts[own].scale };
    } else if (segment % 2 === 1) {
      made = points([[start, 0], [end, pts.base.scale[pts.base.scale.length - 1]!]]);
    } else {
      // A gap merged cleanly holds the base's lines with each side's changed ones in place of
      // the base's there; where the two changed parts overlap, it is spread evenly.
      const b = pts.base.scale;
      const changes = (['ours', 'theirs'] as const)
        .filter((p) => pts[p].line.length === 4)
        .map((p) => ({ bFrom: pts[p].scale[1]!, bTo: pts[p].scale[2]!, lines: pts[p].line[2]! - pts[p].line[1]! }))
        .sort((x, y) => x.bFrom - y.bFrom);
      const apart = changes.length < 2 || changes[0]!.bTo <= changes[1]!.bFrom;
      if (!apart || !Number.isFinite(end)) {
        made = points([[start, b[0]!], [end, b[b.length - 1]!]]);
      } else {
        const pairs: [number, number][] = [[start, b[0]!]];
        let line = start;
        let at = b[0]!;
        for (const c of changes) {
          line += c.bFrom - at;
          pairs.push([line, c.bFrom]);
          line += c.lines;
          pairs.push([line, c.bTo]);
          at = c.bTo;
        }
        pairs.push([line + (b[b.length - 1]! - at), b[b.length - 1]!]);
        made = points(pairs);
      }
    }
    resultPoints.set(segment, made);
    return made;
  };
  // A line of a track as (segment, scale), and back.
  const toScale = (track: Track, line: number): [number, number] => {
    const pane = sideOf(track);
    if (pane) {
      const segment = segmentOf(s, pane, Math.floor(line));
      return [segment, along(segmentPoints(file, s, segment)[pane], line, 'line', 'scale')];
    }
    const r = picked!;
    let lo = 0;
    let hi = r.starts.length - 2;
    // The last segment that begins at or before the line.
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (r.starts[mid]! <= Math.floor(line)) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    return [lo, along(resultIn(lo), line, 'line', 'scale')];
  };
  const fromScale = (track: Track, segment: number, scale: number): number => {
    const pane = sideOf(track);
    return along(pane ? segmentPoints(file, s, segment)[pane] : resultIn(segment), scale, 'scale', 'line');
  };

  const firstOf = (track: Track): number => {
    const pane = sideOf(track);
    return pane ? s.blocks[0]![pane].line : picked!.starts[1]!;
  };

  return {
    map: (from, line, to) => {
      if (from === to || (sideOf(from) !== null && sideOf(from) === sideOf(to))) {
        return line;
      }
      if (!withBlocks) {
        // Nothing to align by: line against line of the same number.
        return line;
      }
      // The first conflicts face each other without pairing a line: opening there costs nothing.
      if (line === firstOf(from)) {
        return firstOf(to);
      }
      const [segment, scale] = toScale(from, line);
      return fromScale(to, segment, scale);
    },
    first: (track) => (withBlocks ? firstOf(track) : null),
  };
}
