import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it, vi } from 'vitest'
import { i18n } from '@/i18n'
import { usePoolStore } from '@/stores/pool'
import { useUserStore } from '@/stores/user'
import { installRuntime, makePoolInfo } from '@/test/fakeRuntime'
import PoolArea from './PoolArea.vue'

function showArea() {
  return mount(PoolArea, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
}

const toggles = (wrapper: ReturnType<typeof showArea>) =>
  wrapper.findAll('nav button').map((b) => [b.text(), b.attributes('aria-pressed')])

describe('PoolArea', () => {
  it('shows nothing before the first statistics', () => {
    installRuntime()
    expect(showArea().text()).toBe('')
  })

  it('opens on the pool view; each toggle shows its view, fetched on first use', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(360)
    const fake = installRuntime({ handlers: { ListPulls: () => null } })
    useUserStore().userId = 7
    usePoolStore().poolInfo = makePoolInfo()
    const wrapper = showArea()
    await flushPromises()
    expect(toggles(wrapper)).toEqual([
      ['Statistics', 'true'],
      ['All Pulls', 'false'],
      ['Pity Charts', 'false'],
      ['Overview', 'false'],
    ])
    expect(wrapper.findAll('[data-test=card]')).toHaveLength(6)
    expect(fake.callsOf('ListPulls')).toEqual([])

    const open = async (view: string, ready: string) => {
      await wrapper.find(`nav button[data-view=${view}]`).trigger('click')
      await vi.waitFor(() => expect(wrapper.find(ready).exists(), view).toBe(true), { timeout: 10_000 })
      await flushPromises()
    }
    await open('records', '[role=table]')
    expect(wrapper.findAll('[data-test=card]')).toHaveLength(0)
    expect(toggles(wrapper).map(([, pressed]) => pressed)).toEqual(['false', 'true', 'false', 'false'])
    await open('charts', '[data-test=pity-chart]')
    await open('overview', 'section[aria-label=Overview]')
    expect(wrapper.text()).toContain('No pulls yet')
    await open('pool', '[data-test=card]')
    expect(fake.callsOf('ListPulls')).toHaveLength(1 + 1 + 7)
  })

  it('names the toggles in the current language', async () => {
    installRuntime()
    usePoolStore().poolInfo = makePoolInfo()
    i18n.global.locale.value = 'kr'
    const wrapper = showArea()
    expect(toggles(wrapper).map(([text]) => text)).toEqual(['통계', '전체 기록', '천장 분포', '개요'])
  })
})
