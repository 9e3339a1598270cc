// Theme tokens are CSS custom properties on the document root. Applying a choice writes
// them as inline properties, which win over the stylesheet's defaults for the whole page.

export const ACCENTS = [
  { name: 'purple', accent: '#7c8aff', dim: 'rgba(124,138,255,0.15)' },
  { name: 'blue', accent: '#38bdf8', dim: 'rgba(56,189,248,0.15)' },
  { name: 'green', accent: '#4ade80', dim: 'rgba(74,222,128,0.15)' },
  { name: 'amber', accent: '#fbbf24', dim: 'rgba(251,191,36,0.15)' },
  { name: 'rose', accent: '#fb7185', dim: 'rgba(251,113,133,0.15)' },
] as const;

export type AccentName = (typeof ACCENTS)[number]['name'];

/** The nine palette tokens, in the order they are written. */
export const PALETTE_TOKENS = [
  '--color-bg-primary',
  '--color-bg-secondary',
  '--color-bg-tertiary',
  '--color-bg-hover',
  '--color-border',
  '--color-border-light',
  '--color-text-primary',
  '--color-text-secondary',
  '--color-text-muted',
] as const;

export const DARK_PALETTE = ['#0f1117', '#161822', '#1c1f2e', '#252940', '#2a2e3f', '#363b52', '#e1e4eb', '#8b90a0', '#5a5f72'];
export const LIGHT_PALETTE = ['#f8f9fb', '#ffffff', '#f0f1f5', '#e5e7eb', '#d1d5db', '#b0b5bf', '#1f2937', '#6b7280', '#9ca3af'];

/**
 * Chromium 102 cannot mix colours (no color-mix()), so each token also has a channel twin
 * (`--rgb-…`, "r g b") from which the styles build the reduced-opacity forms.
 */
function channels(hex: string): string {
  const n = parseInt(hex.slice(1, 7), 16);
  return `${(n >> 16) & 255} ${(n >> 8) & 255} ${n & 255}`;
}

function twin(token: string): string {
  return token.replace('--color-', '--rgb-');
}

/** Sets the accent tokens for a known accent name; any other name changes nothing. */
export function applyThemeColor(name: string): void {
  const accent = ACCENTS.find((a) => a.name === name);
  if (!accent) {
    return;
  }
  const style = document.documentElement.style;
  style.setProperty('--color-accent', accent.accent);
  style.setProperty('--color-accent-dim', accent.dim);
  style.setProperty(twin('--color-accent'), channels(accent.accent));
}

/** Sets the palette tokens: the light palette for "light", the dark one for anything else. */
export function applyThemeMode(mode: string): void {
  const palette = mode === 'light' ? LIGHT_PALETTE : DARK_PALETTE;
  const style = document.documentElement.style;
  PALETTE_TOKENS.forEach((token, i) => {
    style.setProperty(token, palette[i] ?? '');
  });
  PALETTE_TOKENS.forEach((token, i) => {
    style.setProperty(twin(token), channels(palette[i] ?? '#000000'));
  });
}
