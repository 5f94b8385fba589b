import { mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { pullTime, utcOffset } from '@/format'
import { ElTooltip } from '@/kit'
import { i18n } from '@/i18n'
import { usePoolStore } from '@/stores/pool'
import { makePoolInfo } from '@/test/fakeRuntime'
import type { DisplayRecord, PoolInfo } from '@/types'
import PoolMain from './PoolMain.vue'
import PoolRecord from './PoolRecord.vue'

function showPool(poolType: number, info: PoolInfo | undefined) {
  const pool = usePoolStore()
  pool.poolType = poolType
  pool.poolInfo = info
  return mount(PoolMain, { global: { plugins: [getActivePinia()!, i18n] } })
}

function cards(wrapper: ReturnType<typeof showPool>) {
  return wrapper.findAll('[data-test=card]').map((card) => ({
    lines: card.findAll('div').map((line) => line.text()),
    colour: card.attributes('style'),
  }))
}

describe('PoolMain', () => {
  it('shows nothing before the first answer', () => {
    expect(showPool(1, undefined).text()).toBe('')
  })

  it.each([
    [1, 6],
    [3, 8],
    [4, 8],
    [5, 6],
    [6, 6],
    [7, 6],
    [8, 6],
  ])('pool type %d has %d cards', (poolType, count) => {
    expect(cards(showPool(poolType, makePoolInfo()))).toHaveLength(count)
  })

  it('fills the cards in order with their formats', () => {
    const info = makePoolInfo({
      totalCount: 100,
      storedCount: 12,
      rank5Count: 2,
      rank5Rate: 0.016,
      rank4Count: 14,
      rank4Rate: 0.14,
      rank3Count: 84,
      rank3Rate: 0.8611,
      rank5Avg: 61.25,
      rank5UpAvg: 0,
      missingRate: 0.125,
    })
    const shown = cards(showPool(3, info))
    expect(shown.map((c) => c.lines)).toEqual([
      ['Total Counter', '100'],
      ['Pity Counter', '12'],
      ['5-star Data', '2', '1.60%'],
      ['4-star Data', '14', '14.00%'],
      ['3-star Data', '84', '86.11%'],
      ['Avg Pulls per 5-star', '61.3'],
      ['Avg Pulls per Up 5-star', '0'],
      ['NonUp 5-star Rate', '12.5%'],
    ])
    expect(shown.map((c) => c.colour)).toEqual([
      'color: #22d3ee;',
      'color: #a3e635;',
      'color: #facc15;',
      'color: #c084fc;',
      'color: #60a5fa;',
      'color: #ef4444;',
      'color: #ef4444;',
      'color: #ef4444;',
    ])
  })

  it('draws a note under a value small and a note alone large', () => {
    const wrapper = showPool(4, makePoolInfo({ missingRate: 0.5 }))
    const notes = wrapper.findAll('[data-test="note"]')
    expect(notes.map((n) => [n.text(), n.classes('text-2xl')])).toEqual([
      ['2.00%', false],
      ['14.00%', false],
      ['84.00%', false],
      ['50%', true],
    ])
  })

  it('without a five-star list shows cards and heading but no chips', () => {
    const wrapper = showPool(1, makePoolInfo({ recordList: null }))
    expect(cards(wrapper)).toHaveLength(6)
    expect(wrapper.text()).toContain('Pull Records')
    expect(wrapper.findAllComponents(PoolRecord)).toHaveLength(0)
  })

  it('lists one chip per five-star in answer order', () => {
    const wrapper = showPool(
      1,
      makePoolInfo({
        recordList: [
          { Name: 'Suomi', Count: 62, Timestamp: 1733000000, IsMissing: true },
          { Name: 'Tololo', Count: 3, Timestamp: 1732000000, IsMissing: false },
        ],
      }),
    )
    expect(wrapper.findAllComponents(PoolRecord).map((c) => c.text())).toEqual([
      'Suomi「62」歪',
      'Tololo「3」',
    ])
  })
})

describe('the chips\' tooltip', () => {
  const records: DisplayRecord[] = [
    { Name: 'Suomi', Count: 62, Timestamp: 1733000000, IsMissing: true },
    { Name: 'Tololo', Count: 3, Timestamp: 1732000000, IsMissing: false },
  ]
  let wrapper: ReturnType<typeof mount> | undefined
  afterEach(() => {
    wrapper?.unmount()
    wrapper = undefined
    document.body.innerHTML = ''
  })
  function mounted(recordList = records) {
    usePoolStore().poolType = 1
    usePoolStore().poolInfo = makePoolInfo({ recordList })
    wrapper = mount(PoolMain, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
    return wrapper
  }
  // The focusable part of chip i.
  const anchor = (w: ReturnType<typeof mount>, i: number) => w.findAll('[data-chip-anchor]').at(i)!
  // The tooltip's text as shown: the one popper whose content says a chip's name.
  async function shownTip() {
    await new Promise((r) => setTimeout(r, 20))
    await nextTick()
    const names = [...document.body.querySelectorAll<HTMLElement>('[data-test=chip-name]')].filter(
      (el) => {
        const tip = el.closest<HTMLElement>('[role=tooltip]')
        return tip !== null && tip.style.display !== 'none'
      },
    )
    return names.map((el) => [...el.parentElement!.querySelectorAll(':scope > div')].map((line) => line.textContent!.trim()))
  }

  it('is one tooltip whatever the number of chips', () => {
    const many = Array.from({ length: 300 }, (_, i) => ({ ...records[0]!, Count: i + 1 }))
    const chips = mounted(many).findAllComponents(ElTooltip).length
    wrapper!.unmount()
    wrapper = undefined
    expect(mounted(records).findAllComponents(ElTooltip).length).toBe(chips)
  })

  it.each([
    ['the pointer', 'mouseover'],
    ['the focus', 'focusin'],
  ])('follows %s from chip to chip with the name, time and pity of each', async (_, entry) => {
    const w = mounted()
    await anchor(w, 0).trigger(entry)
    const first = await shownTip()
    expect(first).toHaveLength(1)
    // Suomi was a lost 50/50, which the chip's stamp shows and the tooltip says.
    expect(first[0]).toEqual([
      'Suomi',
      `${pullTime(1733000000)} ${utcOffset(1733000000)}`,
      `「62」 ${i18n.global.t('figure.pity')}`,
      'Lost the 50/50: not the featured item (歪).',
    ])
    await anchor(w, 1).trigger(entry)
    const second = await shownTip()
    expect(second).toHaveLength(1)
    expect(second[0]).toEqual([
      'Tololo',
      `${pullTime(1732000000)} ${utcOffset(1732000000)}`,
      `「3」 ${i18n.global.t('figure.pity')}`,
    ])
    expect(anchor(w, 1).attributes('aria-describedby')).toBeTruthy()
  })

  it('says what the chip under it shows now, after the statistics changed', async () => {
    const w = mounted()
    await anchor(w, 0).trigger('mouseover')
    expect((await shownTip())[0]?.[0]).toBe('Suomi')
    await anchor(w, 0).trigger('mouseleave')
    usePoolStore().poolInfo = makePoolInfo({ recordList: [{ ...records[1]!, Name: 'Vector' }] })
    await nextTick()
    // The same element now shows another pull; the tooltip's own listener opens it there.
    await anchor(w, 0).trigger('mouseover')
    await anchor(w, 0).trigger('mouseenter')
    expect((await shownTip())[0]?.[0]).toBe('Vector')
  })

  it('goes away on Escape', async () => {
    const w = mounted()
    await anchor(w, 0).trigger('focusin')
    expect(await shownTip()).toHaveLength(1)
    await anchor(w, 0).trigger('keydown', { key: 'Escape' })
    await new Promise((r) => setTimeout(r, 400))
    expect(await shownTip()).toHaveLength(0)
  })
})

describe('PoolRecord', () => {
  const chip = (count: number, isMissing = false) =>
    mount(PoolRecord, { props: { name: 'X', count, timestamp: 1733000000, isMissing } })

  it.each([
    [49, 'rgb(34, 211, 238)'],
    [50, 'rgb(132, 204, 22)'],
    [59, 'rgb(132, 204, 22)'],
    [60, 'rgb(249, 115, 22)'],
    [64, 'rgb(249, 115, 22)'],
    [65, 'rgb(220, 38, 38)'],
  ])('%d pulls paint the chip %s', (count, colour) => {
    const el = chip(count).element as HTMLElement
    expect(normalise(el.style.backgroundColor)).toBe(colour)
  })

  it('reads name then count in corner brackets', () => {
    expect(chip(62).text()).toBe('X「62」')
  })

  it('carries the 歪 badge only for a non-up five-star', () => {
    expect(chip(62, true).find('[data-test="badge"]').text()).toBe('歪')
    expect(chip(62, false).find('[data-test="badge"]').exists()).toBe(false)
  })
})

/** Colours as rgb(), whichever way the DOM reports them. */
function normalise(colour: string): string {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour)
  if (!hex) return colour
  const [r, g, b] = hex.slice(1).map((h) => parseInt(h, 16))
  return `rgb(${r}, ${g}, ${b})`
}
