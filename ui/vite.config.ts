import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The host serves the built files from its own scheme, so every reference in the
// output stays relative; the engine inside the host is Chromium 102.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    target: 'chrome102',
    cssTarget: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
  },
  test: {
    environment: 'jsdom',
    // Some dialog tests step through many real frames and timers; on a loaded or two-core machine
    // they take several seconds without anything being wrong.
    testTimeout: 30000,
    setupFiles: ['src/test/jsdomLayout.ts'],
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'scripts/**/*.test.mjs'],
  },
});
