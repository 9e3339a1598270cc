// Theme tokens are CSS custom properties on the document root. Applying a choice writes
// them as inline properties, which win over the stylesheet's defaults for the whole page.

// Each accent has a darker form of the same hue for the light palette: no single colour reads
// at 4.5:1 as text on both the dark and the light backgrounds. The green and amber accents are
// the status colours of their palette, so marks and active controls stay one colour.
export const ACCENTS = [
  { name: 'purple', accent: '#8390ff', light: '#293fff' },
  { name: 'blue', accent: '#38bdf8', light: '#066692' },
  { name: 'green', accent: '#4ade80', light: '#136c35' },
  { name: 'amber', accent: '#fbbf24', light: '#7d5b03' },
  { name: 'rose', accent: '#fb7185', light: '#bb0620' },
] as const;

/** The status tokens that follow the palette: the bright ones fall below 1.8:1 on white. */
export const STATUS_TOKENS = ['--color-green', '--color-amber', '--color-red'] as const;
export const DARK_STATUS = ['#4ade80', '#fbbf24', '#f87171'];
export const LIGHT_STATUS = ['#136c35', '#7d5b03', '#bb0909'];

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

// Texts reach 4.5:1 and borders 3:1 on every background of their palette.
export const DARK_PALETTE = ['#0f1117', '#161822', '#1c1f2e', '#252940', '#5f688e', '#6c759e', '#e1e4eb', '#9ba0ad', '#80869b'];
export const LIGHT_PALETTE = ['#f8f9fb', '#ffffff', '#f0f1f5', '#e5e7eb', '#818c9d', '#767e90', '#1f2937', '#5e6471', '#656e7e'];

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

/** The accent's colour in a palette, and its dim form: the same colour at 15 %. */
export function accentColours(name: AccentName, light: boolean): { accent: string; dim: string } {
  const entry = ACCENTS.find((a) => a.name === name) ?? ACCENTS[0];
  const accent = light ? entry.light : entry.accent;
  return { accent, dim: `rgba(${channels(accent).replace(/ /g, ',')},0.15)` };
}

// What was last applied: the accent's colour depends on the palette, so each of the two
// functions writes the accent again from both.
let shown: { accent: AccentName; light: boolean } = { accent: 'purple', light: false };

function writeAccent(): void {
  const { accent, dim } = accentColours(shown.accent, shown.light);
  const style = document.documentElement.style;
  style.setProperty('--color-accent', accent);
  style.setProperty('--color-accent-dim', dim);
  style.setProperty(twin('--color-accent'), channels(accent));
}

/** Sets the accent tokens for a known accent name; any other name changes nothing. */
export function applyThemeColor(name: string): void {
  const accent = ACCENTS.find((a) => a.name === name);
  if (!accent) {
    return;
  }
  shown = { ...shown, accent: accent.name };
  writeAccent();
}

/**
 * Sets the palette tokens, the status colours and the accent's form: the light ones for
 * "light", the dark ones for anything else.
 */
export function applyThemeMode(mode: string): void {
  const light = mode === 'light';
  const palette = light ? LIGHT_PALETTE : DARK_PALETTE;
  const status = light ? LIGHT_STATUS : DARK_STATUS;
  const style = document.documentElement.style;
  PALETTE_TOKENS.forEach((token, i) => {
    style.setProperty(token, palette[i] ?? '');
  });
  PALETTE_TOKENS.forEach((token, i) => {
    style.setProperty(twin(token), channels(palette[i] ?? '#000000'));
  });
  STATUS_TOKENS.forEach((token, i) => {
    const colour = status[i] ?? '#000000';
    style.setProperty(token, colour);
    style.setProperty(`${token}-dim`, `${colour}26`);
    style.setProperty(twin(token), channels(colour));
  });
  shown = { ...shown, light };
  writeAccent();
}
