import { fileURLToPath, URL } from 'node:url'
import tailwindcss from '@tailwindcss/vite'
import vue from '@vitejs/plugin-vue'
import { defineConfig } from 'vite'
import { buttonWithoutCustomColour } from './plugins/button-without-custom-colour.ts'
import { mapleMono } from './plugins/maple-mono.ts'
import { messageBoxWithoutInput } from './plugins/message-box-without-input.ts'
import { unusedKitStyles } from './plugins/unused-kit-styles.ts'
import { vueI18nStatic } from './plugins/vue-i18n-static.ts'

export default defineConfig({
  plugins: [
    // Composition API only: drops the options-API code paths from the bundle.
    vue({ features: { optionsAPI: false, prodDevtools: false, prodHydrationMismatchDetails: false } }),
    tailwindcss(),
    mapleMono(),
    vueI18nStatic(),
    messageBoxWithoutInput(),
    buttonWithoutCustomColour(),
  ],
  css: {
    postcss: { plugins: [unusedKitStyles()] },
  },
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  define: {
    // Composition API only, and every text is a ready message function (see i18n/compile.ts),
    // so the catalogue's legacy API and its message compiler stay out of the bundle.
    __VUE_I18N_FULL_INSTALL__: 'false',
    __VUE_I18N_LEGACY_API__: 'false',
    __INTLIFY_PROD_DEVTOOLS__: 'false',
    __INTLIFY_DROP_MESSAGE_COMPILER__: 'true',
  },
  build: {
    // The page is served from inside the program, so small files cost nothing; keep them
    // out of the script as base64.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 400,
  },
})
