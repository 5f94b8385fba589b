import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it, vi } from 'vitest'
import { type Component, nextTick } from 'vue'
import { i18n, setLocale, t } from '@/i18n'
import { en } from '@/i18n/messages'
import { usePoolStore } from '@/stores/pool'
import { useUserStore } from '@/stores/user'
import { installRuntime, makePoolInfo } from '@/test/fakeRuntime'
import { notices } from '@/test/dom'
import type { Pull } from '@/types'
import OverviewView from './OverviewView.vue'
import PityCharts from './PityCharts.vue'
import RecordsView from './RecordsView.vue'
import { callFailure } from '@/bridge'

let nextId = 1
function pull(Rank: Pull['Rank'], Name: string, over: Partial<Pull> = {}): Pull {
  return { Id: nextId++, Timestamp: 1_733_000_000, ItemId: 1, Name, Rank, Pity: 1, IsUp: null, Manual: false, ...over }
}

/** A backend whose ListPulls answers from `histories` by pool type (null for none). */
function withHistories(histories: Record<number, Pull[]>, userId = 7, poolType = 3) {
  const fake = installRuntime({
    handlers: { ListPulls: (_user: number, type: number) => histories[type] ?? null },
  })
  useUserStore().userId = userId
  const pool = usePoolStore()
  pool.poolType = poolType
  pool.poolInfo = makePoolInfo()
  return fake
}

