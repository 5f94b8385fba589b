import { createI18n } from 'vue-i18n'
import { type Compiled, compileTree } from './compile'
import { type LocaleId, type TextSchema, texts } from './messages'

type MessageSchema = Compiled<TextSchema>

const messages = Object.fromEntries(
  Object.entries(texts).map(([id, tree]) => [id, compileTree(tree)]),
) as Record<LocaleId, MessageSchema>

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
  messages,
  missingWarn: false,
  fallbackWarn: false,
})

/** Looks a text up in the current locale (see the fallback rule above). */
export function t(key: string, named?: Record<string, unknown>): string {
  return named ? i18n.global.t(key, named) : i18n.global.t(key)
}

/**
 * The language tag of a locale, as `<html lang>` takes it. Korean is 'kr' in the page and in the
 * stored setting, but 'ko' to a screen reader choosing its voice.
 */
export function htmlLang(id: LocaleId): string {
  return id === 'kr' ? 'ko' : id
}

/** Switches every text, and the language the document declares, to a locale. */
export function setLocale(id: LocaleId) {
  i18n.global.locale.value = id
  document.documentElement.lang = htmlLang(id)
}
