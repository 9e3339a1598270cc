// jsdom lays nothing out, and its ranges lack the rectangle methods: the text editor measures
// its lines through them. Empty rectangles let it run; nothing here tests layout.
const empty = (): DOMRect => new DOMRect(0, 0, 0, 0);
const noRects = (): DOMRectList => Object.assign([], { item: () => null }) as unknown as DOMRectList;

if (typeof Range !== 'undefined') {
  Range.prototype.getBoundingClientRect ??= empty;
  Range.prototype.getClientRects ??= noRects;
}
