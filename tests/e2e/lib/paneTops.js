// What the conflict card's panes and its editor show at their tops, read from the page as the
// user sees it: the line at a few px below each box's top edge.

/**
 * Of `card`: the text of the line at the top of each side's pane (base, ours, theirs) and of the
 * result editor (null where it is not shown).
 */
export function topLines(card) {
  return card.evaluate((c) => {
    const DOWN = 8;
    const paneLine = (pane) => {
      const pre = c.querySelector(`[data-testid="pane-${pane}"] [data-testid="pane-text"]`);
      if (!pre) {
        return null;
      }
      const r = pre.getBoundingClientRect();
      const at = document.caretRangeFromPoint(r.left + 12, r.top + DOWN);
      const piece = at?.startContainer.parentElement?.closest('[data-chunk]');
      if (!piece) {
        return null;
      }
      const before = document.createRange();
      before.setStart(piece, 0);
      before.setEnd(at.startContainer, at.startOffset);
      const index = before.toString().split('\n').length - 1;
      return piece.textContent.split('\n')[index] ?? null;
    };
    const editorLine = () => {
      const scroller = c.querySelector('.cm-scroller');
      const content = c.querySelector('.cm-content');
      if (!scroller || !content) {
        return null;
      }
      const r = scroller.getBoundingClientRect();
      const x = content.getBoundingClientRect().left + 12;
      const line = document.elementFromPoint(x, r.top + DOWN)?.closest('.cm-line');
      return line ? line.textContent : null;
    };
    return { base: paneLine('base'), ours: paneLine('ours'), theirs: paneLine('theirs'), result: editorLine() };
  });
}

/** The number a fixture's line carries ("line 42: …"), or null for a line of its own. */
export const lineId = (text) => {
  const m = /line (\d+):/.exec(text ?? '');
  return m ? Number(m[1]) : null;
};

/** A box's place, rounded to tenths of a px. */
export const boxOf = async (locator) => {
  const b = await locator.boundingBox();
  return b && { x: Math.round(b.x * 10) / 10, y: Math.round(b.y * 10) / 10, width: Math.round(b.width * 10) / 10, height: Math.round(b.height * 10) / 10 };
};
