import type { CommitGraph } from '../bridge/records';
import { numberVersions } from '../versions/numbering';
import { WORKING_NODE_ID } from './layout';

/** What the version menu offers for one right-clicked card, worked out from the stores. */
export interface VersionMenuModel {
  isWorking: boolean;
  /** Display number of the card's version, or null when the graph does not hold it. */
  number: number | null;
  isDisabled: boolean;
  backtrackBlocked: boolean;
  toggleBlocked: boolean;
  offersCompare: boolean;
  offersMerge: boolean;
  isCompareSource: boolean;
  hasCompareSource: boolean;
}

export function versionMenuModel(
  nodeHash: string,
  tree: CommitGraph | null,
  compareSource: string | null,
): VersionMenuModel {
  const currentId = tree ? tree.current_hash : '';
  const record = tree?.nodes.find((n) => n.hash === nodeHash);
  const isCurrent = nodeHash === currentId;
  const isDisabled = record ? record.is_disabled : false;
  const offersCompare = compareSource !== null && compareSource !== nodeHash;
  return {
    isWorking: nodeHash === WORKING_NODE_ID,
    number: numberVersions(tree).get(nodeHash) ?? null,
    isDisabled,
    backtrackBlocked: isCurrent || isDisabled,
    toggleBlocked: isCurrent && !isDisabled,
    offersCompare,
    offersMerge: offersCompare && !isDisabled,
    isCompareSource: compareSource === nodeHash,
    hasCompareSource: compareSource !== null,
  };
}

/**
 * Where a menu of the given size goes so that it lies wholly inside the window: at the
 * pointer, moved up and/or left just as far as the window's bottom and right edges need;
 * never past the top or left edge.
 */
export function placeInside(
  x: number,
  y: number,
  size: { width: number; height: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  return {
    left: Math.max(0, Math.min(x, window.width - size.width)),
    top: Math.max(0, Math.min(y, window.height - size.height)),
  };
}
