import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { afterEach, describe, expect, it, vi } from 'vitest'
import App from './App.vue'
import { i18n } from './i18n'
import { en } from './i18n/messages'
import { notices, overlayText } from './test/dom'
import { type FakeBackend, installRuntime, syncResult } from './test/fakeRuntime'
import type { SyncResult } from './types'

// A page whose synchronisation calls answer only when the test says so.
async function startPage(backend: Partial<FakeBackend> = {}) {
  const pending: Record<string, { resolve: (r: SyncResult) => void; reject: (e: unknown) => void }> = {}
  const held = (method: string) => () =>
    new Promise<SyncResult>((resolve, reject) => (pending[method] = { resolve, reject }))
  const fake = installRuntime({
    settings: { lang: 'en' },
    ...backend,
    handlers: {
      SyncRecordsCN: held('SyncRecordsCN'),
      SyncRecordsOS: held('SyncRecordsOS'),
      CancelSync: () => null,
      ...backend.handlers,
    },
  })
  const wrapper = mount(App, { global: { plugins: [getActivePinia()!, i18n] } })
  await flushPromises()
  fake.calls.length = 0
  const answer = async (method: string, result: SyncResult) => {
    pending[method]!.resolve(result)
    await flushPromises()
  }
  const refuse = async (method: string, error: string) => {
    pending[method]!.reject(error)
    await flushPromises()
  }
  const start = async () => {
    await wrapper.find('footer button').trigger('click')
    await flushPromises()
  }
  return { fake, wrapper, answer, refuse, start }
}

const panel = () => document.querySelector<HTMLElement>('[data-test=sync-panel]')
const cancelButton = () => panel()?.querySelector<HTMLButtonElement>('button') ?? null
const storedLines = () => [...document.querySelectorAll('[data-test=sync-stored]')].map((p) => p.textContent)

afterEach(() => {
  vi.useRealTimers()
})

describe('synchronisation progress on the overlay', () => {
  it('shows each event as it comes: page and pulls, a retry counting down, the stored pool types', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    const { fake, answer, start } = await startPage()
    await start()
    expect(overlayText()).toBe('Syncing...')

    const seen: (string | null)[] = []
    const emit = async (name: string, data: unknown) => {
      fake.emit(name, data)
      await flushPromises()
      seen.push(overlayText())
    }
    await emit('sync.progress', { Server: 'cn', PoolType: 1, Page: 1, Fetched: 10 })
    await emit('sync.progress', { Server: 'cn', PoolType: 1, Page: 2, Fetched: 14 })
    await emit('sync.progress', { Server: 'cn', PoolType: 3, Page: 11, Fetched: 110 })
    await emit('sync.retry', { Server: 'cn', PoolType: 3, Page: 12, Attempt: 1, Seconds: 3 })
    vi.advanceTimersByTime(1000)
    await flushPromises()
    seen.push(overlayText())
    await emit('sync.stored', { Server: 'cn', PoolType: 1, Count: 14 })
    await emit('sync.progress', { Server: 'cn', PoolType: 3, Page: 12, Fetched: 118 })
    vi.advanceTimersByTime(5000) // the countdown ended with the retry
    await flushPromises()
    seen.push(overlayText())

    expect(seen).toEqual([
      'China · Standard Procurement · page 1 · 10 pulls',
      'China · Standard Procurement · page 2 · 14 pulls',
      'China · Targeted Procurement · page 11 · 110 pulls',
      'China · Targeted Procurement · page 12 · retrying in 3 s',
      'China · Targeted Procurement · page 12 · retrying in 2 s',
      'China · Targeted Procurement · page 12 · retrying in 2 s', // a stored batch leaves the text
      'China · Targeted Procurement · page 12 · 118 pulls',
      'China · Targeted Procurement · page 12 · 118 pulls',
    ])
    expect(storedLines()).toEqual(['Standard Procurement: 14 new records stored'])

    // The overseas side starts its own list.
    await answer('SyncRecordsCN', syncResult('cn', 1, [{ PoolType: 1, Count: 14 }]))
    await emit('sync.progress', { Server: 'us', PoolType: 1, Page: 1, Fetched: 3 })
    expect(seen.at(-1)).toBe('America · Standard Procurement · page 1 · 3 pulls')
    expect(storedLines()).toEqual([])

    await answer('SyncRecordsOS', syncResult('us', 2, null))
    expect(panel()).toBeNull()
    // Events that come after the flow (a stream can lag behind the answer) reach no one.
    expect(fake.listening('sync.progress')).toBe(0)
    expect(fake.listening('sync.retry')).toBe(0)
    expect(fake.listening('sync.stored')).toBe(0)
  })

  it.each([
    ['zh-CN', '国服 · 定向采购 · 第 12 页 · 118 条', '国服 · 定向采购 · 第 12 页 · 4 秒后重试', '取消'],
    ['ja', '中国 · 限定訪問 · 12 ページ目 · 118 件', '中国 · 限定訪問 · 12 ページ目 · 4 秒後に再試行', 'キャンセル'],
    ['kr', '중국 · 지정 발주 · 12페이지 · 118건', '중국 · 지정 발주 · 12페이지 · 4초 후 재시도', '취소'],
  ])('speaks the page language: %s', async (lang, progress, retry, cancel) => {
    const { fake, start, answer } = await startPage({ settings: { lang } })
    await start()
    fake.emit('sync.progress', { Server: 'cn', PoolType: 3, Page: 12, Fetched: 118 })
    await flushPromises()
    expect(overlayText()).toBe(progress)
    fake.emit('sync.retry', { Server: 'cn', PoolType: 3, Page: 12, Attempt: 2, Seconds: 4 })
    await flushPromises()
    expect(overlayText()).toBe(retry)
    expect(cancelButton()?.textContent?.trim()).toBe(cancel)
    await answer('SyncRecordsCN', syncResult('cn', 1, null))
    await answer('SyncRecordsOS', syncResult('us', 2, null))
    expect(panel()).toBeNull()
  })
})

