import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it } from 'vitest'
import { i18n, type LocaleId } from '@/i18n'
import { installRuntime } from '@/test/fakeRuntime'
import AppHeader from './AppHeader.vue'

function header() {
  return mount(AppHeader, { global: { plugins: [getActivePinia()!, i18n] } })
}

describe('AppHeader', () => {
  it('marks itself as a drag region', () => {
    expect(header().find('header').classes()).toContain('[--tallyglass-drag:drag]')
  })

  it.each([
    [false, 'maximise'],
    [true, 'unmaximise'],
  ] as const)('double click on the bar when maximised=%s calls %s', async (maximised, op) => {
    const fake = installRuntime()
    fake.window.isMaximised.mockResolvedValue(maximised)
    const wrapper = header()
    await wrapper.find('header').trigger('dblclick')
    await flushPromises()
    expect(fake.window[op]).toHaveBeenCalledTimes(1)
    expect(fake.window[op === 'maximise' ? 'unmaximise' : 'maximise']).not.toHaveBeenCalled()
  })

  it('double click on the free part of the title block toggles too', async () => {
    const fake = installRuntime()
    await header().find('header > div').trigger('dblclick')
    await flushPromises()
    expect(fake.window.maximise).toHaveBeenCalledTimes(1)
  })

  it('double click on the title text or a glyph does not toggle', async () => {
    const fake = installRuntime()
    const wrapper = header()
    await wrapper.find('[data-test="title"]').trigger('dblclick')
    await wrapper.find('button[aria-label="Close"] svg').trigger('dblclick')
    await flushPromises()
    expect(fake.window.isMaximised).not.toHaveBeenCalled()
  })

  it.each([
    ['Minimize', 'minimise'],
    ['Close', 'quit'],
  ] as const)('the %s button calls %s at once', async (label, op) => {
    const fake = installRuntime()
    await header().find(`button[aria-label="${label}"]`).trigger('click')
    expect(fake.window[op]).toHaveBeenCalledTimes(1)
  })

  it('the maximise button toggles', async () => {
    const fake = installRuntime()
    fake.window.isMaximised.mockResolvedValue(true)
    await header().find('button[aria-label="Maximize"]').trigger('click')
    await flushPromises()
    expect(fake.window.unmaximise).toHaveBeenCalledTimes(1)
  })

  // Each glyph-only control is named in the page's language; a name missing from a locale would
  // fall back to English or show as its key.
  it.each<[LocaleId, string[]]>([
    ['en', ['Menu', 'Language', 'Minimize', 'Maximize', 'Close']],
    ['zh-CN', ['菜单', '语言', '最小化', '最大化', '关闭']],
    ['zh-TW', ['選單', '語言', '最小化', '最大化', '關閉']],
    ['ja', ['メニュー', '言語', '最小化', '最大化', '閉じる']],
    ['kr', ['메뉴', '언어', '최소화', '최대화', '닫기']],
  ])('names the header controls in %s', async (locale, names) => {
    i18n.global.locale.value = locale
    const wrapper = header()
    await flushPromises()
    const labels = wrapper.findAll('header [aria-label]').map((el) => el.attributes('aria-label'))
    expect(labels).toEqual(names)
  })

  it('titles the page in the current language', async () => {
    const wrapper = header()
    expect(wrapper.find('[data-test="title"]').text()).toBe('Tallyglass')
    i18n.global.locale.value = 'zh-CN'
    await flushPromises()
    expect(wrapper.find('[data-test="title"]').text()).toBe('塔利镜')
  })
})
