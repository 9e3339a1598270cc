// The boxes of a card that scroll as one: the three panes and the result editor. The box the user
// last scrolled by hand leads; the others follow it line against facing line. Only the leader
// passes its scrolling on, so a follower's own scroll event never echoes back and rounding never
// walks the boxes apart.
import type { BlockPick, MergeFilePreview, MergeResolution } from '../../bridge/records';
import { hasBlocks } from '../blocks/blockPicks';
import type { CardState } from './cardStates';
import type { LineMap, ResultLayout, Track } from './lineMap';

export interface ScrollFollower {
  /** Shows `line` (1-based, fraction scrolled past) at the box's top, scrolled `left` px sideways. */
  follow: (line: number, left: number) => void;
}

export class ScrollLink {
  private members = new Map<Track, ScrollFollower>();
  /** How the boxes' lines face each other; set by the card as its file and decision change. */
  map: LineMap | null = null;

  /** Adds a box; gives the function that takes it out again. */
  join(track: Track, member: ScrollFollower): () => void {
    this.members.set(track, member);
    return () => {
      if (this.members.get(track) === member) {
        this.members.delete(track);
      }
    };
  }

  /** The leader `track` shows `line` at its top, `left` px sideways: the others follow. */
  moved(track: Track, line: number, left: number): void {
    const map = this.map;
    if (!map) {
      return;
    }
    for (const [other, member] of this.members) {
      if (other !== track) {
        member.follow(map.map(track, line, other), left);
      }
    }
  }
}

/** Input of the user's own that makes a box the leader. */
export const LEAD_EVENTS = ['wheel', 'pointerdown', 'keydown', 'touchstart'] as const;

/** What the result editor holds, for placing its lines against the sides'. */
export function resultLayout(file: MergeFilePreview, card: CardState, resolution: MergeResolution | undefined): ResultLayout {
  switch (resolution?.choice) {
    case 'ours':
    case 'theirs':
    case 'base':
      return { kind: 'side', pane: resolution.choice };
    case 'blocks':
      return { kind: 'picks', picks: resolution.picks ?? [] };
    case 'merged':
      if (card.picked === 'base') {
        return { kind: 'side', pane: 'base' };
      }
  }
  // Text typed from the picks' text keeps its lines where they were, but for the lines typed.
  if (hasBlocks(file)) {
    return { kind: 'picks', picks: card.picks?.picks ?? ([] as (BlockPick | null)[]) };
  }
  return { kind: 'side', pane: file.oursContent !== null ? 'ours' : 'theirs' };
}