describe('cancelling a synchronisation', () => {
  it('the cancel button asks the program once; a cancelled side ends the flow with its own notice', async () => {
    const { fake, answer, refuse, start, wrapper } = await startPage({
      settings: { lang: 'en', lastUserId: '7' },
      users: [{ id: 7, uid: 777, server: 'cn' }],
    })
    await start()
    expect(panel()).not.toBeNull()
    expect(panel()!.closest('[inert]')).toBeNull() // usable while the page is inert
    expect((wrapper.element as HTMLElement).inert).toBe(true)
    expect(cancelButton()!.textContent!.trim()).toBe('Cancel')

    cancelButton()!.click()
    await flushPromises()
    cancelButton()!.click() // disabled now: nothing more is asked
    await flushPromises()
    expect(fake.callsOf('CancelSync')).toEqual([[]])
    expect(cancelButton()!.disabled).toBe(true)
    expect(cancelButton()!.textContent!.trim()).toBe('Cancelling...')

    await refuse('SyncRecordsCN', 'Synchronisation cancelled')
    expect(fake.calls.map((c) => c.method)).toEqual([
      'SyncRecordsCN',
      'CancelSync',
      'GetUserList',
      'GetPoolInfo',
      'GetPoolTypes',
    ])
    expect(notices()).toEqual([
      {
        kind: 'info',
        title: 'Synchronization Cancelled',
        lines: ['Records stored before the cancel are kept; the next synchronization fetches the rest.'],
      },
    ])
    expect(panel()).toBeNull()

    // The next flow starts afresh, with its own cancel button.
    await start()
    expect(cancelButton()!.disabled).toBe(false)
    await answer('SyncRecordsCN', syncResult('cn', 777, null))
    await answer('SyncRecordsOS', syncResult('us', 2, null))
  })

  it('while the overseas side runs: the mainland result, then the cancelled notice', async () => {
    const { fake, answer, refuse, start } = await startPage()
    await start()
    await answer('SyncRecordsCN', syncResult('cn', 1, null))
    cancelButton()!.click()
    await flushPromises()
    await refuse('SyncRecordsOS', 'Synchronisation cancelled')
    expect(fake.callsOf('SyncRecordsOS')).toHaveLength(1)
    expect(notices().map((n) => [n.kind, n.title])).toEqual([
      ['success', 'China 1 Synchronization Success'],
      ['info', 'Synchronization Cancelled'],
    ])
  })

  it('a cancel too late to stop the mainland side still keeps the overseas side from starting', async () => {
    const { fake, answer, start } = await startPage()
    await start()
    cancelButton()!.click()
    await flushPromises()
    await answer('SyncRecordsCN', syncResult('cn', 1, [{ PoolType: 1, Count: 2 }]))
    expect(fake.callsOf('SyncRecordsOS')).toEqual([])
    expect(notices().map((n) => [n.kind, n.title])).toEqual([
      ['success', 'China 1 Synchronization Success'],
      ['info', 'Synchronization Cancelled'],
    ])
  })

  it('other failures are reported as before and the flow goes on', async () => {
    const { fake, refuse, answer, start } = await startPage()
    await start()
    await refuse('SyncRecordsCN', 'Failed to fetch gacha record list')
    await answer('SyncRecordsOS', syncResult('us', 2, null))
    expect(fake.callsOf('CancelSync')).toEqual([])
    expect(notices().map((n) => [n.kind, n.title, n.lines])).toEqual([
      ['error', 'Synchronization Error(CN)', ['Failed to fetch gacha record list', en.errors.hint.fetch]],
      ['success', 'America 2 Synchronization Success', ['No new records added']],
    ])
  })
})
