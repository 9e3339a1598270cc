import { afterEach, describe, expect, it } from 'vitest';
import type { DiffFileResult } from '../bridge/records';
import { deferred } from '../test/fakePlatform';
import { render, settle, type Rendered } from '../test/render';
import { useFilePreview } from './useFilePreview';

// These cases once tested an unused copy of the hook; they now test the one the panels use.
let hook: ReturnType<typeof useFilePreview>;
function Probe() {
  hook = useFilePreview();
  return null;
}

const file = { path: 'a.txt', change_type: 'Modified' } as DiffFileResult;
const state = () => ({ file: hook.file, loading: hook.loading, error: hook.error, shown: hook.shown });
const closed = { file: null, loading: false, error: null, shown: false };
let view: Rendered;

afterEach(async () => {
  await view.unmount();
});

describe('useFilePreview', () => {
  it('shows loading at once, then the file', async () => {
    view = await render(<Probe />);
    const reply = deferred<DiffFileResult>();
    let done!: Promise<void>;
    await settle(() => {
      done = hook.open(() => reply.promise);
    });
    expect(state()).toEqual({ file: null, loading: true, error: null, shown: true });
    await settle(async () => {
      reply.resolve(file);
      await done;
    });
    expect(state()).toEqual({ file, loading: false, error: null, shown: true });
  });

  it('keeps the backend text of a failed load, and close empties everything', async () => {
    view = await render(<Probe />);
    await settle(() => hook.open(() => Promise.reject('file did not change in commit: a.txt')));
    expect(state()).toEqual({ file: null, loading: false, error: 'file did not change in commit: a.txt', shown: true });
    await settle(() => hook.close());
    expect(state()).toEqual(closed);
  });

  it('drops a reply that arrives after the preview was closed', async () => {
    view = await render(<Probe />);
    const reply = deferred<DiffFileResult>();
    let done!: Promise<void>;
    await settle(() => {
      done = hook.open(() => reply.promise);
    });
    await settle(() => hook.close());
    await settle(async () => {
      reply.resolve(file);
      await done;
    });
    expect(state()).toEqual(closed);
  });
});
