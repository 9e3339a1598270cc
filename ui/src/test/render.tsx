// Renders a view into the test document and drives it as a user would.
import { act, type ReactElement } from 'react';
import { createRoot } from 'react-dom/client';
import { flush } from './fakePlatform';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  /** The element with this test id, or null. */
  q: (testId: string) => HTMLElement | null;
  /** As `q`, failing the test when it is missing. */
  get: (testId: string) => HTMLElement;
  all: (testId: string) => HTMLElement[];
  unmount: () => Promise<void>;
}

export async function render(element: ReactElement): Promise<Rendered> {
  const container = document.createElement('div');
  document.body.appendChild(container);
  const root = createRoot(container);
  await act(async () => root.render(element));
  const q = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`);
  return {
    q,
    get: (id) => {
      const el = q(id);
      if (!el) {
        throw new Error(`no element ${id}`);
      }
      return el;
    },
    all: (id) => Array.from(document.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)),
    unmount: async () => {
      await act(async () => root.unmount());
      container.remove();
    },
  };
}

/** Runs store changes or other outside events and lets React and pending replies settle. */
export async function settle(fn: () => unknown = () => {}): Promise<void> {
  await act(async () => {
    await fn();
    await flush();
  });
}

/**
 * Settles until `done` holds. Work that waits a task of its own (a timer) can land after one
 * settle's own timer on a busy machine, so a single settle is not enough to see it.
 */
export async function settleUntil(done: () => boolean, rounds = 50): Promise<void> {
  for (let i = 0; i < rounds && !done(); i++) {
    await settle();
  }
}

export async function click(el: HTMLElement): Promise<void> {
  await settle(() => el.click());
}

/** Replaces the text of an input or text area the way typing does, so React sees it. */
export async function typeText(el: HTMLElement, text: string): Promise<void> {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  const setter = Object.getOwnPropertyDescriptor(proto, 'value')?.set;
  await settle(() => {
    setter?.call(el, text);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

export async function pressKey(el: HTMLElement, key: string): Promise<void> {
  await settle(() => el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
}
