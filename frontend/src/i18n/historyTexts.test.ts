// Every locale holds every text, with the same placeholders as English, and the Japanese and
// Korean ones hold no English but proper names.
import { describe, expect, it } from 'vitest'
import { parseText } from './compile'
import { en, localeIds } from './messages'
import type { LocaleId } from './messages'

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

async function localeTexts(id: Exclude<LocaleId, 'en'>): Promise<Tree> {
  return (await import(`./locales/${id}.ts`)).default as Tree
}

const english = new Map(leaves(en as unknown as Tree))
const others = localeIds.filter((id): id is Exclude<LocaleId, 'en'> => id !== 'en')

describe.each(others)('%s', (id) => {
  it('has every key of English and no other, each with its placeholders', async () => {
    const own = new Map(leaves(await localeTexts(id)))
    expect([...own.keys()].sort()).toEqual([...english.keys()].sort())
    for (const [key, text] of own) {
      expect(text, key).not.toBe('')
      expect(placeholders(text), key).toEqual(placeholders(english.get(key)!))
    }
  })
})

// Words in Latin letters that a Japanese or Korean text may keep: names of programs, files,
// formats and settings, which are the same in every language.
const properNames = new Set([
  'Tallyglass',
  'Tallyglass.log',
  'Tallyglass.db',
  'JSON',
  'CSV',
  'XLSX',
  'json',
  'csv',
  'USERPROFILE',
  'Wine',
  'Steam',
  'Proton',
  'Windows',
  // Unix times and item ids, and the sync tools a shared folder is kept in step with.
  'Unix',
  'ID',
  'Syncthing',
  'Nextcloud',
  'Dropbox',
])

describe.each(['ja', 'kr'] as const)('%s', (id) => {
  it('holds no English but proper names', async () => {
    for (const [key, text] of leaves(await localeTexts(id))) {
      const words = parseText(text)
        .flatMap((part) => (typeof part === 'string' ? [part] : []))
        .join(' ')
        .match(/[A-Za-z][A-Za-z.]*[A-Za-z]/g)
      for (const word of words ?? []) expect(properNames, `${key}: ${text}`).toContain(word)
    }
  })
})
