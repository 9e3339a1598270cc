import { describe, expect, it } from 'vitest';
import { nodeOpenedByKey } from './VersionTreeView';

function canvasNode(id: string): HTMLElement {
  const el = document.createElement('div');
  el.className = 'react-flow__node react-flow__node-commit';
  el.dataset.id = id;
  return el;
}

const press = (key: string, target: EventTarget, mods: Partial<Record<'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey', boolean>> = {}) =>
  nodeOpenedByKey({ key, target, altKey: false, ctrlKey: false, metaKey: false, shiftKey: false, ...mods } as Parameters<typeof nodeOpenedByKey>[0]);

describe('a version card by keys', () => {
  const card = canvasNode('abc');
  it.each([
    ['Enter on a card', 'Enter', card, {}, 'abc'],
    ['Space on a card', ' ', card, {}, 'abc'],
    // Shift+F10 and the menu key stay the context menu's.
    ['Shift+F10 on a card', 'F10', card, { shiftKey: true }, null],
    ['Shift+Enter on a card', 'Enter', card, { shiftKey: true }, null],
    ['Ctrl+Enter on a card', 'Enter', card, { ctrlKey: true }, null],
    ['a letter on a card', 'a', card, {}, null],
    ['Enter on a control inside the canvas', 'Enter', document.createElement('button'), {}, null],
  ])('%s', (_what, key, target, mods, opened) => {
    expect(press(key, target, mods)).toBe(opened);
  });
});
