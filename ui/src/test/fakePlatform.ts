// A fake host for tests: answers commands from a table and records every call.
import { setTransport, type ChannelListener, type HostTransport } from '../platform/transport';

export type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeCall {
  command: string;
  args: Record<string, unknown>;
}

export interface FakePlatform {
  calls: FakeCall[];
  handlers: Record<string, Handler>;
  /** Calls of one command, in order. */
  callsOf(command: string): Record<string, unknown>[];
  emit(channelId: number, message: unknown): void;
}

/**
 * Installs a fake transport. A handler's return value is the reply; a thrown or rejected
 * value is the failure text. A command without a handler fails with "unknown command".
 */
export function installFakePlatform(handlers: Record<string, Handler> = {}): FakePlatform {
  const listeners = new Set<ChannelListener>();
  const fake: FakePlatform = {
    calls: [],
    handlers,
    callsOf: (command) => fake.calls.filter((c) => c.command === command).map((c) => c.args),
    emit: (id, message) => {
      for (const l of listeners) {
        l(id, JSON.stringify(message));
      }
    },
  };
  const transport: HostTransport = {
    async invoke(command, argsJson) {
      const args = JSON.parse(argsJson) as Record<string, unknown>;
      fake.calls.push({ command, args });
      const handler = fake.handlers[command];
      if (!handler) {
        throw `unknown command ${command}`;
      }
      const reply = await handler(args);
      return JSON.stringify(reply ?? null);
    },
    onChannelMessage(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  setTransport(transport);
  return fake;
}

/** A promise with its settle functions outside (Chromium 102 has no Promise.withResolvers). */
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every pending promise callback run. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 10; i++) {
    await Promise.resolve();
  }
  await new Promise((r) => setTimeout(r, 0));
}
