// A small client of the Qt WebChannel protocol, written here rather than loading Qt's
// qwebchannel.js: the entry document's content-security policy allows scripts from the
// app's own scheme only, and the page needs just method calls and one signal.
import { nextTask } from './decode';
import type { ChannelListener, HostTransport } from './transport';

/** What the host injects: `qt.webChannelTransport`. */
export interface QtRawTransport {
  send(data: string): void;
  onmessage: ((event: { data: unknown }) => void) | null;
}

// Message kinds of the protocol.
const enum Kind {
  Signal = 1,
  PropertyUpdate = 2,
  Init = 3,
  Idle = 4,
  InvokeMethod = 6,
  ConnectToSignal = 7,
  Response = 10,
}

interface ObjectInfo {
  methods: Array<[string, number]>;
  signals: Array<[string, number]>;
}

interface Message {
  type: number;
  id?: number;
  object?: string;
  signal?: number;
  args?: unknown[];
  data?: unknown;
}

/** Name of the bridge object that the host registers on its channel. */
export const BRIDGE_OBJECT = 'bridge';

/** The reply envelope that the host's `invoke` finishes its future with. */
interface Envelope {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

function parse_message(data: unknown): Message | null {
  if (typeof data !== 'string') {
    return null;
  }
  try {
    const m: unknown = JSON.parse(data);
    return typeof m === 'object' && m !== null ? (m as Message) : null;
  } catch {
    return null;
  }
}

/**
 * Connects to the host's channel and resolves with a transport over its `bridge` object.
 * Rejects with a text when the bridge object or its methods are missing.
 */
export function connectQtChannel(raw: QtRawTransport): Promise<HostTransport> {
  let nextId = 1;
  // Numbers the calls whose arguments travel as pieces; the host keeps the pieces by it.
  let nextCall = 1;
  const waiting = new Map<number, (data: unknown) => void>();
  const listeners = new Set<ChannelListener>();
  let channelSignal = -1;
  let pieceSignal = -1;
  // Pieces of long replies by the host's reply number, until the reply that names them arrives.
  const pieces = new Map<number, string[]>();

  const send = (m: Message & Record<string, unknown>) => raw.send(JSON.stringify(m));
  const request = (m: Record<string, unknown>) =>
    new Promise<unknown>((resolve) => {
      const id = nextId++;
      waiting.set(id, resolve);
      send({ ...m, id } as Message & Record<string, unknown>);
    });

  raw.onmessage = (event) => {
    const m = parse_message(event.data);
    if (!m) {
      return;
    }
    if (m.type === Kind.Response && typeof m.id === 'number') {
      const done = waiting.get(m.id);
      waiting.delete(m.id);
      // The reply is handed over in a task of its own: for a reply of megabytes, reading the
      // channel's message is one long task already, and its caller's decoding is another.
      if (done) {
        setTimeout(() => done(m.data), 0);
      }
    } else if (m.type === Kind.Signal && m.object === BRIDGE_OBJECT && m.signal === pieceSignal) {
      const [reply, piece] = m.args ?? [];
      if (typeof reply === 'number' && typeof piece === 'string') {
        const held = pieces.get(reply);
        if (held) {
          held.push(piece);
        } else {
          pieces.set(reply, [piece]);
        }
      }
    } else if (m.type === Kind.Signal && m.object === BRIDGE_OBJECT && m.signal === channelSignal) {
      const [id, json] = m.args ?? [];
      if (typeof id === 'number' && typeof json === 'string') {
        for (const l of listeners) {
          l(id, json);
        }
      }
    } else if (m.type === Kind.PropertyUpdate) {
      // The host holds back further property updates until the client says it is idle.
      send({ type: Kind.Idle });
    }
  };

  return request({ type: Kind.Init }).then((data) => {
    const objects = (data ?? {}) as Record<string, ObjectInfo | undefined>;
    const info = objects[BRIDGE_OBJECT];
    const invokeIndex = info?.methods.find(([name]) => name === 'invoke')?.[1];
    const pieceIndex = info?.methods.find(([name]) => name === 'argsPiece')?.[1];
    const joinedIndex = info?.methods.find(([name]) => name === 'invokeJoined')?.[1];
    if (!info || invokeIndex === undefined) {
      throw 'the host has no bridge object';
    }
    channelSignal = info.signals.find(([name]) => name === 'channelMessage')?.[1] ?? -1;
    if (channelSignal >= 0) {
      send({ type: Kind.ConnectToSignal, object: BRIDGE_OBJECT, signal: channelSignal });
    }
    pieceSignal = info.signals.find(([name]) => name === 'replyPiece')?.[1] ?? -1;
    if (pieceSignal >= 0) {
      send({ type: Kind.ConnectToSignal, object: BRIDGE_OBJECT, signal: pieceSignal });
    }
    // A long reply comes as pieces, each a message (and so a task) of its own, and then a reply
    // that names them: {"pieces":<count>,"reply":<number>}.
    const joined = (reply: unknown): unknown => {
      if (typeof reply !== 'string' || !reply.startsWith(PIECES_HEAD)) {
        return reply;
      }
      let named: { pieces?: unknown; reply?: unknown };
      try {
        named = JSON.parse(reply) as typeof named;
      } catch {
        return reply;
      }
      const held = typeof named.reply === 'number' ? pieces.get(named.reply) : undefined;
      pieces.delete(named.reply as number);
      return held && held.length === named.pieces ? held : null;
    };
    send({ type: Kind.Idle });

    const transport: HostTransport = {
      invoke(command, argsJson) {
        return request({
          type: Kind.InvokeMethod,
          object: BRIDGE_OBJECT,
          method: invokeIndex,
          args: [command, argsJson],
        }).then((reply) => unwrap_envelope(joined(reply)));
      },
      // Long arguments go as pieces, each a channel message sent in a task of its own, then a call
      // that names them: one message of megabytes would be one long task to encode and send.
      ...(pieceIndex !== undefined && joinedIndex !== undefined
        ? {
            async invokeInPieces(command: string, argsPieces: readonly string[]) {
              const call = nextCall++;
              for (const [index, piece] of argsPieces.entries()) {
                if (index > 0) {
                  await nextTask();
                }
                // The host answers every call with an id; this answer is not waited for, as the
                // host takes the channel's messages in order.
                send({ type: Kind.InvokeMethod, object: BRIDGE_OBJECT, method: pieceIndex, args: [call, index, piece], id: nextId++ });
              }
              await nextTask();
              const reply = await request({
                type: Kind.InvokeMethod,
                object: BRIDGE_OBJECT,
                method: joinedIndex,
                args: [command, call, argsPieces.length],
              });
              return unwrap_envelope(joined(reply));
            },
          }
        : {}),
      onChannelMessage(listener) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    };
    return transport;
  });
}

// How the host begins the reply that stands for an envelope sent in pieces.
const PIECES_HEAD = '{"pieces":';

// How the host begins every successful envelope (src/host/bridge.cpp). The value's text is cut
// out of it as it stands: decoding the envelope only to encode its value again would cost the
// page two more passes over a reply of megabytes, on top of the one its caller makes.
const OK_HEAD = '{"ok":true,"value":';

/**
 * The value's JSON text of a reply envelope, whole or as pieces (kept apart: see decodeJson);
 * throws the failure's text.
 */
function unwrap_envelope(reply: unknown): string | string[] {
  if (typeof reply === 'string' && reply.startsWith(OK_HEAD) && reply.endsWith('}')) {
    return reply.slice(OK_HEAD.length, -1);
  }
  if (Array.isArray(reply) && reply.length > 0) {
    const pieces = reply as string[];
    const first = pieces[0]!;
    const last = pieces[pieces.length - 1]!;
    if (pieces.length > 1 && first.startsWith(OK_HEAD) && last.endsWith('}')) {
      return [first.slice(OK_HEAD.length), ...pieces.slice(1, -1), last.slice(0, -1)];
    }
    reply = pieces.join('');
  }
  const envelope = parse_envelope(reply);
  if (!envelope.ok) {
    throw typeof envelope.error === 'string' ? envelope.error : String(envelope.error);
  }
  return JSON.stringify(envelope.value ?? null);
}

function parse_envelope(reply: unknown): Envelope {
  if (typeof reply !== 'string') {
    return { ok: false, error: 'malformed reply from the host' };
  }
  try {
    const e = JSON.parse(reply) as Envelope;
    if (typeof e === 'object' && e !== null && typeof e.ok === 'boolean') {
      return e;
    }
  } catch {
    // fall through to the malformed reply below
  }
  return { ok: false, error: 'malformed reply from the host' };
}

/** The injected transport of the Qt web view, or null outside the host. */
export function findQtTransport(): QtRawTransport | null {
  const w = window as unknown as { qt?: { webChannelTransport?: QtRawTransport } };
  return w.qt?.webChannelTransport ?? null;
}
