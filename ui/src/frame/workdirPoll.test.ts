import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../test/fakePlatform';
import { startWorkdirPoll, type PollDeps, type PollMemory } from './workdirPoll';

const BIG = '18446744073709551615';

describe('working-folder poll', () => {
  let memory: PollMemory;
  let asked: Array<[string, string | null]>;
  let refreshes: number;
  let reply: () => Promise<[boolean, string]>;
  let deps: PollDeps;

  beforeEach(() => {
    vi.useFakeTimers();
    memory = { fingerprint: null, running: false };
    asked = [];
    refreshes = 0;
    reply = async () => [true, BIG];
    deps = {
      ask: (path, last) => {
        asked.push([path, last]);
        return reply();
      },
      refresh: async () => {
        refreshes++;
      },
    };
  });
  afterEach(() => vi.useRealTimers());

  it('makes no call without a repository and forgets the fingerprint', async () => {
    memory.fingerprint = '5';
    startWorkdirPoll('', memory, deps);
    await vi.advanceTimersByTimeAsync(10000);
    expect(asked).toEqual([]);
    expect(memory.fingerprint).toBeNull();
  });

  it('sends the 64-bit fingerprint back exactly and refreshes only on change', async () => {
    const stop = startWorkdirPoll('/p', memory, deps);
    await vi.advanceTimersByTimeAsync(1999);
    expect(asked).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    reply = async () => [false, BIG];
    await vi.advanceTimersByTimeAsync(2000);
    stop();
    expect(asked).toEqual([
      ['/p', null],
      ['/p', BIG],
    ]);
    expect(refreshes).toBe(1);
  });

  it('skips ticks while a call runs and does not catch up', async () => {
    const slow = deferred<[boolean, string]>();
    reply = () => slow.promise;
    const stop = startWorkdirPoll('/p', memory, deps);
    await vi.advanceTimersByTimeAsync(7000);
    expect(asked).toHaveLength(1);
    slow.resolve([false, '1']);
    await vi.advanceTimersByTimeAsync(0);
    reply = async () => [false, '1'];
    await vi.advanceTimersByTimeAsync(1000);
    stop();
    expect(asked).toHaveLength(2);
  });

  it('a failing call changes nothing and is tried again', async () => {
    memory.fingerprint = '7';
    reply = () => Promise.reject('boom');
    const stop = startWorkdirPoll('/p', memory, deps);
    await vi.advanceTimersByTimeAsync(4000);
    stop();
    expect(asked).toEqual([
      ['/p', '7'],
      ['/p', '7'],
    ]);
    expect(refreshes).toBe(0);
    expect(memory.fingerprint).toBe('7');
  });

  it('drops the reply of a stopped poll', async () => {
    const slow = deferred<[boolean, string]>();
    reply = () => slow.promise;
    const stop = startWorkdirPoll('/p', memory, deps);
    await vi.advanceTimersByTimeAsync(2000);
    stop();
    slow.resolve([true, '99']);
    await vi.advanceTimersByTimeAsync(0);
    expect(memory.fingerprint).toBeNull();
    expect(refreshes).toBe(0);
  });
});
