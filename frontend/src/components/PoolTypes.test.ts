import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it } from 'vitest'
import { i18n } from '@/i18n'
import { usePoolStore } from '@/stores/pool'
import PoolTypes from './PoolTypes.vue'

function column() {
  return mount(PoolTypes, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
}

const radios = () => [...document.querySelectorAll<HTMLElement>('[role=radio]')]

describe('pool-type radio group', () => {
  it('is one named group whose only tab stop is the checked type', async () => {
    usePoolStore().poolType = 4
    column()
    await flushPromises()
    const group = document.querySelector('[role=radiogroup]')!
    expect(group.getAttribute('aria-label')).toBe('Pool types')
    expect(radios().map((r) => [r.dataset.poolType, r.getAttribute('aria-checked'), r.tabIndex])).toEqual([
      ['1', 'false', -1],
      ['3', 'false', -1],
      ['4', 'true', 0],
      ['5', 'false', -1],
      ['6', 'false', -1],
      ['7', 'false', -1],
      ['8', 'false', -1],
    ])
  })

  // Column order 1 3 4 5 6 7 8: the arrows step through it and wrap round at its ends.
  it.each([
    [1, 'ArrowDown', 3],
    [1, 'ArrowRight', 3],
    [3, 'ArrowUp', 1],
    [3, 'ArrowLeft', 1],
    [8, 'ArrowDown', 1],
    [1, 'ArrowUp', 8],
    [5, 'Home', 1],
    [4, 'End', 8],
  ])('from type %i, %s checks and focuses type %i', async (from, key, to) => {
    const pool = usePoolStore()
    pool.poolType = from
    column()
    await flushPromises()
    const start = radios().find((r) => r.dataset.poolType === String(from))!
    start.focus()
    start.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }))
    await flushPromises()
    expect(pool.poolType).toBe(to)
    const focused = document.activeElement as HTMLElement
    expect(focused.dataset.poolType).toBe(String(to))
    expect(focused.getAttribute('aria-checked')).toBe('true')
    expect(radios().filter((r) => r.tabIndex === 0)).toEqual([focused])
  })

  it.each(['Tab', 'Enter', 'a'])('leaves %s to the browser', async (key) => {
    const pool = usePoolStore()
    pool.poolType = 3
    column()
    await flushPromises()
    const start = radios()[1]!
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
    start.dispatchEvent(event)
    await flushPromises()
    expect(pool.poolType).toBe(3)
    expect(event.defaultPrevented).toBe(false)
  })

  it('a click checks a type', async () => {
    const pool = usePoolStore()
    column()
    await flushPromises()
    radios()[4]!.click()
    await flushPromises()
    expect(pool.poolType).toBe(6)
  })
})
