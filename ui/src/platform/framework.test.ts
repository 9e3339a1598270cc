import { afterEach, describe, expect, it } from 'vitest';
import { ENCODE_PIECE_CHARS } from './encode';
import { invoke } from './framework';
import { setTransport, type HostTransport } from './transport';

/** A host that echoes the arguments it got, whole or in pieces, and says how they came. */
function echoHost(withPieces: boolean) {
  const came: Array<'whole' | number> = [];
  const transport: HostTransport = {
    invoke: async (_command, argsJson) => {
      came.push('whole');
      return argsJson;
    },
    onChannelMessage: () => () => {},
    ...(withPieces
      ? {
          invokeInPieces: async (_command: string, pieces: readonly string[]) => {
            came.push(pieces.length);
            return pieces.join('');
          },
        }
      : {}),
  };
  setTransport(transport);
  return came;
}

afterEach(() => setTransport(null));

describe('the arguments of a call', () => {
  const long = { path: '/p', resolutions: [{ path: 'big.log', choice: 'merged', content: 'a log line\r\n'.repeat(ENCODE_PIECE_CHARS / 4) }] };

  it.each([
    ['short, to a host that takes pieces', true, { path: '/p' }, ['whole']],
    ['long, to a host that takes pieces', true, long, [4]],
    ['long, to a host that does not', false, long, ['whole']],
  ] as const)('%s: arrive as they were', async (_name, withPieces, args, how) => {
    const came = echoHost(withPieces);
    await expect(invoke('lirn_merge', args)).resolves.toEqual(args);
    expect(came).toEqual(how);
  });
});
