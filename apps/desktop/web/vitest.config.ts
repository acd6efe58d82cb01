import { defineConfig } from 'vitest/config';

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  test: {
    include: ['**/*.test.ts', '**/*.test.tsx'],
    // The browser tier runs on its own (npm run test:browser) against the built dist/.
    exclude: ['node_modules/**', 'dist/**', 'e2e/**'],
    environment: 'node',
    // Some cases walk every length of a streamed answer or every page of a real manual: seconds on
    // a busy two-core machine, which the default 5 s would cut short.
    testTimeout: 30_000,
    benchmark: {
      include: ['bench/**/*.bench.ts'],
    },
  },
});
