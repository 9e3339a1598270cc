// Where the version tree's view goes when the program moves it: the fit, and the small pan that
// brings the current version or the unsaved-changes card back into view. Pure, so that the
// canvas only applies what these return.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

export interface Size {
  width: number;
  height: number;
}

/** The canvas's zoom limits (the canvas's own defaults). */
export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 2;
/** Room around the fitted cards, as a share of their extent (0.3: 15 % of it on each side). */
export const FIT_PADDING = 0.3;
/** Room left between a card brought into view and the edge of the canvas, in screen pixels. */
export const REVEAL_MARGIN = 16;

/**
 * A card's size until the canvas has drawn it: the widest card, and the height of a version
 * card with its row of counts (the tallest kind), so that a fit made before a card is drawn
 * never cuts it.
 */
export const ASSUMED_CARD_WIDTH = 230;
export const ASSUMED_CARD_HEIGHT = 98;

/** The smallest rectangle holding every given one; null for none. */
export function boundsOf(rects: Iterable<Rect>): Rect | null {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const r of rects) {
    left = Math.min(left, r.x);
    top = Math.min(top, r.y);
    right = Math.max(right, r.x + r.width);
    bottom = Math.max(bottom, r.y + r.height);
  }
  return left === Infinity ? null : { x: left, y: top, width: right - left, height: bottom - top };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The viewport that shows `rect`'s centre in the middle of the canvas at `zoom`. */
export function centredOn(rect: Rect, canvas: Size, zoom: number): Viewport {
  return {
    x: canvas.width / 2 - (rect.x + rect.width / 2) * zoom,
    y: canvas.height / 2 - (rect.y + rect.height / 2) * zoom,
    zoom,
  };
}

/**
 * The fit: every card in view with room around them, within the zoom limits. When they cannot
 * all be shown even at the smallest zoom, the current version (if there is one) is shown in the
 * middle at zoom 1 instead: the middle of a long history at a zoom too small to read helps nobody.
 */
export function fitViewport(
  bounds: Rect,
  current: Rect | null,
  canvas: Size,
  { padding = FIT_PADDING, minZoom = MIN_ZOOM, maxZoom = MAX_ZOOM } = {},
): Viewport {
  const zoomX = canvas.width / (bounds.width * (1 + padding));
  const zoomY = canvas.height / (bounds.height * (1 + padding));
  const wanted = Math.min(zoomX, zoomY);
  if (wanted < minZoom && current) {
    return centredOn(current, canvas, clamp(1, minZoom, maxZoom));
  }
  return centredOn(bounds, canvas, clamp(wanted, minZoom, maxZoom));
}

/** Where `rect` (canvas coordinates) lands on the screen under `view`. */
function onScreen(rect: Rect, view: Viewport): { left: number; top: number; right: number; bottom: number } {
  const left = rect.x * view.zoom + view.x;
  const top = rect.y * view.zoom + view.y;
  return { left, top, right: left + rect.width * view.zoom, bottom: top + rect.height * view.zoom };
}

/** True when no part of `rect` lies inside the canvas under `view`. */
export function entirelyOutside(rect: Rect, view: Viewport, canvas: Size): boolean {
  const s = onScreen(rect, view);
  return s.right <= 0 || s.left >= canvas.width || s.bottom <= 0 || s.top >= canvas.height;
}

/** The shift along one axis that brings [lo, hi] inside [margin, extent - margin], or 0. */
function shiftInto(lo: number, hi: number, extent: number, margin: number): number {
  const room = Math.max(0, Math.min(margin, (extent - (hi - lo)) / 2));
  if (hi - lo > extent - 2 * room) {
    // Larger than the canvas: its start goes to the edge.
    return room - lo;
  }
  if (lo < room) {
    return room - lo;
  }
  if (hi > extent - room) {
    return extent - room - hi;
  }
  return 0;
}

/**
 * The view after the smallest pan that shows `targets` whole, at the same zoom; null when none
 * of them lies entirely outside the canvas (a card the user can still see, even in part, is left
 * where it is). When the targets outside cannot all be shown at once, the first of them is.
 */
export function revealViewport(
  view: Viewport,
  canvas: Size,
  targets: readonly Rect[],
  margin = REVEAL_MARGIN,
): Viewport | null {
  const outside = targets.filter((t) => entirelyOutside(t, view, canvas));
  if (outside.length === 0) {
    return null;
  }
  const fits = (r: Rect) => r.width * view.zoom <= canvas.width && r.height * view.zoom <= canvas.height;
  const union = boundsOf(outside)!;
  const shown = fits(union) ? union : outside[0]!;
  const s = onScreen(shown, view);
  const dx = shiftInto(s.left, s.right, canvas.width, margin);
  const dy = shiftInto(s.top, s.bottom, canvas.height, margin);
  return { x: view.x + dx, y: view.y + dy, zoom: view.zoom };
}

/** True when two viewports differ by no more than rounding. */
export function sameViewport(a: Viewport, b: Viewport): boolean {
  return Math.abs(a.x - b.x) < 0.5 && Math.abs(a.y - b.y) < 0.5 && Math.abs(a.zoom - b.zoom) < 1e-4;
}
