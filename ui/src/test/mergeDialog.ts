// The merge dialog under test: the stores and backend it starts from, and reading it as drawn.
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore, type RepositoryState } from '../stores/repository';
import { uiStartFields, useUiStore } from '../stores/ui';
import { installFakePlatform, type FakePlatform, type Handler } from './fakePlatform';
import { graph, status } from './fixtures';
import { settle } from './render';

/** The versions merged, as `conflictsPreview` names them, and the version a merge makes. */
export const SOURCE = 'a'.repeat(64);
export const TARGET = 'b'.repeat(64);
export const MERGED = 'd'.repeat(64);

/** A merge's answer: the merged version, its folder clean. */
export const mergedResult = () => ({ hash: MERGED, shortHash: MERGED.slice(0, 7), message: 'm', fastForward: false, alreadyMerged: false, status: status(MERGED) });

/**
 * The stores as a repository open at the target leaves them (with `fields` over them), in
 * English, and a backend answering the dialog's commands, `commands` adding to them or
 * replacing them.
 */
export function dialogBackend(commands: Record<string, Handler>, fields: Partial<RepositoryState> = {}): FakePlatform {
  setLanguage('en-US');
  useUiStore.setState(uiStartFields);
  useRepositoryStore.setState({ ...repositoryStartFields, repoPath: '/p', currentHash: TARGET, status: status(TARGET), ...fields });
  return installFakePlatform({
    lirn_merge: mergedResult,
    lirn_tree: () => graph([], MERGED),
    lirn_list_dir: () => ({ dir: '', entries: [] }),
    lirn_status: () => status(TARGET),
    ...commands,
  });
}

export const cardOfPath = (path: string) => document.querySelector<HTMLElement>(`[data-testid="conflict-card"][data-path="${path}"]`);

export const inCard = (card: HTMLElement, id: string) => card.querySelector<HTMLElement>(`[data-testid="${id}"]`)!;

/** Lets the lists draw, a few cards a frame, every card near its view. */
export async function frames(): Promise<void> {
  // Real frames, not a span of time: on a loaded machine a fixed wait may hold fewer of them.
  const frame = () => new Promise((r) => (typeof requestAnimationFrame === 'undefined' ? setTimeout(r, 5) : requestAnimationFrame(r)));
  for (let i = 0; i < 16; i++) {
    await settle(frame);
  }
}
