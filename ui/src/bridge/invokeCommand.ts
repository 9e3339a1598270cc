import { invoke } from '../platform/framework';
import type { CommandName, Commands } from './commands';

/**
 * Calls one of the program's commands. Resolves with the decoded result; rejects with the
 * failure's text unchanged. Adds no time limit, retry or conversion. Arguments whose value
 * is `undefined` are not sent.
 */
export function invokeCommand<K extends CommandName>(
  name: K,
  ...rest: Commands[K]['args'] extends Record<string, never> ? [] : [Commands[K]['args']]
): Promise<Commands[K]['reply']> {
  const args = (rest[0] ?? {}) as Record<string, unknown>;
  const sent: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) {
      sent[key] = value;
    }
  }
  return invoke<Commands[K]['reply']>(name, sent);
}

/** The text form of a rejection value, as views and stores show it. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') {
    return e;
  }
  if (e instanceof Error) {
    return e.message;
  }
  return String(e);
}
