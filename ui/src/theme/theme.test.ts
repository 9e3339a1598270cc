import { beforeEach, describe, expect, it } from 'vitest';
import { ACCENTS, applyThemeColor, applyThemeMode, DARK_PALETTE, LIGHT_PALETTE, PALETTE_TOKENS } from './theme';

const prop = (name: string) => document.documentElement.style.getPropertyValue(name);

describe('theme', () => {
  beforeEach(() => {
    applyThemeMode('dark');
    applyThemeColor('purple');
    document.documentElement.removeAttribute('style');
  });

  it.each([
    ['purple', '#8390ff', 'rgba(131,144,255,0.15)'],
    ['blue', '#38bdf8', 'rgba(56,189,248,0.15)'],
    ['green', '#4ade80', 'rgba(74,222,128,0.15)'],
    ['amber', '#fbbf24', 'rgba(251,191,36,0.15)'],
    ['rose', '#fb7185', 'rgba(251,113,133,0.15)'],
  ])('accent %s sets %s and its dim form', (name, accent, dim) => {
    applyThemeColor(name);
    expect(prop('--color-accent')).toBe(accent);
    expect(prop('--color-accent-dim').replace(/\s/g, '')).toBe(dim);
  });

  it('leaves the accent alone for an unknown name', () => {
    applyThemeColor('blue');
    applyThemeColor('Blue');
    applyThemeColor('teal');
    expect(prop('--color-accent')).toBe('#38bdf8');
  });

  it.each([
    ['light', LIGHT_PALETTE],
    ['dark', DARK_PALETTE],
    ['', DARK_PALETTE],
    ['Light', DARK_PALETTE],
  ])('mode %j writes its palette', (mode, palette) => {
    applyThemeMode(mode);
    PALETTE_TOKENS.forEach((token, i) => expect(prop(token)).toBe(palette[i]));
  });

  it('keeps the accent chosen across palettes, in the form of each', () => {
    applyThemeColor('rose');
    applyThemeMode('light');
    expect(prop('--color-accent')).toBe('#bb0620');
    applyThemeColor('green');
    expect(prop('--color-bg-primary')).toBe('#f8f9fb');
    expect(prop('--color-accent')).toBe('#136c35');
    applyThemeMode('dark');
    expect(prop('--color-accent')).toBe('#4ade80');
  });

  it('gives the green and amber accents the colours of the status marks in both palettes', () => {
    for (const mode of ['dark', 'light']) {
      applyThemeMode(mode);
      for (const name of ['green', 'amber']) {
        applyThemeColor(name);
        expect(prop('--color-accent')).toBe(prop(`--color-${name}`));
      }
    }
  });

  it('keeps the channel twins in step for reduced opacities', () => {
    applyThemeColor('amber');
    applyThemeMode('light');
    expect(prop('--rgb-accent')).toBe('125 91 3');
    expect(prop('--rgb-bg-secondary')).toBe('255 255 255');
    expect(prop('--rgb-green')).toBe('19 108 53');
  });
});

// WCAG 2.1 relative luminance and contrast ratio of two opaque colours.
function luminance(hex: string): number {
  const n = parseInt(hex.slice(1, 7), 16);
  const [r, g, b] = [(n >> 16) & 255, (n >> 8) & 255, n & 255].map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}
function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
}
/** `fg` at `alpha` over `bg`, as the page's reduced-opacity forms draw it. */
function over(fg: string, bg: string, alpha: number): string {
  const f = parseInt(fg.slice(1, 7), 16);
  const b = parseInt(bg.slice(1, 7), 16);
  const channel = (shift: number) => Math.round(((f >> shift) & 255) * alpha + ((b >> shift) & 255) * (1 - alpha));
  return `#${[16, 8, 0].map((s) => channel(s).toString(16).padStart(2, '0')).join('')}`;
}

describe('contrast of the tokens', () => {
  const BACKGROUNDS = ['bg-primary', 'bg-secondary', 'bg-tertiary'];
  const cases = ['dark', 'light'].flatMap((mode) => ACCENTS.map((a) => [mode, a.name] as const));

  it.each(cases)('%s palette, %s accent: text 4.5:1, borders and focus ring 3:1', (mode, accent) => {
    applyThemeMode(mode);
    applyThemeColor(accent);
    const c = (token: string) => prop(`--color-${token}`);
    const failures: string[] = [];
    const need = (what: string, fg: string, bg: string, min: number) => {
      const ratio = contrast(fg, bg);
      if (ratio < min) {
        failures.push(`${what}: ${ratio.toFixed(2)}`);
      }
    };
    for (const bg of BACKGROUNDS) {
      for (const text of ['text-primary', 'text-secondary', 'text-muted', 'accent', 'green', 'amber', 'red']) {
        need(`${text} on ${bg}`, c(text), c(bg), 4.5);
      }
      // Active controls: the accent on its own 15 % tint.
      need(`accent on its tint over ${bg}`, c('accent'), over(c('accent'), c(bg), 0.15), 4.5);
      need(`border against ${bg}`, c('border'), c(bg), 3);
      need(`focus ring against ${bg}`, c('accent'), c(bg), 3);
    }
    // Filled buttons write the page's background colour on the accent and on red.
    need('text on the accent', c('bg-primary'), c('accent'), 4.5);
    need('text on red', c('bg-primary'), c('red'), 4.5);
    expect(failures).toEqual([]);
  });
});
