import { defineStore } from 'pinia'
import { ref } from 'vue'
import { call } from '@/bridge'
import { notifyFailure } from '@/errors'
import { isLocaleId, type LocaleId, setLocale } from '@/i18n'
import { useDatabaseStore } from './database'

/** Maps the web view's preferred language tag to one of the page's locales. */
export function detectLocale(tag: string): LocaleId {
  if (tag === 'zh-HK' || tag === 'zh-MO' || tag === 'zh-TW') return 'zh-TW'
  if (tag.startsWith('zh')) return 'zh-CN'
  if (tag.startsWith('ja')) return 'ja'
  if (tag.startsWith('ko')) return 'kr'
  return 'en'
}

export const useLangStore = defineStore('lang', () => {
  const lang = ref<LocaleId | ''>('')

  // The locale's texts load first, so the page switches in one step and never shows a store
  // language it cannot draw yet.
  async function apply(id: LocaleId) {
    try {
      await setLocale(id)
    } catch (e) {
      notifyFailure(e)
      return
    }
    lang.value = id
  }

  async function updateLang(id: LocaleId) {
    if (id === lang.value) return
    // A database that cannot be used is not written to; the choice holds for this page only.
    if (useDatabaseStore().unusable) {
      await apply(id)
      return
    }
    try {
      await call('SetSetting', 'lang', id)
    } catch (e) {
      notifyFailure(e)
      return
    }
    await apply(id)
  }

  async function init() {
    try {
      const stored = await call('GetSetting', 'lang')
      if (isLocaleId(stored)) {
        await apply(stored)
        return
      }
    } catch (e) {
      notifyFailure(e)
    }
    await updateLang(detectLocale(navigator.language))
  }

  /** The web view's language, shown without storing it (the database may not be usable). */
  async function detect() {
    await apply(detectLocale(navigator.language))
  }

  return { lang, updateLang, init, detect }
})
