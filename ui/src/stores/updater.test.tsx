import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { deferred, flush, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { click, render, settle, type Rendered } from '../test/render';
import { UpdateDialog } from '../update/UpdateDialog';
import { checkForUpdates, updaterStartFields, useUpdaterStore } from './updater';

const UPDATE = { rid: 7, currentVersion: '0.3.7', version: '0.4.0', date: null, body: null, rawJson: {} };

let fake: FakePlatform;
let view: Rendered;

beforeEach(async () => {
  setLanguage('en-US');
  useUpdaterStore.setState(updaterStartFields);
  fake = installFakePlatform({
    'plugin:updater|check': () => null,
    'plugin:updater|download_and_install': () => null,
    'plugin:process|restart': () => null,
  });
  view = await render(<UpdateDialog />);
});

afterEach(async () => {
  await view.unmount();
});

const phase = () => useUpdaterStore.getState().phase;
const open = () => useUpdaterStore.getState().open;

/**
 * Starts a flow inside act and lets it run until it waits for something; the flow's promise
 * comes back wrapped, since an async function would wait for a returned promise.
 */
async function start(interactive: boolean): Promise<{ flow: Promise<void> }> {
  let flow!: Promise<void>;
  await settle(() => {
    flow = checkForUpdates(interactive);
  });
  return { flow };
}

describe('update flow', () => {
  it.each([
    ['no update', () => null],
    [
      'a failure',
      () => {
        throw 'no connection';
      },
    ],
  ])('a silent check with %s leaves nothing on screen', async (_name, handler) => {
    fake.handlers['plugin:updater|check'] = handler;
    await (await start(false)).flow;
    expect(open()).toBe(false);
    expect(view.q('update-dialog')).toBeNull();
  });

  it('an interactive check without update shows "none"', async () => {
    await (await start(true)).flow;
    expect(phase()).toBe('none');
    expect(view.get('update-body').textContent).toBe('You are already on the latest version.');
  });

  it('an interactive failure shows its text', async () => {
    fake.handlers['plugin:updater|check'] = () => {
      throw 'timed out';
    };
    await (await start(true)).flow;
    expect(view.get('update-body').textContent).toBe('Update check failed: timed out');
  });

  it('a silent check that finds a version asks, and Later ends the flow without downloading', async () => {
    fake.handlers['plugin:updater|check'] = () => UPDATE;
    const { flow } = await start(false);
    expect(phase()).toBe('available');
    expect(view.get('update-body').textContent).toBe('Version 0.4.0 is available (current 0.3.7). Download and install it now?');
    await click(view.get('update-later'));
    await flow;
    expect(open()).toBe(false);
    expect(fake.callsOf('plugin:updater|download_and_install')).toHaveLength(0);
  });

  it('joins a running check instead of starting a second one', async () => {
    const answer = deferred<unknown>();
    fake.handlers['plugin:updater|check'] = () => answer.promise;
    const { flow } = await start(false);
    expect(open()).toBe(false);
    await (await start(true)).flow;
    expect(open()).toBe(true);
    expect(phase()).toBe('checking');
    expect(fake.callsOf('plugin:updater|check')).toHaveLength(1);
    await settle(() => answer.resolve(null));
    await flow;
    expect(phase()).toBe('none');
  });

  it('downloads with progress, installs once confirmed, cannot be dismissed, then restarts', async () => {
    fake.handlers['plugin:updater|check'] = () => UPDATE;
    const installed = deferred<unknown>();
    fake.handlers['plugin:updater|download_and_install'] = () => installed.promise;
    const { flow } = await start(true);
    const install = view.get('update-install');
    await settle(() => {
      install.click();
      install.click();
    });
    const args = fake.callsOf('plugin:updater|download_and_install');
    expect(args).toHaveLength(1);
    const channel = (args[0]!.onEvent as { __channel: number }).__channel;
    await settle(() => fake.emit(channel, { event: 'Started', data: { contentLength: null } }));
    await settle(() => fake.emit(channel, { event: 'Progress', data: { chunkLength: 1_572_864 } }));
    expect(view.get('update-amount').textContent).toBe('1.5 MiB');
    expect(view.get('update-bar').style.width).toBe('33.333%');
    expect(view.get('update-body').textContent).toBe('Downloaded 1.5 MiB / unknown size.');
    await click(view.get('update-overlay'));
    expect(open()).toBe(true);
    await settle(() => fake.emit(channel, { event: 'Started', data: { contentLength: 1000 } }));
    await settle(() => fake.emit(channel, { event: 'Progress', data: { chunkLength: 2000 } }));
    expect(view.get('update-amount').textContent).toBe('100%');
    await settle(() => fake.emit(channel, { event: 'Finished' }));
    expect(phase()).toBe('installing');
    await act(async () => {
      installed.resolve(null);
      await flow;
      await flush();
    });
    expect(phase()).toBe('installed');
    expect(fake.callsOf('plugin:process|restart')).toHaveLength(1);
    await click(view.get('update-overlay'));
    expect(open()).toBe(true);
  });

  it('shows a failed signature check after the dialog appeared in a silent flow', async () => {
    fake.handlers['plugin:updater|check'] = () => UPDATE;
    fake.handlers['plugin:updater|download_and_install'] = () => {
      throw 'signature verification failed';
    };
    const { flow } = await start(false);
    await click(view.get('update-install'));
    await flow;
    expect(phase()).toBe('error');
    expect(open()).toBe(true);
    expect(useUpdaterStore.getState().nextVersion).toBe('0.4.0');
  });
});
