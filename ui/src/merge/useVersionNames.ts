// What the merge dialog's parts need to name versions as the graph does.
import { createContext, useContext } from 'react';
import { useRepositoryStore } from '../stores/repository';
import { numberVersions } from '../versions/numbering';

/** The graph's version numbers, as the version tree shows them; empty until a graph is loaded. */
export function useVersionNumbers(): ReadonlyMap<string, number> {
  // Worked out once per graph record, so every card asking costs a lookup.
  return numberVersions(useRepositoryStore((s) => s.tree));
}

/**
 * The preview's common ancestors (`MergePreview.mergeBases`), given by the dialog to the cards
 * below it: a base made from several of them is explained by naming them.
 */
export const MergeBasesContext = createContext<readonly string[]>([]);

export function useMergeBases(): readonly string[] {
  return useContext(MergeBasesContext);
}

/**
 * Whether those ancestors were too many to make one base from
 * (`MergePreview.mergeBasesOverLimit`): then no base was made, and a card says so.
 */
export const MergeBasesOverLimitContext = createContext(false);

export function useMergeBasesOverLimit(): boolean {
  return useContext(MergeBasesOverLimitContext);
}
