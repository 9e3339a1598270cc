// Serves the built page over loopback HTTP, and, for benchmarks, the backend's commands.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

/**
 * `post`, when given, answers every POST request: it gets the path and the body text and
 * resolves with { status, body }.
 */
export function serveDist(distDir, { post } = {}) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    if (post && req.method === 'POST') {
      const chunks = [];
      for await (const chunk of req) {
        chunks.push(chunk);
      }
      const answer = await post(decodeURIComponent(url.pathname), Buffer.concat(chunks).toString('utf8'));
      // Not a text type, so that the browser's developer tools keep no decoded copy of it.
      res.writeHead(answer.status, { 'content-type': 'application/octet-stream' });
      res.end(answer.body);
      return;
    }
    const rel = normalize(decodeURIComponent(url.pathname)).replace(/^([/\\])+/, '');
    if (rel.startsWith('..')) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(join(distDir, rel || 'index.html'));
      res.writeHead(200, { 'content-type': TYPES[extname(rel || 'index.html')] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/index.html`, close: () => server.close() });
    });
  });
}
