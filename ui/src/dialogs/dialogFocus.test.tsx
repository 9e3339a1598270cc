import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MergeFilePreview } from '../bridge/records';
import { MergeDialog } from '../merge/MergeDialog';
import { SettingsDialog } from '../settings/SettingsDialog';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { useUiStore } from '../stores/ui';
import { conflictsPreview, graph, node, status } from '../test/fixtures';
import { dialogBackend, frames, SOURCE, TARGET } from '../test/mergeDialog';
import { click, render, settle, type Rendered } from '../test/render';
import { BacktrackDialog } from './BacktrackDialog';
import { RepoDialog } from './RepoDialog';
import { SaveDialog } from './SaveDialog';
import { tabStops } from './useDialogFocus';

const OLD = 'c'.repeat(64);
const dirty = status(TARGET, { new_files: ['n.txt'], modified_files: ['m.txt'] });

function conflict(path: string): MergeFilePreview {
  return {
    path,
    status: 'Conflict',
    conflicts: 1,
    baseContent: 'base\n',
    oursContent: 'ours\n',
    theirsContent: 'theirs\n',
    mergedContent: '<<<<<<<\n',
    baseContentBase64: null,
    oursContentBase64: null,
    theirsContentBase64: null,
    mergedContentBase64: null,
  };
}

let view: Rendered;

beforeEach(async () => {
  dialogBackend({
    lirn_merge_preview: () => conflictsPreview([conflict('a.txt'), conflict('b.txt')]),
    get_settings: () => ({ language: 'en-US', theme_color: 'purple', theme_mode: 'dark', auto_update: false }),
  }, { status: dirty, tree: graph([node(OLD, 1, [], [TARGET]), node(TARGET, 2, [OLD])], TARGET) });
  useSettingsStore.setState({ showSettings: false });
  view = await render(
    <>
      <button type="button" data-testid="opener">
        open
      </button>
      <SaveDialog />
      <BacktrackDialog />
      <RepoDialog />
      <SettingsDialog />
      <MergeDialog />
    </>,
  );
});

afterEach(async () => {
  await view.unmount();
  useRepositoryStore.setState(repositoryStartFields);
});

const press = (key: string, shiftKey = false) =>
  settle(() => (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true })));
const focusedId = () => (document.activeElement as HTMLElement | null)?.dataset.testid ?? document.activeElement?.getAttribute('data-pane-button');

describe('dialogs hold the focus', () => {
  it.each([
    ['save', () => useUiStore.getState().openSaveDialog(), 'save-dialog', 'save-message'],
    ['backtrack', () => useUiStore.getState().requestBacktrack(OLD), 'backtrack-dialog', 'backtrack-confirm-box'],
    ['repository', () => useUiStore.getState().openInitDialog('open'), 'repo-dialog', 'repo-path'],
    ['settings', () => useSettingsStore.getState().openSettings(), 'settings-dialog', 'lang-zh-CN'],
    // The first undecided card's first decision: its base pane.
    ['merge', () => useUiStore.getState().requestMerge(SOURCE, TARGET), 'merge-dialog', 'base'],
  ])('the %s dialog: first control, Tab and Shift+Tab cycle inside, Escape closes, the focus returns', async (_name, open, panelId, first) => {
    view.get('opener').focus();
    await settle(open);
    await frames();
    const panel = view.get(panelId);
    expect(focusedId()).toBe(first);
    expect(panel.getAttribute('aria-modal')).toBe('true');
    // Named by its title.
    const title = document.getElementById(panel.getAttribute('aria-labelledby') ?? '');
    expect(title?.textContent).toBeTruthy();

    const stops = tabStops(panel);
    expect(stops.length).toBeGreaterThan(1);
    const start = document.activeElement;
    const seen: (Element | null)[] = [];
    for (let i = 0; i < stops.length; i++) {
      await press('Tab');
      seen.push(document.activeElement);
      expect(panel.contains(document.activeElement)).toBe(true);
    }
    // Every stop once, then back where it started.
    expect(new Set(seen).size).toBe(stops.length);
    expect(document.activeElement).toBe(start);
    await press('Tab', true);
    expect(document.activeElement).toBe(stops[(stops.indexOf(start as HTMLElement) + stops.length - 1) % stops.length]);
    expect(panel.contains(document.activeElement)).toBe(true);

    // Escape from a control other than the first.
    stops[stops.length - 1]!.focus();
    await press('Escape');
    expect(view.q(panelId)).toBeNull();
    expect(focusedId()).toBe('opener');
  });

  it('pulls the focus back when it lands behind the backdrop', async () => {
    await settle(() => useUiStore.getState().openSaveDialog());
    await settle(() => view.get('opener').focus());
    expect(view.get('save-dialog').contains(document.activeElement)).toBe(true);
  });
});

describe('the merge dialog by keys', () => {
  const pane = (card: HTMLElement, which: string) => card.querySelector<HTMLElement>(`[data-pane-button="${which}"]`)!;

  it.each([['Enter'], [' ']])('decides a file whole with %j on a pane, which says it is pressed', async (key) => {
    await settle(() => useUiStore.getState().requestMerge(SOURCE, TARGET));
    await frames();
    const card = view.all('conflict-card')[0]!;
    const ours = pane(card, 'ours');
    expect(ours.getAttribute('role')).toBe('button');
    expect(ours.getAttribute('aria-pressed')).toBe('false');
    ours.focus();
    await press(key);
    expect(card.querySelector('[data-testid="conflict-decision"]')!.getAttribute('data-decision')).toBe('ours');
    expect(pane(card, 'ours').getAttribute('aria-pressed')).toBe('true');
    expect(pane(card, 'theirs').getAttribute('aria-pressed')).toBe('false');
  });

  it('holds the focus in the leave question, which Escape answers by staying; the focus comes back', async () => {
    await settle(() => useUiStore.getState().requestMerge(SOURCE, TARGET));
    await frames();
    const card = view.all('conflict-card')[0]!;
    await click(pane(card, 'theirs'));
    view.get('merge-cancel').focus();
    await press('Escape');
    const ask = view.get('merge-leave-ask');
    for (let i = 0; i < 5; i++) {
      await press('Tab');
      expect(ask.contains(document.activeElement)).toBe(true);
    }
    await press('Escape');
    expect(view.q('merge-leave-ask')).toBeNull();
    expect(view.q('merge-dialog')).not.toBeNull();
    // Back on the control that asked.
    expect(focusedId()).toBe('merge-cancel');
  });
});
