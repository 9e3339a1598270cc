// How long the browser tests wait for the page to reach the state they check. The state mostly
// follows a backend call, a poll or a few renders; on a machine busy with builds and other test
// runs those take many times their quiet time, so the limits are generous. A test that is wrong
// still fails, only later: the node test runner sets no limit of its own per test.

/** Any state of the page: an element shown or gone, a text, a reply shown. */
export const UI_WAIT = 60_000;

/** State that takes seconds on a quiet machine: big files compared or merged, thousands of cards. */
export const SLOW_WAIT = 180_000;

/**
 * Calls `probe` until it reports `{ ok: true, seen }` and gives `seen`; past `timeoutMs` it fails
 * naming `what` and the last `seen`.
 */
export async function waitUntil(what, probe, timeoutMs = UI_WAIT) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value.ok) {
      return value.seen;
    }
    if (Date.now() > end) {
      throw new Error(`${what}: still ${JSON.stringify(value.seen)} after ${timeoutMs} ms`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}
