// The page's linter: the JavaScript, TypeScript and Vue 3 recommended rules, run by `npm test`.
// The template layout rules fix themselves (`eslint --fix`) without changing what a template
// renders, but for one case: literal text moved onto a line of its own gets a space at each end
// once compiled (an interpolation does not), so start and end such text with the interpolation.
// Not type-aware: the type-checked rules take the run from about 2 s to about 8 s.
import js from '@eslint/js'
import { defineConfig } from 'eslint/config'
import pluginVue from 'eslint-plugin-vue'
import globals from 'globals'
import tseslint from 'typescript-eslint'

export default defineConfig(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  pluginVue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    files: ['src/**/*.{ts,vue}'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['*.{js,ts}', 'plugins/**/*.ts'],
    languageOptions: { globals: globals.node },
  },
)
