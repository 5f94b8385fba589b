import { describe, expect, it } from 'vitest'
import { parseText } from './compile'
import { localeIds, texts } from './messages'

type Tree = { [key: string]: string | Tree }

function leaves(tree: Tree, prefix = ''): [string, string][] {
  return Object.entries(tree).flatMap(([key, value]) =>
    typeof value === 'string' ? [[prefix + key, value]] : leaves(value, `${prefix}${key}.`),
  )
}

const placeholders = (text: string) =>
  parseText(text)
    .flatMap((part) => (typeof part === 'string' ? [] : [part.name]))
    .sort()

// The views beside the pool view, and export and import: every locale has all of its own.
describe.each(['history', 'transfer'] as const)('texts of %s', (group) => {
  const english = new Map(leaves(texts.en[group] as Tree))

  it.each(localeIds.filter((id) => id !== 'en'))('%s has each of its own, with the same placeholders', (id) => {
    const own = new Map(leaves((texts[id][group] ?? {}) as Tree))
    expect([...own.keys()].sort()).toEqual([...english.keys()].sort())
    for (const [key, text] of own) {
      expect(text, key).not.toBe('')
      expect(placeholders(text), key).toEqual(placeholders(english.get(key)!))
    }
  })
})
