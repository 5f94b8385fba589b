import type { Plugin } from 'vite'

// The kit's message box always mounts a hidden text field for its prompt variant, which pulls
// the whole input component (~14 kB) into the bundle. The page only ever asks for a yes or
// no, so the message box gets an empty stand-in; the field is touched in prompt mode only.
const messageBoxDir = /[\\/]element-plus[\\/]es[\\/]components[\\/]message-box[\\/]src[\\/]/
const inputImport = '../../input/index.mjs'
const stubId = '\0tallyglass-message-box-input'

export function messageBoxWithoutInput(): Plugin {
  let stubbed = false
  return {
    name: 'tallyglass-message-box-without-input',
    enforce: 'pre',
    apply: 'build',
    resolveId(source, importer) {
      if (source !== inputImport || !importer || !messageBoxDir.test(importer)) return null
      stubbed = true
      return stubId
    },
    load(id) {
      if (id !== stubId) return null
      return "export const ElInput = { name: 'ElInput', render: () => null }"
    },
    buildEnd() {
      if (!stubbed) this.warn('the message box no longer imports the input this way; the stand-in is stale')
    },
  }
}
