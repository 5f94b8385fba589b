import type { Plugin } from 'vite'

// vue-i18n reaches Vue's getCurrentInstance through `import * as Vue` and a lookup by a computed
// name, which keeps every export of Vue (custom elements, hydration, Suspense, ...) in the
// bundle. Give it a namespace that holds only what it asks for, so the rest can be dropped.
const namespaceImport = "import * as Vue from 'vue';"
const staticImport =
  "import { getCurrentInstance as __vueGetCurrentInstance } from 'vue';\n" +
  'const Vue = { getCurrentInstance: __vueGetCurrentInstance };'

export function vueI18nStatic(): Plugin {
  return {
    name: 'tallyglass-vue-i18n-static',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]vue-i18n[\\/]dist[\\/][^\\/]+\.mjs$/.test(id)) return null
      if (!code.includes(namespaceImport)) {
        this.warn('vue-i18n no longer imports Vue as a namespace; the bundle fix is stale')
        return null
      }
      return { code: code.replace(namespaceImport, staticImport), map: null }
    },
  }
}