async function show(view: Component) {
  const wrapper = mount(view, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
  await flushPromises()
  await nextTick()
  return wrapper
}

// happy-dom lays nothing out; the list's scroll box is given the height of ten rows.
function giveListHeight() {
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(360)
}

const targeted = [
  pull(3, 'Bottle'),
  pull(5, 'Qiongjiu', { Pity: 62, IsUp: true }),
  pull(4, 'Nemesis', { Pity: 3 }),
  pull(3, 'Crate'),
  pull(0, 'Mystery'),
  pull(4, 'Colphne', { Pity: 10 }),
  pull(5, 'Suomi', { Pity: 77, IsUp: false }),
]

describe('RecordsView', () => {
  const rowTexts = (wrapper: Awaited<ReturnType<typeof show>>) =>
    wrapper.findAll('[role=rowgroup] [role=row]').map((row) => row.findAll('[role=cell]').slice(1, 5).map((c) => c.text()))

  it('lists the five- and four-stars of the selected pool type at first, newest first', async () => {
    giveListHeight()
    const fake = withHistories({ 3: targeted })
    const wrapper = await show(RecordsView)
    expect(fake.callsOf('ListPulls')).toEqual([[7, 3]])
    expect(rowTexts(wrapper)).toEqual([
      ['Qiongjiu', '5★', '62', 'Up'],
      ['Nemesis', '4★', '3', ''],
      ['Colphne', '4★', '10', ''],
      ['Suomi', '5★', '77', 'Lost'],
    ])
    expect(wrapper.find('[data-test=count]').text()).toBe('4 of 7 pulls')
    expect(wrapper.findAll('button[aria-pressed]').map((b) => [b.text(), b.attributes('aria-pressed')])).toEqual([
      ['5★', 'true'],
      ['4★', 'true'],
      ['3★', 'false'],
    ])
  })

  it('filters by rank and name as the player picks', async () => {
    giveListHeight()
    withHistories({ 3: targeted })
    const wrapper = await show(RecordsView)
    const names = () => rowTexts(wrapper).map((r) => r[0])

    await wrapper.find('button[data-rank="3"]').trigger('click')
    expect(names()).toEqual(['Bottle', 'Qiongjiu', 'Nemesis', 'Crate', 'Mystery', 'Colphne', 'Suomi'])
    expect(rowTexts(wrapper)[4]).toEqual(['Mystery', '?', '', ''])

    await wrapper.find('button[data-rank="5"]').trigger('click')
    expect(names()).toEqual(['Bottle', 'Nemesis', 'Crate', 'Mystery', 'Colphne'])
    expect(wrapper.find('button[data-rank="5"]').attributes('aria-pressed')).toBe('false')

    await wrapper.find('[data-test=search]').setValue('co')
    expect(names()).toEqual(['Colphne'])
    expect(wrapper.find('[data-test=count]').text()).toBe('1 of 7 pulls')

    await wrapper.find('[data-test=search]').setValue('zzz')
    expect(names()).toEqual([])
    expect(wrapper.text()).toContain('No pull matches the filters')
  })

  it('paints the rank in its colour and a five-star pity like its chip', async () => {
    giveListHeight()
    withHistories({ 3: targeted })
    const wrapper = await show(RecordsView)
    const first = wrapper.findAll('[role=rowgroup] [role=row]')[0]!
    const cells = first.findAll('[role=cell]')
    expect(rgb((cells[2]!.element as HTMLElement).style.color)).toBe('rgb(250, 204, 21)')
    // 62 pulls: the orange of a chip of 60 to 64
    expect(rgb((cells[3]!.find('span').element as HTMLElement).style.backgroundColor)).toBe('rgb(249, 115, 22)')
  })

  it('draws only the rows in sight of a long history', async () => {
    giveListHeight()
    const many = Array.from({ length: 20_000 }, (_, i) => pull(i % 2 ? 5 : 4, `Doll ${i}`, { Pity: 1 + (i % 80) }))
    withHistories({ 3: many })
    const wrapper = await show(RecordsView)
    const rows = wrapper.findAll('[role=rowgroup] [role=row]')
    expect(rows.length).toBeGreaterThanOrEqual(10)
    expect(rows.length).toBeLessThan(40)
    expect(wrapper.find('[role=table]').attributes('aria-rowcount')).toBe('20001')
  })

  it('shades every other pull, and a row keeps its shade while the list scrolls', async () => {
    giveListHeight()
    const many = Array.from({ length: 2_000 }, (_, i) => pull(i % 2 ? 5 : 4, `Doll ${i}`, { Pity: 1 + (i % 80) }))
    withHistories({ 3: many })
    const wrapper = await show(RecordsView)
    const scroller = wrapper.find<HTMLElement>('[data-test=scroller]').element
    const shades = new Map<Element, boolean>()
    // Steps of one row, of several and of a page and a half, down and back up.
    for (const top of [0, 36, 108, 144, 700, 1_450, 1_430, 36 * 999, 36 * 1_000, 0]) {
      scroller.scrollTop = top
      scroller.dispatchEvent(new Event('scroll'))
      await nextTick()
      const rows = scroller.querySelectorAll('[role=row]')
      expect(rows.length).toBeGreaterThan(0)
      for (const row of rows) {
        // The second pull of the list (its third row, the header being the first) is shaded.
        const odd = Number(row.getAttribute('aria-rowindex')) % 2 === 1
        expect(row.classList.contains('records-odd'), `row ${row.getAttribute('aria-rowindex')} at ${top}`).toBe(odd)
        if (shades.has(row)) expect(shades.get(row)).toBe(odd)
        shades.set(row, odd)
      }
    }
    // The rows were used again for other pulls, not made anew at every step.
    expect(shades.size).toBeLessThan(60)
  })

  it('writes the rows in the new language when the language changes', async () => {
    giveListHeight()
    withHistories({ 3: targeted })
    const wrapper = await show(RecordsView)
    const results = () => rowTexts(wrapper).map((cells) => cells[3])
    expect(results()).toEqual(['Up', '', '', 'Lost'])
    try {
      await setLocale('zh-CN')
      await nextTick()
      const [up, lost] = [t('history.records.up'), t('history.records.lost')]
      expect([up, lost]).not.toEqual(['Up', 'Lost'])
      expect(results()).toEqual([up, '', '', lost])
    } finally {
      await setLocale('en')
    }
    await nextTick()
    expect(results()).toEqual(['Up', '', '', 'Lost'])
  })

  it('reloads when the statistics are reloaded, for the pool type now selected', async () => {
    giveListHeight()
    const fake = withHistories({ 3: targeted, 4: [pull(5, 'Peritya', { Pity: 40, IsUp: true })] })
    const wrapper = await show(RecordsView)
    const pool = usePoolStore()
    pool.poolType = 4
    // Nothing until the statistics of the new pool type are in.
    await flushPromises()
    expect(fake.callsOf('ListPulls')).toEqual([[7, 3]])
    pool.poolInfo = makePoolInfo()
    await flushPromises()
    expect(fake.callsOf('ListPulls')).toEqual([
      [7, 3],
      [7, 4],
    ])
    expect(rowTexts(wrapper)).toEqual([['Peritya', '5★', '40', 'Up']])
  })

  it('shows an empty history as no rows, and a failed call as an error notice', async () => {
    giveListHeight()
    const fake = withHistories({})
    const wrapper = await show(RecordsView)
    expect(wrapper.find('[data-test=count]').text()).toBe('0 of 0 pulls')
    expect(wrapper.text()).toContain('No pull matches the filters')

    fake.backend.handlers.ListPulls = () => {
      throw callFailure('error occurred when get lang map', 'langMap')
    }
    usePoolStore().poolInfo = makePoolInfo()
    await flushPromises()
    expect(notices()).toEqual([
      { kind: 'error', title: 'Error', lines: ['error occurred when get lang map', en.errors.hint.accountTables] },
    ])
  })

  it('keeps a slow answer for an earlier pool type from replacing a newer one', async () => {
    giveListHeight()
    const answers: Record<number, (list: Pull[]) => void> = {}
    installRuntime({
      handlers: {
        ListPulls: (_user: number, type: number) => new Promise<Pull[]>((resolve) => (answers[type] = resolve)),
      },
    })
    useUserStore().userId = 7
    const pool = usePoolStore()
    pool.poolType = 3
    pool.poolInfo = makePoolInfo()
    const wrapper = await show(RecordsView)
    pool.poolType = 4
    pool.poolInfo = makePoolInfo()
    await flushPromises()
    answers[4]!([pull(5, 'Newer', { Pity: 5 })])
    await flushPromises()
    answers[3]!([pull(5, 'Older', { Pity: 5 })])
    await flushPromises()
    expect(rowTexts(wrapper).map((r) => r[0])).toEqual(['Newer'])
  })
})

describe('PityCharts', () => {
  it('bins the five-stars by five and the four-stars by one, with average and current pity', async () => {
    const fake = withHistories({ 3: [pull(3, 'a'), pull(3, 'b'), ...targeted] })
    const wrapper = await show(PityCharts)
    expect(fake.callsOf('ListPulls')).toEqual([[7, 3]])
    const [five, four] = wrapper.findAll('figure')
    expect(five!.findAll('[data-test=bar]')).toHaveLength(16)
    expect(four!.findAll('[data-test=bar]')).toHaveLength(10)
    const tall = (figure: typeof five) =>
      figure!.findAll('[data-test=bar]').filter((b) => b.find('title').text().endsWith(': 1')).map((b) => b.find('title').text())
    expect(tall(five)).toEqual(['61–65 pulls: 1', '76–80 pulls: 1'])
    expect(tall(four)).toEqual(['3 pulls: 1', '10 pulls: 1'])
    expect(five!.find('[data-test=legend-average]').text()).toBe('Avg 5-star Pity 69.5')
    // Three-stars after the newest five-star: Bottle and the two added above.
    expect(five!.find('[data-test=legend-current]').text()).toBe('Pity Counter 3')
    expect(four!.find('[data-test=legend-current]').text()).toBe('4-star Pity Counter 3')
  })

  it('without five-stars shows a dash for the average and still marks the pity', async () => {
    withHistories({ 3: [pull(3, 'a'), pull(4, 'b', { Pity: 2 })] })
    const wrapper = await show(PityCharts)
    const five = wrapper.findAll('figure')[0]!
    expect(five.find('[data-test=legend-average]').text()).toBe('Avg 5-star Pity —')
    expect(five.find('svg [data-test=average]').exists()).toBe(false)
    expect(five.find('[data-test=legend-current]').text()).toBe('Pity Counter 2')
    expect(five.find('svg [data-test=current]').exists()).toBe(true)
  })
})

describe('OverviewView', () => {
  it('one line per pool type with pulls, the lost rate only for the featured pools', async () => {
    const fake = withHistories({
      1: [pull(5, 'x', { Pity: 50 }), ...Array.from({ length: 99 }, () => pull(3, 'y'))],
      3: targeted,
      8: [pull(3, 'z')],
    })
    const wrapper = await show(OverviewView)
    expect(fake.callsOf('ListPulls')).toEqual([1, 3, 4, 5, 6, 7, 8].map((type) => [7, type]))
    const lines = wrapper.findAll('tbody tr').map((tr) => tr.findAll('th, td').map((c) => c.text()))
    expect(lines).toEqual([
      ['Standard Procurement', '100', '1', '100', '—'],
      // Qiongjiu won, Suomi (older) lost: the older is contested and lost, the newer follows a
      // loss and is no contest.
      ['Targeted Procurement', '7', '2', '3.5', '100%'],
      // Nothing to count: a dash, not 0.
      ['Mystery Box', '1', '0', '—', '—'],
    ])
    expect(wrapper.findAll('[data-test=week]')).toHaveLength(1)
    expect(wrapper.findAll('[data-test=five-star-mark]')).toHaveLength(1)
  })

  it('says so when there are no pulls at all', async () => {
    withHistories({})
    const wrapper = await show(OverviewView)
    expect(wrapper.text()).toContain('No pulls yet')
    expect(wrapper.find('table').exists()).toBe(false)
  })
})

/** Colours as rgb(), whichever way the DOM reports them. */
function rgb(colour: string): string {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour)
  if (!hex) return colour
  const [r, g, b] = hex.slice(1).map((h) => parseInt(h, 16))
  return `rgb(${r}, ${g}, ${b})`
}
