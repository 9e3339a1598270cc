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
