import { defineConfig } from 'vite';

// Module scripts are fetched in CORS mode anyway; the style sheet needs no CORS request of its own.
const plainStyleSheetLink = {
  name: 'plain-style-sheet-link',
  transformIndexHtml: {
    order: 'post',
    handler: (html) => html.replace(/<link rel="stylesheet" crossorigin /g, '<link rel="stylesheet" '),
  },
};

export default defineConfig({
  // The built page is served from the program's own scheme, at whatever path: every reference stays relative.
  base: './',
  plugins: [plainStyleSheetLink],
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Keep the pictures as files under assets/ rather than inlining them into the script.
    assetsInlineLimit: 0,
    // One script, no dynamic imports: the preload helper would only add dead code.
    modulePreload: { polyfill: false },
    // The web view of the desktop program is current; nothing older needs serving.
    target: 'es2022',
  },
  test: {
    environment: 'node',
    include: ['test/**/*.test.{js,jsx}'],
    // The machines that run the whole suite are small and busy; a slow start must not fail a test.
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
