// The framework services the page uses: command invocation, progress channels, window
// operations, pickers, the application version, the updater and restart. Each framework
// command is sent under its access-list name for the window `main`.
import { decodeJson } from './decode';
import { encodeJson } from './encode';
import { getTransport } from './transport';

/** Marker under which a progress channel crosses to the host inside the arguments. */
export const CHANNEL_KEY = '__channel';

let nextChannelId = 1;

/**
 * A progress channel: passed as an argument value; its handler receives every message once,
 * in the order sent, until `close` is called.
 */
export class Channel<T> {
  readonly id = nextChannelId++;
  onmessage: (message: T) => void = () => {};
  private m_unsubscribe: (() => void) | null = null;

  /** Starts listening; called by `invoke` when the channel is sent. */
  async attach(): Promise<void> {
    if (this.m_unsubscribe) {
      return;
    }
    const transport = await getTransport();
    this.m_unsubscribe = transport.onChannelMessage((id, json) => {
      if (id !== this.id) {
        return;
      }
      try {
        this.onmessage(JSON.parse(json) as T);
      } catch {
        // A message that is not JSON carries nothing the page can show.
      }
    });
  }

  close(): void {
    this.m_unsubscribe?.();
    this.m_unsubscribe = null;
  }

  toJSON(): Record<string, number> {
    return { [CHANNEL_KEY]: this.id };
  }
}

/**
 * Sends a command with one JSON object of arguments and resolves with the decoded result.
 * Rejects with the failure's text unchanged.
 */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const transport = await getTransport();
  for (const value of Object.values(args)) {
    if (value instanceof Channel) {
      await value.attach();
    }
  }
  const argsJson = await encodeJson(args);
  const reply =
    typeof argsJson === 'string'
      ? await transport.invoke(command, argsJson)
      : transport.invokeInPieces
        ? await transport.invokeInPieces(command, argsJson)
        : await transport.invoke(command, argsJson.join(''));
  try {
    return (await decodeJson(reply)) as T;
  } catch {
    throw 'malformed reply from the host';
  }
}

const WINDOW_LABEL = 'main';

export const windowOps = {
  startDragging: () => invoke<null>('plugin:window|start_dragging', { label: WINDOW_LABEL }),
  close: () => invoke<null>('plugin:window|close', { label: WINDOW_LABEL }),
  minimize: () => invoke<null>('plugin:window|minimize', { label: WINDOW_LABEL }),
  toggleMaximize: () => invoke<null>('plugin:window|toggle_maximize', { label: WINDOW_LABEL }),
};

/** The native folder picker; resolves to the chosen folder, or null when cancelled. */
export function pickFolder(): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|open', { options: { directory: true, multiple: false } });
}

/** The native save picker for ZIP archives; resolves to the chosen path, or null. */
export function pickSaveZip(defaultPath: string): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', {
    options: { defaultPath, filters: [{ name: 'Zip', extensions: ['zip'] }] },
  });
}

export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export interface UpdateDescription {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export const UPDATE_CHECK_TIMEOUT_MS = 15000;

export function checkUpdate(): Promise<UpdateDescription | null> {
  return invoke<UpdateDescription | null>('plugin:updater|check', { timeout: UPDATE_CHECK_TIMEOUT_MS });
}

export async function downloadAndInstall(rid: number, onEvent: (e: DownloadEvent) => void): Promise<void> {
  const channel = new Channel<DownloadEvent>();
  channel.onmessage = onEvent;
  try {
    await invoke<null>('plugin:updater|download_and_install', { onEvent: channel, rid });
  } finally {
    channel.close();
  }
}

export function restart(): Promise<null> {
  return invoke<null>('plugin:process|restart');
}
