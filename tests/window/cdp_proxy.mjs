// A pass-through for the web engine's debugging port. Qt 6.4 rejects
// Browser.setDownloadBehavior ("Browser context management is not supported"), which
// Playwright sends while connecting; this proxy answers that one call itself and forwards
// everything else unchanged.
import http from 'node:http';
import { WebSocket, WebSocketServer } from 'ws';

export async function startCdpProxy(upstreamPort) {
  const server = http.createServer((req, res) => {
    http
      .get({ host: '127.0.0.1', port: upstreamPort, path: req.url }, (up) => {
        let body = '';
        up.setEncoding('utf8');
        up.on('data', (c) => (body += c));
        up.on('end', () => {
          const own = `127.0.0.1:${server.address().port}`;
          res.writeHead(up.statusCode ?? 502, { 'content-type': 'application/json' });
          res.end(body.replaceAll(`127.0.0.1:${upstreamPort}`, own));
        });
      })
      .on('error', (e) => {
        res.writeHead(502);
        res.end(String(e));
      });
  });
  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    wss.handleUpgrade(req, socket, head, (client) => {
      const upstream = new WebSocket(`ws://127.0.0.1:${upstreamPort}${req.url}`, { perMessageDeflate: false });
      const pending = [];
      upstream.on('open', () => pending.splice(0).forEach((m) => upstream.send(m)));
      upstream.on('message', (data) => client.send(data.toString()));
      upstream.on('close', () => client.close());
      upstream.on('error', () => client.close());
      client.on('message', (data) => {
        const text = data.toString();
        const msg = JSON.parse(text);
        if (msg.method === 'Browser.setDownloadBehavior') {
          const reply = { id: msg.id, result: {} };
          if (msg.sessionId) {
            reply.sessionId = msg.sessionId;
          }
          client.send(JSON.stringify(reply));
          return;
        }
        if (upstream.readyState === WebSocket.OPEN) {
          upstream.send(text);
        } else {
          pending.push(text);
        }
      });
      client.on('close', () => upstream.close());
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () =>
      new Promise((resolve) => {
        for (const c of wss.clients) {
          c.terminate();
        }
        server.close(() => resolve());
      }),
  };
}
