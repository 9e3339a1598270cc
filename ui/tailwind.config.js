// Colours refer to the theme tokens by name. A reduced opacity (`bg-accent/20`) uses the
// token's channel twin, because Chromium 102 has no color-mix().
const token = (name) => ({ opacityValue }) =>
  opacityValue === undefined || opacityValue === '1'
    ? `var(--color-${name})`
    : `rgb(var(--rgb-${name}) / ${opacityValue})`;

const names = [
  'bg-primary', 'bg-secondary', 'bg-tertiary', 'bg-hover', 'border', 'border-light',
  'text-primary', 'text-secondary', 'text-muted', 'accent', 'green', 'amber', 'red',
];

/** @type {import('tailwindcss').Config} */
export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  theme: {
    extend: {
      colors: {
        ...Object.fromEntries(names.map((n) => [n, token(n)])),
        'accent-dim': 'var(--color-accent-dim)',
        // Text on accent-filled controls: white falls to 1.7–3:1 on the dark palette's bright
        // accents, and the page's own background reads on every accent of either palette.
        'on-accent': 'var(--color-bg-primary)',
        'green-dim': 'var(--color-green-dim)',
        'amber-dim': 'var(--color-amber-dim)',
        'red-dim': 'var(--color-red-dim)',
      },
      fontFamily: {
        sans: 'var(--font-sans)',
        mono: 'var(--font-mono)',
      },
    },
  },
  // Plain colour classes then name the token itself (`var(--color-accent)`).
  corePlugins: { backgroundOpacity: false, textOpacity: false, borderOpacity: false },
  plugins: [],
};
