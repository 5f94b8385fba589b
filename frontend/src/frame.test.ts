// What the page draws around itself, as the runtime says what holds it: the program's own window
// (its three buttons), an app window of the browser (the system's frame has them), or a tab
// (only Close, and after it a word that the program has ended); a page whose token the program
// turned away says so and nothing else; the title follows the language.
import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import App from './App.vue'
import type { PageHolder } from './bridge'
import AppHeader from './components/AppHeader.vue'
import { ended, refused } from './frame'
import { i18n } from './i18n'
import { notices, setBrowserLanguage } from './test/dom'
import { installRuntime } from './test/fakeRuntime'

vi.setConfig({ testTimeout: 30_000 })

function runtimeIn(where: PageHolder | undefined, settings: Record<string, string> = { lang: 'en' }) {
  const fake = installRuntime({ settings })
  if (where) Object.assign(window.tallyglass!, { where })
  return fake
}

const mountPage = async () => {
  const wrapper = mount(App, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const buttonsOf = (wrapper: ReturnType<typeof mount>) =>
  wrapper.findAll('header button[aria-label]').map((b) => b.attributes('aria-label')).filter((l) => ['Minimize', 'Maximize', 'Close'].includes(l!))

beforeEach(() => {
  ended.value = false
  refused.value = false
})

describe('window buttons', () => {
  it.each<[PageHolder | undefined, string[]]>([
    [undefined, ['Minimize', 'Maximize', 'Close']],
    ['window', ['Minimize', 'Maximize', 'Close']],
    ['app', []],
    ['tab', ['Close']],
  ])('in %s: %j', async (where, labels) => {
    const fake = runtimeIn(where)
    const wrapper = mount(AppHeader, { global: { plugins: [getActivePinia()!, i18n] } })
    expect(buttonsOf(wrapper)).toEqual(labels)
    // Where the page cannot maximise, a double click on the bar does not ask either.
    await wrapper.find('header').trigger('dblclick')
    await flushPromises()
    expect(fake.window.isMaximised).toHaveBeenCalledTimes(labels.includes('Maximize') ? 1 : 0)
  })
})

describe('Close', () => {
  it.each([
    ['en', 'Tallyglass has ended. You can close this tab.'],
    ['zh-CN', '塔利镜已退出。可以关闭此标签页。'],
    ['ja', 'Tallyglass は終了しました。このタブは閉じてかまいません。'],
  ])('in a tab, once the program ended, says so in the page language (%s)', async (lang, text) => {
    const fake = runtimeIn('tab', { lang })
    fake.window.quit.mockResolvedValue(true)
    const closed = vi.spyOn(window, 'close').mockImplementation(() => {})
    const wrapper = await mountPage()
    // Close is the last of the bar's buttons, its label in the page's language.
    await wrapper.findAll('header button').at(-1)!.trigger('click')
    await flushPromises()
    expect(fake.window.quit).toHaveBeenCalledTimes(1)
    expect(closed).not.toHaveBeenCalled()
    expect(wrapper.find('[role=alert] p').text()).toBe(text)
    expect(wrapper.find('header').exists()).toBe(false)
  })

  it('the dev host, which does not end, leaves the page as it is', async () => {
    const fake = runtimeIn('tab')
    fake.window.quit.mockResolvedValue(false)
    const wrapper = await mountPage()
    await wrapper.find('header button[aria-label="Close"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('header').exists()).toBe(true)
    expect(wrapper.find('[role=alert]').exists()).toBe(false)
  })

  it('in the program window leaves the end to the program', async () => {
    const fake = runtimeIn('window')
    const wrapper = await mountPage()
    await wrapper.find('header button[aria-label="Close"]').trigger('click')
    await flushPromises()
    expect(fake.window.quit).toHaveBeenCalledTimes(1)
    expect(wrapper.find('header').exists()).toBe(true)
  })
})

describe('a program that has gone', () => {
  it('the page says so in its language, and reports nothing more', async () => {
    runtimeIn('tab', { lang: 'kr' })
    const wrapper = await mountPage()
    window.dispatchEvent(new Event('tallyglass:ended'))
    await flushPromises()
    expect(wrapper.find('[role=alert] p').text()).toBe('Tallyglass가 종료되었습니다. 이 탭을 닫아도 됩니다.')
    const { notifyError } = await import('./notify')
    notifyError('Error', 'Failed to fetch')
    expect(notices()).toEqual([])
  })
})

describe('a page whose token the program does not know', () => {
  it.each([
    ['en-US', 'This address is no longer valid'],
    ['zh-TW', '此網址已失效'],
    ['ko-KR', '이 주소는 더 이상 유효하지 않습니다'],
  ])('shows one message in the browser language (%s) and no notices', async (tag, title) => {
    setBrowserLanguage(tag)
    const fake = installRuntime({
      handlers: Object.fromEntries(
        ['GetStoreState', 'GetSetting', 'GetVersion', 'GetLatestVersion', 'GetUserList'].map((m) => [
          m,
          () => {
            // As the runtime does on a 403: refused from now on, then the call fails.
            Object.assign(window.tallyglass!, { refused: () => true })
            window.dispatchEvent(new Event('tallyglass:refused'))
            throw 'dev host answered status 403'
          },
        ]),
      ),
    })
    Object.assign(window.tallyglass!, { where: 'tab', refused: () => false })
    const wrapper = await mountPage()
    await vi.waitFor(() => expect(wrapper.find('[role=alert] h1').text()).toBe(title))
    expect(wrapper.find('header').exists()).toBe(false)
    await flushPromises()
    expect(notices()).toEqual([])
    expect(fake.calls.length).toBeGreaterThan(0)
  })

  it('a page opened without any token says so before it calls', async () => {
    installRuntime()
    Object.assign(window.tallyglass!, { refused: () => true })
    const wrapper = await mountPage()
    await vi.waitFor(() => expect(wrapper.find('[role=alert] h1').text()).toBe('This address is no longer valid'))
    expect(wrapper.find('[role=alert] p').text()).toBe(
      'It belongs to a Tallyglass that has ended. Start Tallyglass again: it opens its page by itself.',
    )
  })
})

describe('document title', () => {
  it.each([
    ['zh-CN', '塔利镜'],
    ['zh-TW', '塔利鏡'],
    ['en', 'Tallyglass'],
  ])('in %s is %s', async (lang, title) => {
    runtimeIn('app', { lang })
    await mountPage()
    await vi.waitFor(() => expect(document.title).toBe(title))
  })
})
