import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it, vi } from 'vitest'
import App from './App.vue'
import { i18n, loadLocale, type LocaleId } from './i18n'
import { useLangStore } from './stores/lang'
import { notices, setBrowserLanguage } from './test/dom'
import { installRuntime } from './test/fakeRuntime'
import type { RestoredStore, StoreCondition, StoreStatus } from './types'

const users = [{ id: 3, uid: 111, server: 'cn' }]

function status(condition: StoreCondition, backup = '/data/backups/Tallyglass-20251201-101010.db'): StoreStatus {
  return { condition, fault: 'fails its check: page 7 is never used', backup, backupDir: '/data/backups' }
}

async function text(locale: LocaleId, key: string, named: Record<string, unknown> = {}) {
  await loadLocale(locale)
  return i18n.global.t(key, named, { locale })
}

// A program whose database could not be opened: what it answers until a restore or a retry opens
// it, after which it answers as usual.
async function startOn(initial: StoreStatus, over: { restore?: () => RestoredStore; retry?: () => StoreStatus } = {}) {
  let state = initial
  const fake = installRuntime({
    settings: { lang: 'en', lastUserId: '3' },
    users,
    handlers: {
      GetStoreState: () => state,
      RestoreBackup:
        over.restore ??
        (() => {
          state = { ...state, condition: 'sound', fault: '' }
          return { backup: initial.backup, setAside: '/data/Tallyglass.db.damaged-20251201-111111' }
        }),
      RetryStore: () => (state = over.retry ? over.retry() : state),
    },
  })
  const wrapper = mount(App, { global: { plugins: [getActivePinia()!, i18n] } })
  await flushPromises()
  // The problem page is a chunk of its own, fetched when the database cannot be used.
  if (initial.condition !== 'sound') {
    await vi.waitFor(() => expect(wrapper.find('[data-test="store-problem"]').exists()).toBe(true))
  }
  return { fake, wrapper }
}

const storeCalls = (methods: string[]) =>
  methods.filter((m) => !['GetStoreState', 'RetryStore', 'RestoreBackup', 'GetVersion', 'GetLatestVersion'].includes(m))

describe('a database the program could not open', () => {
  it.each<[StoreCondition, string, boolean]>([
    ['damaged', 'ja-JP', true],
    ['notDatabase', 'zh-TW', true],
    ['unreadable', 'ko-KR', true],
    ['locked', 'zh-CN', false],
  ])('%s: says so in the detected language (%s), touches nothing, restore offered: %s', async (condition, tag, offered) => {
    setBrowserLanguage(tag)
    const { fake, wrapper } = await startOn(status(condition))
    const lang = useLangStore().lang as LocaleId
    expect(lang).not.toBe('en')
    const panel = wrapper.get('[data-test="store-problem"]')
    expect(panel.attributes('data-condition')).toBe(condition)
    expect(panel.get('h2').text()).toBe(await text(lang, 'store.title'))
    expect(wrapper.get('[data-test="store-problem-what"]').text()).toBe(await text(lang, `store.${condition}`))
    expect(wrapper.get('[data-test="store-problem-fault"]').text()).toContain('page 7 is never used')
    expect(wrapper.find('[data-test="store-problem-restore"]').exists()).toBe(offered)
    expect(wrapper.find('[data-test="store-problem-backup"]').exists()).toBe(offered)
    // Nothing that reads or writes the history is offered, and nothing of it was asked for.
    expect(wrapper.find('footer').exists()).toBe(false)
    expect(storeCalls(fake.calls.map((c) => c.method))).toEqual([])
    expect(notices()).toEqual([])
  })

  it('restores the newest backup and goes on to the history without a restart', async () => {
    setBrowserLanguage('ja-JP')
    const { fake, wrapper } = await startOn(status('damaged'))
    await wrapper.get('[data-test="store-problem-restore"]').trigger('click')
    await flushPromises()
    expect(fake.callsOf('RestoreBackup')).toEqual([[]])
    expect(wrapper.find('[data-test="store-problem"]').exists()).toBe(false)
    // The start runs as usual now: the stored language, the user, the statistics.
    expect(fake.callsOf('GetUserList').length).toBeGreaterThan(0)
    expect(fake.callsOf('GetPoolInfo')).toContainEqual([3, 1])
    expect(useLangStore().lang).toBe('en')
    expect(wrapper.find('footer').exists()).toBe(true)
    expect(notices()).toEqual([
      {
        kind: 'success',
        title: await text('ja', 'store.restored.title'),
        lines: [
          await text('ja', 'store.restored.body', {
            backup: '/data/backups/Tallyglass-20251201-101010.db',
            setAside: '/data/Tallyglass.db.damaged-20251201-111111',
          }),
        ],
      },
    ])
  })

  it('without a backup says where none was found and offers only a retry', async () => {
    setBrowserLanguage('zh-CN')
    const { fake, wrapper } = await startOn(status('damaged', ''))
    expect(wrapper.find('[data-test="store-problem-restore"]').exists()).toBe(false)
    expect(wrapper.get('[data-test="store-problem-no-backup"]').text()).toBe(
      await text('zh-CN', 'store.noBackup', { dir: '/data/backups' }),
    )
    await wrapper.get('[data-test="store-problem-retry"]').trigger('click')
    await flushPromises()
    expect(fake.callsOf('RetryStore')).toEqual([[]])
    expect(wrapper.find('[data-test="store-problem"]').exists()).toBe(true)
  })

  it('a failed restore is told in the page language and the panel stays', async () => {
    setBrowserLanguage('zh-TW')
    const { wrapper } = await startOn(status('damaged'), {
      restore: () => {
        throw 'there is no backup to restore: /data/backups holds none'
      },
    })
    await wrapper.get('[data-test="store-problem-restore"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-test="store-problem"]').exists()).toBe(true)
    expect(notices()).toEqual([
      {
        kind: 'error',
        title: await text('zh-TW', 'errors.title'),
        lines: [
          await text('zh-TW', 'errors.text.noBackup', { dir: '/data/backups' }),
          await text('zh-TW', 'errors.hint.noBackup'),
        ],
      },
    ])
  })

  it('a store another program let go of opens on retry', async () => {
    setBrowserLanguage('en-US')
    const { fake, wrapper } = await startOn(status('locked'), { retry: () => status('sound') })
    await wrapper.get('[data-test="store-problem-retry"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-test="store-problem"]').exists()).toBe(false)
    expect(fake.callsOf('GetUserList').length).toBeGreaterThan(0)
  })

  it('a language chosen meanwhile is shown but not stored', async () => {
    setBrowserLanguage('en-US')
    const { fake, wrapper } = await startOn(status('damaged'))
    await useLangStore().updateLang('kr')
    await flushPromises()
    expect(wrapper.get('h2').text()).toBe(await text('kr', 'store.title'))
    expect(fake.callsOf('SetSetting')).toEqual([])
  })
})
