import { createI18n } from 'vue-i18n'
import { type Compiled, compileTree } from './compile'
import { type LocaleId, type TextSchema, type Texts, en } from './messages'

type MessageSchema = Compiled<TextSchema>

export { isLocaleId, localeIds, type LocaleId } from './messages'

// A missing entry falls back to English and then to the key itself. Every locale falls back
// to English alone: a Traditional Chinese page must never show a Simplified Chinese text.
export const i18n = createI18n<[MessageSchema], LocaleId, false>({
  legacy: false,
  locale: 'en',
  fallbackLocale: {
    'zh-CN': ['en'],
    'zh-TW': ['en'],
    ja: ['en'],
    kr: ['en'],
    default: ['en'],
  },
  messages: { en: compileTree(en) } as Record<LocaleId, MessageSchema>,
  missingWarn: false,
  fallbackWarn: false,
})

// Every locale but English is a script of its own, fetched the first time it is chosen.
const sources: Record<Exclude<LocaleId, 'en'>, () => Promise<{ default: Texts }>> = {
  'zh-CN': () => import('./locales/zh-CN'),
  'zh-TW': () => import('./locales/zh-TW'),
  ja: () => import('./locales/ja'),
  kr: () => import('./locales/kr'),
}
const loaded = new Set<LocaleId>(['en'])

/** Makes a locale's texts available; English always is. */
export async function loadLocale(id: LocaleId) {
  if (loaded.has(id)) return
  const { default: texts } = await sources[id as Exclude<LocaleId, 'en'>]()
  i18n.global.setLocaleMessage(id, compileTree(texts) as MessageSchema)
  loaded.add(id)
}

/** Looks a text up in the current locale (see the fallback rule above). */
export function t(key: string, named?: Record<string, unknown>): string {
  return named ? i18n.global.t(key, named) : i18n.global.t(key)
}

/**
 * The language tag of a locale, as `<html lang>` takes it. Korean is 'kr' in the page and in the
 * stored setting, but 'ko' to a screen reader choosing its voice (and to the fonts' language).
 */
export function htmlLang(id: LocaleId): string {
  return id === 'kr' ? 'ko' : id
}

/**
 * Switches every text, and the language the document declares, to a locale, once its texts have
 * loaded. A locale whose script cannot be fetched leaves the page as it was.
 */
export async function setLocale(id: LocaleId) {
  await loadLocale(id)
  i18n.global.locale.value = id
  document.documentElement.lang = htmlLang(id)
  // The title names the window in the task bar (an app window takes the document's).
  document.title = t('window.title')
}
