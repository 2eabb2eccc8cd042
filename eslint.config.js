// Lint rules for the page's JavaScript, its tests and benchmarks: the recommended set,
// with the globals each place runs under. Layout is left to prettier.
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  {
    files: ['ui/**/*.js'],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    // Tests and benchmarks run in Node and hand functions to the browser to evaluate.
    files: ['*.js', 'tests/**/*.js', 'bench/**/*.mjs', 'bench/**/*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    rules: {
      // Leaving a member out by destructuring names it without using it.
      'no-unused-vars': ['error', { ignoreRestSiblings: true, caughtErrors: 'none' }],
    },
  },
];
