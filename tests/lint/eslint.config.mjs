// ESLint's flat config for our JavaScript: the page scripts embedded from
// static/ (plain browser scripts that share KestranCommon from common.js)
// and the Node scripts of the tests under tests/kestrand/ and
// tests/scripts/ and of the benchmarks under bench/. Run from the project root through scripts/lint.sh, which
// passes this file with --config, so the paths below are relative to the
// root.
import js from '@eslint/js';
import globals from 'globals';

// What both kinds of script keep to: one quote style, strict comparison
// (a comparison with null also matches undefined, on purpose).
const sharedRules = {
  quotes: ['error', 'single', { avoidEscape: true }],
  eqeqeq: ['error', 'always', { null: 'ignore' }],
  'no-var': 'off',
  strict: ['error', 'function'],
};

export default [
  { ignores: ['**/node_modules/**', 'build/**'] },
  js.configs.recommended,
  {
    files: ['static/**/*.js'],
    languageOptions: {
      ecmaVersion: 2020,
      sourceType: 'script',
      globals: {
        ...globals.browser,
        KestranCommon: 'readonly',
        KestranLiveLayout: 'readonly',
        uPlot: 'readonly',
      },
    },
    rules: sharedRules,
  },
  {
    files: ['tests/kestrand/**/*.js', 'tests/scripts/**/*.js', 'bench/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'commonjs',
      globals: { ...globals.node },
    },
    rules: { ...sharedRules, strict: ['error', 'global'] },
  },
  {
    // The Lighthouse driver is an ES module: Lighthouse 12 is one.
    files: ['tests/kestrand/lighthouse/**/*.mjs'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.node },
    },
    rules: sharedRules,
  },
  {
    // Functions that run inside the page under test (page.evaluate and
    // waitForFunction) see the browser's globals.
    files: ['tests/kestrand/live-wall-browser/**/*.js', 'bench/wall/*.js'],
    languageOptions: { globals: { ...globals.browser } },
  },
];
