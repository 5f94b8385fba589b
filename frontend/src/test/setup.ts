// Fresh stores, English and no notices before every page test.
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, vi } from 'vitest'
import { i18n } from '@/i18n'
import { ElNotification } from '@/kit'

beforeEach(() => {
  setActivePinia(createPinia())
  i18n.global.locale.value = 'en'
})

afterEach(() => {
  ElNotification.closeAll()
  document.body.innerHTML = ''
  delete window.tallyglass
  vi.restoreAllMocks()
})
