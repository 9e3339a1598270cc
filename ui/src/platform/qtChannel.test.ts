import { describe, expect, it } from 'vitest';
import { decodeJson } from './decode';
import { connectQtChannel, type QtRawTransport } from './qtChannel';

/** Speaks the host's side of the channel protocol for one `bridge` object. */
function fakeHost(answer: (command: string, argsJson: string) => string, { pieces = true } = {}) {
  const sent: Array<Record<string, unknown>> = [];
  // The arguments sent in pieces, by call, as the host keeps them.
  const held = new Map<number, string[]>();
  const raw: QtRawTransport = {
    onmessage: null,
    send(data) {
      const m = JSON.parse(data) as Record<string, unknown>;
      sent.push(m);
      const reply = (payload: unknown) =>
        queueMicrotask(() => raw.onmessage?.({ data: JSON.stringify({ type: 10, id: m.id, data: payload }) }));
      if (m.type === 3) {
        reply({
          bridge: {
            methods: [['deleteLater', 0], ['invoke', 5], ...(pieces ? [['argsPiece', 11], ['invokeJoined', 12]] : [])],
            signals: [['destroyed', 0], ['channelMessage', 7], ['replyPiece', 8]],
            properties: [],
          },
        });
      } else if (m.type === 6 && m.method === 11) {
        const [call, index, piece] = m.args as [number, number, string];
        held.set(call, index === 0 ? [piece] : [...(held.get(call) ?? []), piece]);
        reply(null);
      } else if (m.type === 6 && m.method === 12) {
        const [command, call, count] = m.args as [string, number, number];
        const got = held.get(call) ?? [];
        held.delete(call);
        reply(got.length === count ? answer(command, got.join('')) : JSON.stringify({ ok: false, error: 'not whole' }));
      } else if (m.type === 6) {
        const [command, argsJson] = m.args as [string, string];
        reply(answer(command, argsJson));
      }
    },
  };
  const signal = (args: unknown[], index = 7) =>
    raw.onmessage?.({ data: JSON.stringify({ type: 1, object: 'bridge', signal: index, args }) });
  return { raw, sent, signal };
}

describe('Qt channel transport', () => {
  it('invokes by method index and unwraps the reply envelope', async () => {
    const host = fakeHost((command, argsJson) =>
      command === 'lirn_status'
        ? JSON.stringify({ ok: true, value: { echoed: JSON.parse(argsJson) } })
        : JSON.stringify({ ok: false, error: 'not a lirn repository (.lirn/ not found)' }),
    );
    const t = await connectQtChannel(host.raw);
    await expect(t.invoke('lirn_status', '{"path":"/p"}')).resolves.toBe('{"echoed":{"path":"/p"}}');
    await expect(t.invoke('lirn_tree', '{}')).rejects.toBe('not a lirn repository (.lirn/ not found)');
    expect(host.sent.find((m) => m.type === 6)).toMatchObject({ object: 'bridge', method: 5 });
    expect(host.sent.find((m) => m.type === 7)).toMatchObject({ object: 'bridge', signal: 7 });
  });

  it('rejects a malformed envelope with a text', async () => {
    const host = fakeHost(() => 'not json');
    const t = await connectQtChannel(host.raw);
    await expect(t.invoke('x', '{}')).rejects.toBe('malformed reply from the host');
  });

  it('joins a long reply sent as pieces ahead of the reply that names them', async () => {
    // The host sends an envelope of megabytes as pieces, each a channel message of its own; the
    // pieces of another reply may arrive in between.
    const value = { files: ['a"b', 'ä😀'.repeat(40)] };
    const envelope = JSON.stringify({ ok: true, value });
    // Cut inside the envelope's head, and after it.
    const cuts = [
      [0, 7, envelope.indexOf('😀') + 1, 60, envelope.length],
      [0, 25, envelope.indexOf('😀') + 1, 60, envelope.length],
    ];
    let host: ReturnType<typeof fakeHost>;
    const whole = '{"ok":true,"value":"whole"}';
    let cut = cuts[0]!;
    host = fakeHost((command) => {
      if (command !== 'long') {
        host.signal([9, whole.slice(0, 5)], 8);
        return '{"pieces":2,"reply":9}';
      }
      for (let i = 0; i + 1 < cut.length; i++) {
        host.signal([4, envelope.slice(cut[i], cut[i + 1])], 8);
      }
      return '{"pieces":4,"reply":4}';
    });
    const t = await connectQtChannel(host.raw);
    expect(host.sent.filter((m) => m.type === 7).map((m) => m.signal)).toEqual([7, 8]);
    for (cut of cuts) {
      await expect(t.invoke('long', '{}').then((text) => decodeJson(text))).resolves.toEqual(value);
    }
    // A reply whose pieces did not all arrive is not taken for a short one.
    await expect(t.invoke('short', '{}')).rejects.toBe('malformed reply from the host');
  });

  it('sends long arguments as pieces, one message each, and the call that joins them', async () => {
    const echo = (command: string, argsJson: string) => JSON.stringify({ ok: true, value: { command, args: JSON.parse(argsJson) as unknown } });
    const host = fakeHost(echo);
    const t = await connectQtChannel(host.raw);
    const pieces = ['{"content":"a', '😀'.repeat(3), 'b"}'];
    await expect(t.invokeInPieces!('lirn_merge', pieces).then((text) => decodeJson(text))).resolves.toEqual({
      command: 'lirn_merge',
      args: { content: `a${'😀'.repeat(3)}b` },
    });
    const calls = host.sent.filter((m) => m.type === 6);
    expect(calls.map((m) => [m.method, ...(m.args as unknown[]).slice(0, 2)])).toEqual([
      [11, 1, 0],
      [11, 1, 1],
      [11, 1, 2],
      [12, 'lirn_merge', 1],
    ]);
    // The next call has a number of its own.
    await t.invokeInPieces!('x', ['{', '}']);
    expect(host.sent.filter((m) => m.method === 12).map((m) => (m.args as unknown[])[1])).toEqual([1, 2]);
  });

  it('offers no pieces to a host that cannot join them', async () => {
    const t = await connectQtChannel(fakeHost(() => '{"ok":true,"value":null}', { pieces: false }).raw);
    expect(t.invokeInPieces).toBeUndefined();
  });

  it('delivers channel messages in order to each listener', async () => {
    const host = fakeHost(() => '{"ok":true,"value":null}');
    const t = await connectQtChannel(host.raw);
    const got: Array<[number, string]> = [];
    const stop = t.onChannelMessage((id, json) => got.push([id, json]));
    host.signal([3, '{"event":"Started"}']);
    host.signal([3, '{"event":"Finished"}']);
    stop();
    host.signal([3, '{"event":"late"}']);
    expect(got).toEqual([
      [3, '{"event":"Started"}'],
      [3, '{"event":"Finished"}'],
    ]);
  });
});
