import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it } from 'vitest'
import { i18n } from '@/i18n'
import { useLangStore } from '@/stores/lang'
import { useUserStore } from '@/stores/user'
import { menuEntries } from '@/test/dom'
import { installRuntime } from '@/test/fakeRuntime'
import SelectorLanguage from './SelectorLanguage.vue'
import SelectorUser from './SelectorUser.vue'

async function openMenu(component: typeof SelectorUser | typeof SelectorLanguage) {
  const wrapper = mount(component, {
    global: { plugins: [getActivePinia()!, i18n] },
    attachTo: document.body,
  })
  await wrapper.get('[aria-haspopup=menu]').trigger('mouseenter')
  await new Promise((r) => setTimeout(r, 300))
  await flushPromises()
  const items = menuEntries()
  return {
    items: items.map((item) => ({ text: item.textContent?.trim(), red: item.style.color !== '' })),
    click: async (i: number) => {
      items[i]!.click()
      await flushPromises()
    },
  }
}

describe('user selector', () => {
  it('lists server and uid per user, the current one in red, and stores a pick', async () => {
    const fake = installRuntime()
    const user = useUserStore()
    user.userList = [
      { id: 3, uid: 111, server: 'cn' },
      { id: 7, uid: 777, server: 'intl' },
    ]
    user.userId = 7
    const menu = await openMenu(SelectorUser)
    expect(menu.items).toEqual([
      { text: 'China 111', red: false },
      { text: 'Global 777', red: true },
    ])
    await menu.click(0)
    expect(fake.callsOf('SetSetting')).toEqual([['lastUserId', '3']])
    expect(user.userId).toBe(3)
  })
})

// Which accounts have no pull yet is asked as the menu is about to open, by the pointer or from
// the keyboard, and once however the pointer moves about the trigger.
describe.each(['mouseenter', 'focusin'])('user selector on %s', (event) => {
  it('asks each account for its pulls once', async () => {
    const fake = installRuntime()
    const user = useUserStore()
    user.userList = [
      { id: 3, uid: 111, server: 'cn' },
      { id: 7, uid: 777, server: 'intl' },
    ]
    user.userId = 7
    const wrapper = mount(SelectorUser, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
    const trigger = wrapper.get('[aria-haspopup=menu]')
    await trigger.trigger(event)
    await trigger.trigger(event)
    await flushPromises()
    expect(fake.callsOf('GetPoolTypes')).toEqual([[3], [7]])
  })
})

describe('language selector', () => {
  it('names each language in itself, the current one in red', async () => {
    const fake = installRuntime()
    useLangStore().lang = 'ja'
    i18n.global.locale.value = 'ja'
    const menu = await openMenu(SelectorLanguage)
    expect(menu.items).toEqual([
      { text: '简体中文', red: false },
      { text: '繁體中文', red: false },
      { text: 'English', red: false },
      { text: '日本語', red: true },
      { text: '한국어', red: false },
    ])
    // Each name is tagged with its own language, so that a screen reader reads it in that voice.
    expect(menuEntries().map((entry) => entry.lang)).toEqual(['zh-CN', 'zh-TW', 'en', 'ja', 'ko'])
    await menu.click(4)
    expect(fake.callsOf('SetSetting')).toEqual([['lang', 'kr']])
    expect(i18n.global.locale.value).toBe('kr')
  })

  // The document declares the language shown, so a screen reader picks the voice for it; the
  // page calls Korean 'kr', the document must say 'ko'.
  it.each([
    [0, 'zh-CN'],
    [1, 'zh-TW'],
    [2, 'en'],
    [3, 'ja'],
    [4, 'ko'],
  ])('picking entry %i declares <html lang="%s">', async (entry, tag) => {
    installRuntime()
    useLangStore().lang = entry === 2 ? 'ja' : 'en'
    document.documentElement.lang = 'xx'
    const menu = await openMenu(SelectorLanguage)
    await menu.click(entry)
    expect(document.documentElement.lang).toBe(tag)
  })
})
