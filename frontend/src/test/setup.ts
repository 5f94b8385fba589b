// Fresh stores, English and no notices before every page test.
import { enableAutoUnmount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeAll, beforeEach, vi } from 'vitest'
import { i18n, loadLocale, localeIds } from '@/i18n'
import { ElNotification } from '@/kit'

// Tests switch the catalogue's locale directly; the page loads each locale's texts as it is chosen.
beforeAll(async () => {
  for (const id of localeIds) await loadLocale(id)
})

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

// Registered last, so it runs first: a test's components go before the body is cleared, since
// one that lives on would still draw into the body (the synchronisation overlay's panel) when a
// later test changes the state it shows.
enableAutoUnmount(afterEach)
