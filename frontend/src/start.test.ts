import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it } from 'vitest'
import App from './App.vue'
import { i18n } from './i18n'
import { en } from './i18n/messages'
import { useLangStore } from './stores/lang'
import { usePoolStore } from './stores/pool'
import { useUserStore } from './stores/user'
import { headerMenus, notices, setBrowserLanguage } from './test/dom'
import { type FakeBackend, installRuntime, makePoolInfo } from './test/fakeRuntime'
import type { PoolInfo } from './types'

const users = [
  { id: 3, uid: 111, server: 'cn' },
  { id: 7, uid: 777, server: 'intl' },
]

async function startPage(backend: Partial<FakeBackend>) {
  const fake = installRuntime(backend)
  const wrapper = mount(App, { global: { plugins: [getActivePinia()!, i18n] } })
  await flushPromises()
  return { fake, wrapper }
}

describe('language at start', () => {
  it('takes a stored locale as it is and writes nothing', async () => {
    setBrowserLanguage('ko-KR')
    const { fake } = await startPage({ settings: { lang: 'zh-TW' } })
    expect(useLangStore().lang).toBe('zh-TW')
    expect(i18n.global.locale.value).toBe('zh-TW')
    expect(fake.callsOf('SetSetting')).toEqual([])
  })

  it.each([
    ['zh-HK', 'zh-TW'],
    ['zh-MO', 'zh-TW'],
    ['zh-TW', 'zh-TW'],
    ['zh-Hant-TW', 'zh-CN'],
    ['zh-CN', 'zh-CN'],
    ['zh', 'zh-CN'],
    ['ja-JP', 'ja'],
    ['ko-KR', 'kr'],
    ['fr-FR', 'en'],
    ['en-US', 'en'],
  ])('detects %s as %s and stores it', async (tag, locale) => {
    setBrowserLanguage(tag)
    const fake = installRuntime({})
    await useLangStore().init()
    expect(useLangStore().lang).toBe(locale)
    expect(i18n.global.locale.value).toBe(locale)
    expect(fake.callsOf('SetSetting')).toEqual([['lang', locale]])
  })

  it('replaces a stored locale the page does not have', async () => {
    setBrowserLanguage('ko-KR')
    const { fake } = await startPage({ settings: { lang: 'fr' } })
    expect(fake.backend.settings.lang).toBe('kr')
  })

  it('detects after a failed read and says so', async () => {
    setBrowserLanguage('ja-JP')
    await startPage({
      handlers: {
        GetSetting: (key: string) => {
          if (key === 'lang') throw 'error occurred when get setting from db by key lang'
          return ''
        },
      },
    })
    expect(useLangStore().lang).toBe('ja')
    // Before any language is known, in English, with what to do.
    expect(notices()).toEqual([
      {
        kind: 'error',
        title: 'Error',
        lines: ['error occurred when get setting from db by key lang', en.errors.hint.database],
      },
    ])
  })
})

describe('user at start', () => {
  it('first start on an empty store: language stored, no user, no statistics, no notice', async () => {
    setBrowserLanguage('ja-JP')
    const { fake, wrapper } = await startPage({ users: null })
    expect(fake.backend.settings).toEqual({ lang: 'ja' })
    expect(fake.callsOf('GetPoolInfo')).toEqual([])
    expect(usePoolStore().poolInfo).toBeUndefined()
    expect(wrapper.find(`header ${headerMenus}`).exists()).toBe(true) // language and menu only
    expect(wrapper.findAll(`header ${headerMenus}`)).toHaveLength(2)
    expect(notices()).toEqual([])
  })

  it.each([
    ['7', 7],
    ['', 3],
    ['abc', 3],
    ['7abc', 7],
  ])('lastUserId %j makes user %d current without writing it', async (stored, current) => {
    const { fake, wrapper } = await startPage({ settings: { lang: 'en', lastUserId: stored }, users })
    expect(useUserStore().userId).toBe(current)
    expect(fake.backend.settings.lastUserId).toBe(stored)
    expect(fake.callsOf('GetPoolInfo').at(-1)).toEqual([current, 1])
    // users, language and the menu
    expect(wrapper.findAll(`header ${headerMenus}`)).toHaveLength(3)
  })

  // The stored id can outlive its user: the row removed, or the database replaced.
  it.each([
    ['users 3 and 7', users, 3],
    ['no users', null, 0],
  ])('a lastUserId naming nobody, with %s, is treated as absent', async (_, list, current) => {
    const { fake, wrapper } = await startPage({
      settings: { lang: 'en', lastUserId: '9' },
      users: list,
      handlers: {
        GetPoolInfo: (id: number) => {
          if (!list?.some((u) => u.id === id)) throw 'error occurred when get item data by id:0'
          return makePoolInfo()
        },
      },
    })
    expect(useUserStore().userId).toBe(current)
    expect(fake.backend.settings.lastUserId).toBe('9')
    expect(fake.callsOf('GetPoolInfo').every(([id]) => id === current)).toBe(true)
    expect(fake.callsOf('GetPoolInfo').length > 0).toBe(current !== 0)
    expect(wrapper.findAll(`header ${headerMenus}`)).toHaveLength(current ? 3 : 2)
    expect(notices()).toEqual([])
  })

  it('a failed lastUserId read is reported and the first user taken', async () => {
    await startPage({
      settings: { lang: 'en' },
      users,
      handlers: {
        GetSetting: (key: string) => {
          if (key === 'lastUserId') throw 'no db'
          return 'en'
        },
      },
    })
    expect(useUserStore().userId).toBe(3)
    expect(notices().map((n) => n.title)).toEqual(['Error'])
  })

  it('runs the store check, language, user and statistics in that order', async () => {
    const { fake } = await startPage({ settings: { lang: 'en', lastUserId: '7' }, users })
    // The version tag's own check runs beside the sequence and is left out here.
    const order = fake.calls.map((c) => c.method).filter((m) => !m.includes('Version'))
    expect(order.slice(0, 4)).toEqual(['GetStoreState', 'GetSetting', 'GetSetting', 'GetUserList'])
    expect(order.slice(4).every((m) => m === 'GetPoolInfo' || m === 'GetPoolTypes')).toBe(true)
  })
})

