import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { POLL_INTERVAL_MS, startWorkdirPoll } from '../frame/workdirPoll';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore } from '../stores/ui';
import { deferred, type FakePlatform } from '../test/fakePlatform';
import { conflictsPreview, status } from '../test/fixtures';
import { dialogBackend, MERGED, mergedResult, SOURCE as SRC, TARGET as TGT } from '../test/mergeDialog';
import { click, render, settle, typeText, type Rendered } from '../test/render';
import { MergeDialog } from './MergeDialog';

// What the folder looks like to a status read while the merge is writing it.
const HALF_WRITTEN = status(TGT, { modified_files: ['log.txt', 'notes.txt'] });

let fake: FakePlatform;
let view: Rendered;
let merge: ReturnType<typeof deferred<unknown>>;
let stopPoll: () => void;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  merge = deferred<unknown>();
  fake = dialogBackend({
    lirn_merge_preview: () => conflictsPreview([]),
    lirn_merge: () => merge.promise,
    lirn_status: () => HALF_WRITTEN,
    // The merge's writing changes the folder on every tick.
    lirn_workdir_changed: () => [true, String(fake.callsOf('lirn_workdir_changed').length)],
  });
  view = await render(<MergeDialog />);
  stopPoll = startWorkdirPoll('/p', { fingerprint: null, running: false });
});

afterEach(async () => {
  stopPoll();
  await view.unmount();
  vi.useRealTimers();
});

const pollTick = () => settle(() => vi.advanceTimersByTime(POLL_INTERVAL_MS));
const execute = () => view.get('merge-execute') as HTMLButtonElement;

async function startMerge() {
  await settle(() => useUiStore.getState().requestMerge(SRC, TGT));
  await typeText(view.get('merge-message'), 'joined');
  await click(execute());
  expect(execute().textContent).toBe('Merging...');
}

describe('the unsaved-changes warning while a merge writes the folder', () => {
  it('is not raised by the poll, however long the writing lasts, nor after it', async () => {
    await startMerge();
    for (let tick = 0; tick < 3; tick++) {
      await pollTick();
      expect(view.q('merge-dirty')).toBeNull();
      expect(execute().textContent).toBe('Merging...');
    }
    expect(fake.callsOf('lirn_workdir_changed').length).toBeGreaterThan(0);
    expect(useRepositoryStore.getState().status).toEqual(status(TGT));
    await settle(() => merge.resolve(mergedResult()));
    expect(useUiStore.getState().pendingMerge).toBeNull();
    expect(useRepositoryStore.getState().status).toEqual(status(MERGED));
  });

  it('drops a status read begun before the merge and answered while it writes', async () => {
    const read = deferred<unknown>();
    fake.handlers.lirn_status = () => read.promise;
    const early = useRepositoryStore.getState().refreshStatus();
    await startMerge();
    await settle(async () => {
      read.resolve(HALF_WRITTEN);
      await early;
    });
    expect(view.q('merge-dirty')).toBeNull();
    expect(useRepositoryStore.getState().status).toEqual(status(TGT));
  });

  it('keeps the warning as it stood when the merge was asked for, whatever the folder shows meanwhile', async () => {
    await settle(() => useRepositoryStore.setState({ status: status(TGT, { new_files: ['draft'] }) }));
    await settle(() => useUiStore.getState().requestMerge(SRC, TGT));
    await typeText(view.get('merge-message'), 'joined');
    await click(view.get('merge-confirm'));
    await click(execute());
    expect(view.get('merge-dirty').textContent).toContain('Detected 1 unsaved change(s)');
    await settle(() => useRepositoryStore.setState({ status: HALF_WRITTEN }));
    expect(view.get('merge-dirty').textContent).toContain('Detected 1 unsaved change(s)');
    // A clean folder asked for no warning, and none comes while the merge runs.
    await settle(() => merge.reject('repository is locked: x'));
    await settle(() => useRepositoryStore.setState({ status: status(TGT) }));
    merge = deferred<unknown>();
    await click(execute());
    await settle(() => useRepositoryStore.setState({ status: HALF_WRITTEN }));
    expect(view.q('merge-dirty')).toBeNull();
    expect(execute().textContent).toBe('Merging...');
  });
});
