import { useEffect, useState, type PointerEvent } from 'react';
import type { MessageKey } from '../i18n/messages';
import { useTranslate } from '../i18n/useTranslate';
import { requestWindowClose } from '../platform/closeGuard';
import { windowOps } from '../platform/framework';

/** Platform text first, the user-agent text when it is empty. */
export function detectMacLike(platform: string, userAgent: string): boolean {
  const text = platform || userAgent;
  return ['Mac', 'iPod', 'iPhone', 'iPad'].some((s) => text.includes(s));
}

type Glyph = 'close' | 'minimize' | 'maximize';

const BUTTONS: Record<Glyph, { fill: string; stroke: string; width: number; path: string; run: () => Promise<unknown> }> = {
  close: { fill: '#FF5F57', stroke: '#4D0000', width: 1.2, path: 'M1.5 1.5L6.5 6.5M6.5 1.5L1.5 6.5', run: requestWindowClose },
  minimize: { fill: '#FEBC2E', stroke: '#995700', width: 1.2, path: 'M1.5 4H6.5', run: windowOps.minimize },
  maximize: {
    fill: '#28C840',
    stroke: '#006500',
    width: 1.1,
    path: 'M2 6L6 2M2 2.5H5.5V6',
    run: windowOps.toggleMaximize,
  },
};

/**
 * Whether the window fills the screen's work area: the host reports no window state, and a
 * maximised window is the one that fills it.
 */
export function looksMaximised(win: { outerWidth: number; outerHeight: number; screen: { availWidth: number; availHeight: number } }): boolean {
  const { availWidth, availHeight } = win.screen;
  // A view that knows no screen (a size of zero) has no window to maximise.
  return availWidth > 0 && availHeight > 0 && win.outerWidth >= availWidth && win.outerHeight >= availHeight;
}

function useMaximised(): boolean {
  const [maximised, setMaximised] = useState(() => looksMaximised(window));
  useEffect(() => {
    const onResize = () => setMaximised(looksMaximised(window));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return maximised;
}

function WindowButton({ kind, showGlyph, label }: { kind: Glyph; showGlyph: boolean; label: string }) {
  const b = BUTTONS[kind];
  return (
    <button
      type="button"
      data-window-button={kind}
      aria-label={label}
      title={label}
      className="flex h-[18px] w-[18px] items-center justify-center rounded-full border-0 p-0"
      style={{ backgroundColor: b.fill }}
      // A failing window operation has nothing to show.
      onClick={() => void b.run().catch(() => {})}
    >
      {showGlyph && (
        <svg width="12" height="12" viewBox="0 0 8 8" fill="none" aria-hidden="true">
          <path d={b.path} stroke={b.stroke} strokeWidth={b.width} strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      )}
    </button>
  );
}

export function TitleBar() {
  const t = useTranslate();
  const maximised = useMaximised();
  const labels: Record<Glyph, MessageKey> = {
    close: 'window.close',
    minimize: 'window.minimise',
    maximize: maximised ? 'window.restore' : 'window.maximise',
  };
  const [hovered, setHovered] = useState(false);
  const [isMacLike] = useState(() => detectMacLike(navigator.platform, navigator.userAgent));
  const order: Glyph[] = isMacLike ? ['close', 'minimize', 'maximize'] : ['minimize', 'maximize', 'close'];

  const group = (
    <div
      className="relative z-[10001] flex items-center gap-[11px]"
      onPointerDown={(e) => e.stopPropagation()}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
    >
      {order.map((k) => (
        <WindowButton key={k} kind={k} showGlyph={hovered} label={t(labels[k])} />
      ))}
    </div>
  );

  const onPointerDown = (e: PointerEvent) => {
    if (e.button === 0) {
      void windowOps.startDragging().catch(() => {});
    }
  };

  return (
    <div
      data-testid="title-bar"
      className="relative z-[10000] flex h-8 shrink-0 select-none items-center bg-bg-primary px-3"
      onPointerDown={onPointerDown}
    >
      {isMacLike && group}
      <div className="h-full flex-1" />
      {!isMacLike && group}
    </div>
  );
}
