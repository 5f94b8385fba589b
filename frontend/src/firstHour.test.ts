// What a player meets on the first day: the empty start before any pull is stored, a pool type
// the page has no name for, names cut short, and notices that go away when asked.
import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it, vi } from 'vitest'
import App from './App.vue'
import PoolMain from './components/PoolMain.vue'
import { i18n } from './i18n'
import { notifyError, notifySuccess } from './notify'
import { noticeElements, notices } from './test/dom'
import { usePoolStore } from './stores/pool'
import { type FakeBackend, installRuntime, makePoolInfo } from './test/fakeRuntime'

vi.setConfig({ testTimeout: 30_000 })

async function startPage(backend: Partial<FakeBackend>) {
  const fake = installRuntime({ settings: { lang: 'en' }, ...backend })
  const wrapper = mount(App, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
  await flushPromises()
  return { fake, wrapper }
}

const emptyStart = (wrapper: Awaited<ReturnType<typeof startPage>>['wrapper']) =>
  wrapper.find('[data-test=empty-start]')

describe('the empty start', () => {
  it.each<[string, string, string[]]>([
    [
      'en',
      'Welcome to Tallyglass',
      [
        'Tallyglass keeps the pull history of your GFL2 (EXILIUM) account on this computer and shows what it adds up to: pulls, pity and 5-stars for every pool type.',
        'To get your first pulls: start the game, open the pull history in the game, then click Synchronize Records below.',
        'Or import a history that Tallyglass exported before:',
      ],
    ],
    [
      'kr',
      'Tallyglass에 오신 것을 환영합니다',
      [
        'Tallyglass는 소녀전선2: 망명 계정의 뽑기 기록을 이 컴퓨터에 저장하고, 발주 종류마다 뽑기 수, 천장, 5성을 집계합니다.',
        '첫 기록을 가져오려면: 게임을 실행해 게임 안에서 뽑기 기록을 연 다음, 아래의 「기록 동기화」를 클릭하세요.',
        '또는 예전에 Tallyglass에서 내보낸 기록을 가져오세요:',
      ],
    ],
  ])('before any pull is stored says what to do, in %s, and offers Import', async (lang, title, lines) => {
    const { wrapper } = await startPage({ settings: { lang }, users: null })
    await vi.waitFor(() => expect(emptyStart(wrapper).exists()).toBe(true))
    expect(emptyStart(wrapper).find('h2').text()).toBe(title)
    expect(emptyStart(wrapper).findAll('p').map((p) => p.text())).toEqual(lines)
    const button = emptyStart(wrapper).find('[data-test=empty-start-import]')
    expect(button.text()).toBe(i18n.global.t('transfer.import.button'))
    // In a browser the button asks with the file picker, as the footer's Import does.
    const input = emptyStart(wrapper).find<HTMLInputElement>('[data-test=empty-start-file]')
    const picked = vi.spyOn(input.element, 'click')
    await button.trigger('click')
    expect(picked).toHaveBeenCalledOnce()
    expect(input.attributes('accept')).toContain('.csv')
  })

  it('is gone once there is a user', async () => {
    const { wrapper } = await startPage({ users: [{ id: 7, uid: 777, server: 'cn' }] })
    await new Promise((r) => setTimeout(r, 50))
    expect(emptyStart(wrapper).exists()).toBe(false)
    expect(wrapper.findAll('[data-test=card]')).toHaveLength(6)
  })
})

describe('a pool type the page has no name for', () => {
  it('gets an entry of its own in the column, named in the page language', async () => {
    const { fake, wrapper } = await startPage({
      settings: { lang: 'ja', lastUserId: '7' },
      users: [{ id: 7, uid: 777, server: 'jp' }],
      poolTypes: [1, 3, 9],
    })
    const radios = wrapper.findAll('[role=radio]')
    expect(radios.map((r) => r.text())).toEqual([
      '常駐訪問',
      '限定訪問',
      '軍備拡張',
      'スタートダッシュ訪問',
      '選択訪問・人形',
      '選択訪問・装備',
      'ミステリーボックス',
      '訪問の種類 9',
    ])
    await radios[7]!.trigger('click')
    await flushPromises()
    expect(fake.callsOf('GetPoolInfo').at(-1)).toEqual([7, 9])
  })
})

describe('a five-star chip', () => {
  it('shows its whole name and its time on hover and on focus', async () => {
    const name = 'Rikaela of the Very Long Overseas Name'
    const pool = usePoolStore()
    pool.poolType = 1
    pool.poolInfo = makePoolInfo({ recordList: [{ Name: name, Count: 62, Timestamp: 1733000000, IsMissing: false }] })
    const wrapper = mount(PoolMain, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
    const tip = () => document.querySelector('[data-test=chip-name]')?.textContent
    // What a browser sends as the pointer or the focus comes to the chip: the bubbling event first.
    for (const events of [['mouseover', 'mouseenter'], ['focusin', 'focus']] as const) {
      for (const event of events) await wrapper.find('[data-chip-anchor]').trigger(event)
      await vi.waitFor(() => expect(tip()).toBe(name))
      await wrapper.find('[data-chip-anchor]').trigger(events[1] === 'focus' ? 'blur' : 'mouseleave')
    }
    wrapper.unmount()
  })
})

describe('notices', () => {
  it('a click on one, or Escape, closes them', async () => {
    notifySuccess('Done', ['one line', 'another'])
    await flushPromises()
    expect(notices()).toHaveLength(1)
    noticeElements()[0]!.click()
    await vi.waitFor(() => expect(noticeElements()).toEqual([]))

    notifySuccess('One', 'a')
    notifyError('Two', 'b')
    await flushPromises()
    expect(notices()).toHaveLength(2)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await vi.waitFor(() => expect(noticeElements()).toEqual([]))
  })
})
