// What a player meets after the first hour: a first synchronisation that fails, errors that stay
// until closed, and second lines that say what caused a failure rather than guessing.
import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it, vi } from 'vitest'
import App from './App.vue'
import SelectorUser from './components/SelectorUser.vue'
import { errorLines } from './errors'
import { i18n } from './i18n'
import { en } from './i18n/messages'
import { notifyError, notifySuccess } from './notify'
import { useUserStore } from './stores/user'
import { headerMenus, menuEntries, noticeElements, notices } from './test/dom'
import { type FakeBackend, installRuntime, makePoolInfo } from './test/fakeRuntime'

vi.setConfig({ testTimeout: 30_000 })

async function startPage(backend: Partial<FakeBackend>) {
  const fake = installRuntime({ settings: { lang: 'en' }, ...backend })
  const wrapper = mount(App, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
  await flushPromises()
  return { fake, wrapper }
}

/** A rejection as the program's runtime makes it when the program names the cause. */
const failed = (text: string, cause: string) => new Error(text, { cause })

describe('a first synchronisation that fails', () => {
  it('gives way to the figures once the account has pulls', async () => {
    const { fake, wrapper } = await startPage({
      settings: { lang: 'en', lastUserId: '7' },
      users: [{ id: 7, uid: 777, server: 'cn' }],
      poolTypes: null,
    })
    await vi.waitFor(() => expect(wrapper.find('[data-test=empty-start]').exists()).toBe(true))
    expect(wrapper.find('[role=alert]').exists()).toBe(false)
    fake.backend.poolTypes = [1]
    fake.backend.handlers.SyncRecordsCN = () => ({ Server: 'cn', Uid: 777, DiffList: [{ PoolType: 1, Count: 3 }] })
    fake.backend.handlers.SyncRecordsOS = () => {
      throw 'Failed to extract game user information'
    }
    await wrapper.get('footer button').trigger('click')
    await flushPromises()
    await vi.waitFor(() => expect(wrapper.findAll('[data-test=card]')).toHaveLength(6))
    expect(wrapper.find('[data-test=empty-start]').exists()).toBe(false)
  })

  it('keeps the empty start, says what failed and what to do, and marks the account without pulls', async () => {
    const users = [
      { id: 1, uid: 111, server: 'cn' },
      { id: 2, uid: 222, server: 'intl' },
    ]
    const { fake, wrapper } = await startPage({
      users: null,
      handlers: {
        // The synchronisation made both accounts before the service turned it away.
        SyncRecordsCN: () => {
          fake.backend.users = users
          throw failed('Failed to fetch gacha record list', 'refused')
        },
        SyncRecordsOS: () => {
          throw failed('Failed to fetch gacha record list', 'unreachable')
        },
        GetPoolInfo: () => ({ ...fake.backend.poolInfo, totalCount: 0, recordList: null }),
        GetPoolTypes: () => null,
      },
    })
    await wrapper.get('footer button').trigger('click')
    await flushPromises()
    await vi.waitFor(() => expect(wrapper.find('[data-test=empty-start]').exists()).toBe(true))
    expect(wrapper.findAll('[data-test=card]')).toHaveLength(0)
    expect(wrapper.find('nav').exists()).toBe(false)
    expect(wrapper.get('[data-test=empty-start-account]').text()).toBe('No pulls are stored for China 111 yet.')
    const alert = wrapper.get('[role=alert]')
    expect(alert.findAll('h3').map((h) => h.text())).toEqual(['Synchronization Error(CN)', 'Synchronization Error(OS)'])
    expect(alert.findAll('p').map((p) => p.text())).toEqual([
      en.start.failed,
      en.errors.text.fetch,
      en.errors.cause.refused,
      en.errors.text.fetch,
      en.errors.cause.unreachable,
    ])
    // The header says whose empty history this is, and its menu marks both accounts.
    expect(wrapper.get('[data-test=current-user]').text()).toBe('China 111')
    await wrapper.get(`header ${headerMenus}`).trigger('mouseenter')
    await new Promise((r) => setTimeout(r, 300))
    await flushPromises()
    const items = menuEntries()
      .map((i) => i.textContent?.trim())
      .filter((text) => /\d{3}/.test(text ?? ''))
    expect(items).toEqual(['China 111 no pulls yet', 'Global 222 no pulls yet'])
  })
})

describe('an imported history on a computer without the game', () => {
  it.each([
    ['en', 'Names and ranks come from the imported file: the game’s data files are not on this computer. Synchronize once the game is installed to name them from the game.'],
    ['ja', '名前とレアリティはインポートしたファイルのものです。このコンピューターにはゲームのデータファイルがありません。ゲームをインストールしてから同期すると、ゲームの名前になります。'],
  ])('says in one line, in %s, that the names come from the file', async (lang, line) => {
    const { wrapper } = await startPage({
      settings: { lang, lastUserId: '7' },
      users: [{ id: 7, uid: 777, server: 'cn' }],
      poolInfo: makePoolInfo({ namesFromFile: true }),
    })
    await vi.waitFor(() => expect(wrapper.findAll('[data-test=card]')).toHaveLength(6))
    expect(wrapper.get('[data-test=names-from-file]').text()).toBe(line)
  })

  it('says nothing of the kind when the game named them', async () => {
    const { wrapper } = await startPage({ settings: { lang: 'en', lastUserId: '7' }, users: [{ id: 7, uid: 777, server: 'cn' }] })
    await vi.waitFor(() => expect(wrapper.findAll('[data-test=card]')).toHaveLength(6))
    expect(wrapper.find('[data-test=names-from-file]').exists()).toBe(false)
  })
})

describe('the chips explained', () => {
  it.each([
    ['en', 'The 5-star chips: their colour says how many pulls each took', ['fewer than 50 pulls', '50 to 59 pulls', '60 to 64 pulls', '65 pulls or more', '歪lost the 50/50: not the featured item']],
    ['ja', '★5 のチップ：色はそれぞれにかかった回数を表します', ['50 回未満', '50〜59 回', '60〜64 回', '65 回以上', '歪すり抜け：ピックアップ対象ではない']],
  ])('the "?" beside Pull Records opens a legend of colours and the stamp, in %s', async (lang, title, lines) => {
    const { wrapper } = await startPage({ settings: { lang, lastUserId: '7' }, users: [{ id: 7, uid: 777, server: 'cn' }] })
    await vi.waitFor(() => expect(wrapper.findAll('[data-test=card]')).toHaveLength(6))
    await wrapper.get('[role=img][tabindex="0"]').trigger('focus')
    await vi.waitFor(() => expect(document.querySelector('[data-test=chip-legend]')).not.toBeNull())
    const legend = document.querySelector('[data-test=chip-legend]')!
    const rows = [...legend.children].map((row) => row.textContent?.replace(/\s+/g, '') ?? '')
    expect(rows).toEqual([title, ...lines].map((l) => l.replace(/\s+/g, '')))
  })
})

describe('the smaller things', () => {
  const account = { settings: { lang: 'en', lastUserId: '7' }, users: [{ id: 7, uid: 777, server: 'cn' }] }

  it('the overview lights no pool type, and a pool type picked there opens its statistics', async () => {
    const { wrapper } = await startPage(account)
    await vi.waitFor(() => expect(wrapper.findAll('[data-test=card]')).toHaveLength(6))
    const lit = () => wrapper.findAll('[role=radio]').filter((r) => r.attributes('aria-checked') === 'true')
    expect(lit().map((r) => r.text())).toEqual(['Standard Procurement'])
    await wrapper.get('[data-view=overview]').trigger('click')
    await flushPromises()
    expect(lit()).toHaveLength(0)
    // The group keeps its one tab stop on the current type.
    expect(wrapper.findAll('[role=radio][tabindex="0"]').map((r) => r.text())).toEqual(['Standard Procurement'])
    await wrapper.findAll('[role=radio]')[1]!.trigger('click')
    await flushPromises()
    expect(lit().map((r) => r.text())).toEqual(['Targeted Procurement'])
    expect(wrapper.get('[data-view=pool]').attributes('aria-pressed')).toBe('true')
  })

  it.each([
    ['with pulls but no 5-star', 12, 'No 5-star in this pool type yet: its chips show here once one is pulled.'],
    ['without pulls', 0, 'No pulls of this pool type are stored.'],
  ])('a pool type %s says so where the chips would be', async (_, totalCount, line) => {
    const { wrapper } = await startPage({ ...account, poolInfo: makePoolInfo({ totalCount, recordList: null }) })
    await vi.waitFor(() => expect(wrapper.findAll('[data-test=card]')).toHaveLength(6))
    expect(wrapper.get('[data-test=no-five-star]').text()).toBe(line)
  })

  it('large counts are grouped by thousands', async () => {
    const { wrapper } = await startPage({ ...account, poolInfo: makePoolInfo({ totalCount: 123456 }) })
    await vi.waitFor(() => expect(wrapper.findAll('[data-test=card]')).toHaveLength(6))
    expect(wrapper.findAll('[data-test=card]')[0]!.text()).toContain('123,456')
  })
})

describe('the user menu', () => {
  it('marks only the accounts without pulls, as it opens', async () => {
    installRuntime({ handlers: { GetPoolTypes: (id: number) => (id === 3 ? null : [1, 3]) } })
    const user = useUserStore()
    user.userList = [
      { id: 3, uid: 111, server: 'cn' },
      { id: 7, uid: 777, server: 'intl' },
    ]
    user.userId = 7
    const wrapper = mount(SelectorUser, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
    expect(wrapper.get('[data-test=current-user]').text()).toBe('Global 777')
    expect(wrapper.get('[aria-label]').attributes('aria-label')).toBe('Switch user: Global 777')
    await wrapper.get(headerMenus).trigger('mouseenter')
    await new Promise((r) => setTimeout(r, 300))
    await flushPromises()
    expect([...document.querySelectorAll('[data-test=no-pulls]')].map((e) => e.closest('li')?.textContent?.trim())).toEqual([
      'China 111 no pulls yet',
    ])
  })
})

describe('notices', () => {
  it('an error stays until closed; a success fades', async () => {
    vi.useFakeTimers()
    try {
      notifyError('Error', 'stays')
      notifySuccess('Done', 'fades')
      await vi.advanceTimersByTimeAsync(60_000)
      const shown = noticeElements().filter((n) => n.style.display !== 'none')
      expect(shown.map((n) => n.querySelector('h2')?.textContent)).toEqual(['Error'])
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('the second line of a failure, by its cause', () => {
  const fetch = 'Failed to fetch gacha record list'
  it.each<[string, unknown, string]>([
    ['en', failed(fetch, 'unreachable'), en.errors.cause.unreachable],
    ['en', failed(fetch, 'refused'), en.errors.cause.refused],
    ['en', failed(fetch, 'other'), en.errors.cause.other],
    // Without a cause (an older program, the dev host's own refusal) the hint stays as it was.
    ['en', fetch, en.errors.hint.fetch],
    ['ja', failed(fetch, 'refused'), '記録サービスがゲームのログにあるログインを拒否しました（期限切れです）。ゲーム内で獲得記録を開き直してから、「記録を同期」をクリックしてください。'],
    ['kr', failed(fetch, 'unreachable'), 'Tallyglass가 게임의 기록 서비스에 연결하지 못했습니다(연결 없음, 이름 확인 실패, 시간 초과 또는 프록시). 연결이나 프록시를 확인한 다음 「기록 동기화」를 클릭하세요.'],
    // A cause other than the service's keeps the text's own hint.
    ['en', failed('error occurred when get setting from db', 'other'), en.errors.hint.database],
    ['en', failed('the release signature is malformed', 'unreachable'), en.errors.cause.updateUnreachable],
    ['en', failed('the release signature is malformed', 'other'), en.errors.hint.update],
  ])('in %s: %s', (lang, reason, second) => {
    i18n.global.locale.value = lang as 'en'
    expect(errorLines(reason)[1]).toBe(second)
  })

  it('reaches the notice of a failed side', async () => {
    const { wrapper } = await startPage({
      settings: { lang: 'zh-TW', lastUserId: '7' },
      users: [{ id: 7, uid: 777, server: 'cn' }],
      handlers: {
        SyncRecordsCN: () => {
          throw failed('Failed to fetch gacha record list', 'unreachable')
        },
        SyncRecordsOS: () => ({ Server: 'intl', Uid: 1, DiffList: null }),
      },
    })
    await wrapper.get('footer button').trigger('click')
    await flushPromises()
    expect(notices()[0]).toEqual({
      kind: 'error',
      title: '陸服同步出錯',
      lines: [
        '無法取得抽卡記錄',
        '塔利鏡連不上遊戲的記錄服務（沒有網路連線、網域無法解析、逾時或代理出錯）。請檢查網路連線或代理，然後點擊「同步記錄」。',
      ],
    })
  })
})
