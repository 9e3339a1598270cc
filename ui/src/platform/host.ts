import { connectQtChannel, findQtTransport } from './qtChannel';
import { setTransportConnector, type HostTransport } from './transport';

/**
 * Chooses how the page reaches its host: a transport that a test harness put on the window
 * as `__nuvekTransport`, else the Qt web channel. Connecting happens on first use.
 */
export function installHostTransport(): void {
  setTransportConnector(async () => {
    const injected = (window as unknown as { __nuvekTransport?: HostTransport }).__nuvekTransport;
    if (injected) {
      return injected;
    }
    const qt = findQtTransport();
    if (!qt) {
      throw 'no host transport is available';
    }
    return connectQtChannel(qt);
  });
}
