// Reading the merge dialog as drawn: cards by path, elements inside a card, and the frames its
// lists take to draw.
import { settle } from './render';

export const cardOfPath = (path: string) => document.querySelector<HTMLElement>(`[data-testid="conflict-card"][data-path="${path}"]`);

export const inCard = (card: HTMLElement, id: string) => card.querySelector<HTMLElement>(`[data-testid="${id}"]`)!;

/** Lets the lists draw, a few cards a frame, every card near its view. */
export async function frames(): Promise<void> {
  // Real frames, not a span of time: on a loaded machine a fixed wait may hold fewer of them.
  const frame = () => new Promise((r) => (typeof requestAnimationFrame === 'undefined' ? setTimeout(r, 5) : requestAnimationFrame(r)));
  for (let i = 0; i < 16; i++) {
    await settle(frame);
  }
}
