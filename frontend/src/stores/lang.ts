import { defineStore } from 'pinia'
import { ref } from 'vue'
import { GetSetting, SetSetting, errorText } from '@/bridge'
import { isLocaleId, type LocaleId, setLocale } from '@/i18n'
import { notifyError } from '@/notify'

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

  function apply(id: LocaleId) {
    lang.value = id
    setLocale(id)
  }

  async function updateLang(id: LocaleId) {
    if (id === lang.value) return
    try {
      await SetSetting('lang', id)
    } catch (e) {
      notifyError('Error', errorText(e))
      return
    }
    apply(id)
  }

  async function init() {
    try {
      const stored = await GetSetting('lang')
      if (isLocaleId(stored)) {
        apply(stored)
        return
      }
    } catch (e) {
      notifyError('Error', errorText(e))
    }
    await updateLang(detectLocale(navigator.language))
  }

  return { lang, updateLang, init }
})
