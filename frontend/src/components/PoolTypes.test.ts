import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { afterEach, describe, expect, it } from 'vitest'
import { i18n } from '@/i18n'
import { usePoolStore } from '@/stores/pool'
import PoolTypes from './PoolTypes.vue'

// Attached to the document for focus, so each test's column is taken away after it: a column left
// from an earlier test would answer the same keys on the same store.
const mounted: VueWrapper[] = []
afterEach(() => {
  for (const w of mounted.splice(0)) w.unmount()
  document.body.replaceChildren()
})

// Vue drops an event stamped no later than the millisecond its listener was attached in (an event
// that began before the listener existed). A person's key comes later than the column's mount; a
// test's can come in the same millisecond, so each waits for the clock to move on first.
async function afterMount() {
  await flushPromises()
  const mountedAt = Date.now()
  while (Date.now() <= mountedAt) await new Promise((r) => setTimeout(r, 1))
}

function column() {
  const wrapper = mount(PoolTypes, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
  mounted.push(wrapper)
  return wrapper
}

const radios = () => [...document.querySelectorAll<HTMLElement>('[role=radio]')]

describe('pool-type radio group', () => {
  it('is one named group whose only tab stop is the checked type', async () => {
    usePoolStore().poolType = 4
    column()
    await afterMount()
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
    await afterMount()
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
    await afterMount()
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
    await afterMount()
    radios()[4]!.click()
    await flushPromises()
    expect(pool.poolType).toBe(6)
  })
})
