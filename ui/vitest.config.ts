import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.ts'],
    restoreMocks: true,
    // The sanitiser's walk as browsers make it, installed before any test makes a sanitiser.
    setupFiles: ['tests/helpers/tree-order-node-iterator.ts', 'tests/setup-libraries.ts'],
  },
});
