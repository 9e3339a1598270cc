// The one door between the page and its host. Everything above this folder talks to a
// `HostTransport`; the Qt adapter and the tests' fake both implement it.

/** A message of a progress channel: the channel's id and the message as JSON text. */
export type ChannelListener = (channelId: number, messageJson: string) => void;

export interface HostTransport {
  /**
   * Sends one named command with its arguments as JSON text. Resolves with the result as
   * JSON text, whole or as pieces to be read one after the other (a long reply arrives so), or
   * rejects with the failure's text (always a string).
   */
  invoke(command: string, argsJson: string): Promise<string | readonly string[]>;
  /**
   * As `invoke`, with the arguments' JSON text given as pieces to be joined, each sent on its
   * own (see encode.ts). A transport without it gets the pieces joined.
   */
  invokeInPieces?(command: string, argsPieces: readonly string[]): Promise<string | readonly string[]>;
  /**
   * Subscribes to progress-channel messages. Every message of a channel arrives once, in the
   * order sent. Returns the unsubscribe function.
   */
  onChannelMessage(listener: ChannelListener): () => void;
}

let current: HostTransport | null = null;
let pending: Promise<HostTransport> | null = null;
let connect: (() => Promise<HostTransport>) | null = null;

/** Installs the transport directly (tests, or a host that is ready at once). */
export function setTransport(transport: HostTransport | null): void {
  current = transport;
  pending = null;
}

/** Names how to reach the host lazily; the first call of `getTransport` runs it once. */
export function setTransportConnector(connector: () => Promise<HostTransport>): void {
  connect = connector;
  current = null;
  pending = null;
}

/** The transport, connecting on first use. Rejects with a text when there is no host. */
export function getTransport(): Promise<HostTransport> {
  if (current) {
    return Promise.resolve(current);
  }
  if (!pending) {
    if (!connect) {
      return Promise.reject('no host transport is available');
    }
    pending = connect().then(
      (t) => {
        current = t;
        return t;
      },
      (e: unknown) => {
        // A failed connection is not cached, so a later call can try again.
        pending = null;
        throw typeof e === 'string' ? e : String(e);
      },
    );
  }
  return pending;
}
