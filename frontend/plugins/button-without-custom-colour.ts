import type { Plugin } from 'vite'

// The kit's button works out the hover, active and disabled shades of a custom `color` with a
// colour library of ~18 kB. Every button on the page takes one of the kit's own types and none
// a custom colour, so the button gets a stand-in that gives no custom style (and says so on
// the console should a custom colour ever be asked for).
const buttonDir = /[\\/]element-plus[\\/]es[\\/]components[\\/]button[\\/]src[\\/]/
const customStyleImport = './button-custom.mjs'
const stubId = '\0tallyglass-button-custom'

export function buttonWithoutCustomColour(): Plugin {
  let stubbed = false
  return {
    name: 'tallyglass-button-without-custom-colour',
    enforce: 'pre',
    apply: 'build',
    resolveId(source, importer) {
      if (source !== customStyleImport || !importer || !buttonDir.test(importer)) return null
      stubbed = true
      return stubId
    },
    load(id) {
      if (id !== stubId) return null
      return [
        "import { computed } from 'vue'",
        'export function useButtonCustomStyle(props) {',
        '  return computed(() => {',
        "    if (props.color) console.warn('this build draws no custom button colours')",
        '    return {}',
        '  })',
        '}',
      ].join('\n')
    },
    buildEnd() {
      if (!stubbed) this.warn('the button no longer imports its custom style this way; the stand-in is stale')
    },
  }
}
