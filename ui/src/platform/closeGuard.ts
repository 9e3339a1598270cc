// Closing the window while the page holds work that closing would lose. The page's own close
// button asks the page first; the window manager's close reaches the host, which, while the
// page has said that closing needs asking, refuses it and tells the page instead.
import { Channel, invoke, windowOps } from './framework';

let onClose: (() => void) | null = null;
let channel: Channel<unknown> | null = null;
// The host's last word on the guard, so that the next one waits for it and they keep their order.
let told: Promise<unknown> = Promise.resolve();

function tellHost(guarded: boolean): Promise<unknown> {
  // Each guard its own channel, heard on the transport of the moment.
  channel?.close();
  channel = null;
  let args: Record<string, unknown> = { label: 'main', guarded };
  if (guarded) {
    channel = new Channel<unknown>();
    channel.onmessage = () => onClose?.();
    args = { ...args, onClose: channel };
  }
  // Without a host that knows the guard (a browser test's), the page's own button still asks.
  told = told.then(() => invoke<null>('plugin:window|guard_close', args)).catch(() => null);
  return told;
}

/**
 * While `ask` is set, a close of the window calls it instead of closing: it is expected to ask
 * the user and, to close after all, call `closeWindowNow`. Null lets the window close freely.
 */
export function setCloseGuard(ask: (() => void) | null): void {
  const was = onClose !== null;
  onClose = ask;
  if (was !== (ask !== null)) {
    void tellHost(ask !== null);
  }
}

/** The page's own close button: asks while a guard is set, else closes the window. */
export function requestWindowClose(): Promise<unknown> {
  if (onClose) {
    onClose();
    return Promise.resolve(null);
  }
  return windowOps.close();
}

/** Closes the window whatever the guard: the user chose to lose the work. */
export async function closeWindowNow(): Promise<void> {
  onClose = null;
  await tellHost(false);
  await windowOps.close();
}
