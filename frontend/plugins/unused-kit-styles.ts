import type { Plugin } from 'postcss'

// The kit's stylesheets draw every variant of a component; the page draws few: primary and
// plain default buttons, one small light tag (green, or amber while an update waits) and a
// confirmation box with an info icon.
// A selector that names any of the variants below is dropped, and a rule left with no
// selector goes with it. Keep this list in step with the components the page uses.
const unusedVariants: RegExp[] = [
  /\.el-button--(success|warning|danger|info|text|large|small)\b/,
  /\.el-button(--\w+)?\.is-(plain|dashed|text|link|round|circle|has-bg)\b/,
  /\.el-button__(text|link)--expand\b/,
  /\.el-tag--(primary|danger|error|info|dark|plain|large)\b/,
  /\.el-tag\S*\.is-(hit|round|closable)\b/,
  /\.el-tag \.el-icon\b/,
  /\.el-tag__close\b/,
  /\.el-icon-close\b/,
  /\.el-message-box__(input|errormsg)\b/,
  /\.el-message-box--center\b/,
  /\.el-message-box\.is-draggable\b/,
  /\.el-message-box-icon--(primary|success|warning|error)\b/,
]

const kitStyles = /[\\/]element-plus[\\/]theme-chalk[\\/]/

export function unusedKitStyles(): Plugin {
  return {
    postcssPlugin: 'tallyglass-unused-kit-styles',
    Once(root) {
      if (!kitStyles.test(root.source?.input.file ?? '')) return
      root.walkRules((rule) => {
        const kept = rule.selectors.filter((s) => !unusedVariants.some((re) => re.test(s)))
        if (kept.length === 0) rule.remove()
        else if (kept.length < rule.selectors.length) rule.selectors = kept
      })
    },
  }
}
