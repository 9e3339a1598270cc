import { beforeEach, describe, expect, it } from 'vitest';
import { applyThemeColor, applyThemeMode, DARK_PALETTE, LIGHT_PALETTE, PALETTE_TOKENS } from './theme';

const prop = (name: string) => document.documentElement.style.getPropertyValue(name);

describe('theme', () => {
  beforeEach(() => {
    document.documentElement.removeAttribute('style');
  });

  it.each([
    ['purple', '#7c8aff', 'rgba(124,138,255,0.15)'],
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

  it('keeps accent and palette independent', () => {
    applyThemeColor('rose');
    applyThemeMode('light');
    expect(prop('--color-accent')).toBe('#fb7185');
    applyThemeColor('green');
    expect(prop('--color-bg-primary')).toBe('#f8f9fb');
  });

  it('keeps the channel twins in step for reduced opacities', () => {
    applyThemeColor('amber');
    applyThemeMode('light');
    expect(prop('--rgb-accent')).toBe('251 191 36');
    expect(prop('--rgb-bg-secondary')).toBe('255 255 255');
  });
});