describe('refresh rule', () => {
  async function started() {
    const page = await startPage({ settings: { lang: 'en', lastUserId: '7' }, users })
    page.fake.calls.length = 0
    return page
  }

  it('picking the current language writes nothing and reloads nothing', async () => {
    const { fake } = await started()
    await useLangStore().updateLang('en')
    await flushPromises()
    expect(fake.calls).toEqual([])
  })

  it('picking another language stores it, then reloads the statistics', async () => {
    const { fake } = await started()
    await useLangStore().updateLang('kr')
    await flushPromises()
    expect(fake.calls).toEqual([
      { method: 'SetSetting', args: ['lang', 'kr'] },
      { method: 'GetPoolInfo', args: [7, 1] },
      { method: 'GetPoolTypes', args: [7] },
    ])
  })

  it('a failed language write changes nothing', async () => {
    const { fake } = await started()
    fake.backend.handlers.SetSetting = () => {
      throw 'error occurred when set setting to db'
    }
    await useLangStore().updateLang('ja')
    await flushPromises()
    expect(useLangStore().lang).toBe('en')
    expect(i18n.global.locale.value).toBe('en')
    expect(fake.callsOf('GetPoolInfo')).toEqual([])
    expect(notices()[0]?.lines).toEqual(['error occurred when set setting to db', en.errors.hint.database])
  })

  it('picking a user stores it and reloads for that user', async () => {
    const { fake } = await started()
    await useUserStore().updateUserId(3)
    await flushPromises()
    expect(fake.calls).toEqual([
      { method: 'SetSetting', args: ['lastUserId', '3'] },
      { method: 'GetPoolInfo', args: [3, 1] },
      { method: 'GetPoolTypes', args: [3] },
    ])
  })

  it('clicking a pool type reloads for it and highlights it', async () => {
    const { fake, wrapper } = await started()
    const radios = wrapper.findAll('main > div:first-child > div')
    expect(radios.map((r) => r.text())).toEqual([
      'Standard Procurement',
      'Targeted Procurement',
      'Military Upgrade',
      'Beginner Procurement',
      'Custom Procurement - Dolls',
      'Custom Procurement - Weapon',
      'Mystery Box',
    ])
    await radios[2]!.trigger('click')
    await flushPromises()
    expect(fake.callsOf('GetPoolInfo')).toEqual([[7, 4]])
    expect(radios.map((r) => r.attributes('data-selected'))).toEqual([
      'false', 'false', 'true', 'false', 'false', 'false', 'false',
    ])
  })

  it('without a user a pool-type click calls nothing', async () => {
    const { fake, wrapper } = await startPage({ settings: { lang: 'en' }, users: null })
    fake.calls.length = 0
    await wrapper.findAll('main > div:first-child > div')[1]!.trigger('click')
    await flushPromises()
    expect(fake.calls).toEqual([])
    expect(wrapper.find('[data-test="value"]').exists()).toBe(false)
  })

  it('a failed reload keeps the last statistics on screen', async () => {
    const { fake, wrapper } = await started()
    fake.backend.handlers.GetPoolInfo = () => {
      throw 'error occurred when get item data by id:5'
    }
    await wrapper.findAll('main > div:first-child > div')[1]!.trigger('click')
    await flushPromises()
    expect(usePoolStore().poolInfo).toEqual(fake.backend.poolInfo)
    expect(notices()).toEqual([
      {
        kind: 'error',
        title: 'Error',
        lines: [
          'error occurred when get item data by id:5',
          'The game’s data files do not know item 5 yet. Start the game and let it finish updating, then click Synchronize Records.',
        ],
      },
    ])
  })

  it('an answer overtaken by a newer request is dropped', async () => {
    const { fake, wrapper } = await started()
    const pending: ((info: PoolInfo) => void)[] = []
    fake.backend.handlers.GetPoolInfo = () => new Promise((resolve) => pending.push(resolve))
    const radios = wrapper.findAll('main > div:first-child > div')
    await radios[1]!.trigger('click')
    await radios[2]!.trigger('click')
    await flushPromises()
    pending[1]!(makePoolInfo({ totalCount: 4 }))
    await flushPromises()
    pending[0]!(makePoolInfo({ totalCount: 3 }))
    await flushPromises()
    expect(usePoolStore().poolInfo?.totalCount).toBe(4)
  })
})

describe('a history changed by the shared folder', () => {
  it('reloads the user list and the statistics when the program says another machine’s file was merged', async () => {
    const { fake } = await startPage({ settings: { lang: 'en', lastUserId: '7' }, users })
    expect(fake.listening('history.changed')).toBe(1)
    fake.calls.length = 0
    // The file brought a new account; the current one stays.
    fake.backend.users = [...users, { id: 9, uid: 999, server: 'jp' }]
    fake.emit('history.changed', { Source: 'shared', Files: ['/sync/Tallyglass-deck.json'] })
    await flushPromises()
    expect(fake.callsOf('GetUserList')).toEqual([[]])
    expect(fake.callsOf('GetPoolInfo')).toEqual([[7, 1]])
    expect(useUserStore().userList.map((u) => u.id)).toEqual([3, 7, 9])
    expect(useUserStore().userId).toBe(7)
  })
})
