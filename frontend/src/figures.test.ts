// One meaning per figure: each figure's definition against small histories worked out by hand,
// and the same name showing the same number in the statistics cards (the program's answer), the
// overview and the pity charts (the pulls).
import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import PoolMain from './components/PoolMain.vue'
import { figureNonUpRate, figureNumber, figureRate, figuresOfPoolInfo, figuresOfPulls } from './figures'
import OverviewView from './history/OverviewView.vue'
import PityCharts from './history/PityCharts.vue'
import { i18n } from './i18n'
import { usePoolStore } from './stores/pool'
import { useUserStore } from './stores/user'
import { installRuntime } from './test/fakeRuntime'
import type { PoolInfo, Pull } from './types'

let nextId = 1
function pull(Rank: Pull['Rank'], over: Partial<Pull> = {}): Pull {
  return { Id: nextId++, Timestamp: 1_733_000_000, ItemId: 1, Name: '', Rank, Pity: 1, IsUp: null, Manual: false, ...over }
}

// A targeted pool type, oldest first: T F U T S U T. U is the featured 5-star, S another.
// U took 3 pulls and won; S took 2 and lost; the second U took 1 and, right after a lost one,
// was no contest. F, the 4-star, took 2 pulls. As ListPulls answers it, newest first.
const worked: Pull[] = [
  pull(3),
  pull(4, { Pity: 2 }),
  pull(5, { Pity: 3, IsUp: true }),
  pull(3),
  pull(5, { Pity: 2, IsUp: false }),
  pull(5, { Pity: 1, IsUp: true }),
  pull(3),
].reverse()

// What the program answers for the same history (its own tests work this walk out too).
const workedInfo: PoolInfo = {
  storedCount: 1,
  recordList: [
    { Name: 'U', Count: 1, Timestamp: 3, IsMissing: false },
    { Name: 'S', Count: 2, Timestamp: 2, IsMissing: true },
    { Name: 'U', Count: 3, Timestamp: 1, IsMissing: false },
  ],
  totalCount: 7,
  rank5Count: 3,
  rank4Count: 1,
  rank3Count: 3,
  rank5Rate: 3 / 7,
  rank4Rate: 1 / 7,
  rank3Rate: 3 / 7,
  rank5Avg: 7 / 3,
  rank5UpAvg: 3.5,
  missingCount: 1,
  missingRate: 0.5,
}

// T F T: no 5-star yet.
const noFiveStar: Pull[] = [pull(3), pull(4, { Pity: 2 }), pull(3)].reverse()
const noFiveStarInfo: PoolInfo = {
  storedCount: 3,
  recordList: null,
  totalCount: 3,
  rank5Count: 0,
  rank4Count: 1,
  rank3Count: 2,
  rank5Rate: 0,
  rank4Rate: 1 / 3,
  rank3Rate: 2 / 3,
  rank5Avg: 0,
  rank5UpAvg: 0,
  missingCount: 0,
  missingRate: 0,
}

type Shown = Record<string, string>

/** Every figure's text, by its catalogue name, as figures.ts defines it. */
function written(f: ReturnType<typeof figuresOfPulls> | ReturnType<typeof figuresOfPoolInfo>): Shown {
  return {
    totalCount: figureNumber(f.totalCount),
    pityCount: figureNumber(f.pityCount),
    rank5Data: `${figureNumber(f.rank5Count)} ${figureRate(f.rank5Rate)}`,
    rank4Data: `${figureNumber(f.rank4Count)} ${figureRate(f.rank4Rate)}`,
    rank3Data: `${figureNumber(f.rank3Count)} ${figureRate(f.rank3Rate)}`,
    rank5Avg: figureNumber(f.rank5Avg),
    upRank5Avg: figureNumber(f.upRank5Avg),
    nonUpRate: figureNonUpRate(f.nonUpRate),
  }
}

describe.each<[string, Pull[], PoolInfo, Shown, { rank5Pity: string; rank4Pity: string; rank4Counter: string }]>([
  [
    'the worked history',
    worked,
    workedInfo,
    {
      totalCount: '7',
      pityCount: '1',
      rank5Data: '3 42.86%',
      rank4Data: '1 14.29%',
      rank3Data: '3 42.86%',
      rank5Avg: '2.3',
      upRank5Avg: '3.5',
      nonUpRate: '50%',
    },
    { rank5Pity: '2.0', rank4Pity: '2.0', rank4Counter: '1' },
  ],
  [
    'a history without a 5-star',
    noFiveStar,
    noFiveStarInfo,
    {
      totalCount: '3',
      pityCount: '3',
      rank5Data: '0 0.00%',
      rank4Data: '1 33.33%',
      rank3Data: '2 66.67%',
      rank5Avg: '—',
      upRank5Avg: '—',
      nonUpRate: '—',
    },
    { rank5Pity: '—', rank4Pity: '2.0', rank4Counter: '1' },
  ],
])('%s', (_, pulls, info, want, charts) => {
  it('each figure from the pulls is what was worked out by hand', () => {
    expect(written(figuresOfPulls(pulls, 3))).toEqual(want)
  })

  it('the cards, from the program’s answer, show the same figures', () => {
    expect(written(figuresOfPoolInfo(info, 3))).toEqual(want)
    const pool = usePoolStore()
    pool.poolType = 3
    pool.poolInfo = info
    const wrapper = mount(PoolMain, { global: { plugins: [getActivePinia()!, i18n] } })
    const shown = Object.fromEntries(
      wrapper.findAll('[data-test=card]').map((card) => {
        const [title, ...rest] = card.findAll(':scope > div').map((d) => d.text())
        return [title, rest.join(' ')]
      }),
    )
    expect(shown).toEqual({
      'Total Counter': want.totalCount,
      'Pity Counter': want.pityCount,
      '5-star Data': want.rank5Data,
      '4-star Data': want.rank4Data,
      '3-star Data': want.rank3Data,
      'Avg Pulls per 5-star': want.rank5Avg,
      'Avg Pulls per Up 5-star': want.upRank5Avg,
      'NonUp 5-star Rate': want.nonUpRate,
    })
  })

  it('the overview names its columns as the cards and shows the same numbers', async () => {
    installRuntime({ handlers: { ListPulls: (_u: number, type: number) => (type === 3 ? pulls : null) } })
    useUserStore().userId = 7
    const pool = usePoolStore()
    pool.poolType = 3
    pool.poolInfo = info
    const wrapper = mount(OverviewView, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
    await flushPromises()
    await nextTick()
    const header = wrapper.findAll('thead th').map((th) => th.text())
    const row = wrapper.findAll('tbody tr')[0]!.findAll('th, td').map((c) => c.text())
    expect(Object.fromEntries(header.map((name, i) => [name, row[i]]))).toEqual({
      'Pool Type': 'Targeted Procurement',
      'Total Counter': want.totalCount,
      '5-stars': want.rank5Data!.split(' ')[0],
      'Avg Pulls per 5-star': want.rank5Avg,
      'NonUp 5-star Rate': want.nonUpRate,
    })
  })

  it('the pity charts name their own figures apart from the cards’', async () => {
    installRuntime({ handlers: { ListPulls: () => pulls } })
    useUserStore().userId = 7
    const pool = usePoolStore()
    pool.poolType = 3
    pool.poolInfo = info
    const wrapper = mount(PityCharts, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
    await flushPromises()
    await nextTick()
    const legends = wrapper.findAll('figure').map((f) => [
      f.find('[data-test=legend-average]').text(),
      f.find('[data-test=legend-current]').text(),
    ])
    expect(legends).toEqual([
      [`Avg 5-star Pity ${charts.rank5Pity}`, `Pity Counter ${want.pityCount}`],
      [`Avg 4-star Pity ${charts.rank4Pity}`, `4-star Pity Counter ${charts.rank4Counter}`],
    ])
  })
})

describe('figures with nothing to count', () => {
  it('a pool type without pulls has no rates and no averages', () => {
    const f = figuresOfPulls([], 3)
    expect(written(f)).toEqual({
      totalCount: '0',
      pityCount: '0',
      rank5Data: '0 —',
      rank4Data: '0 —',
      rank3Data: '0 —',
      rank5Avg: '—',
      upRank5Avg: '—',
      nonUpRate: '—',
    })
  })

  it.each<[string, Pull[], number, number | undefined]>([
    ['no lost rate where 5-stars are not won or lost against a featured item', worked, 1, undefined],
    ['never lost', [pull(5, { IsUp: true }), pull(3), pull(5, { IsUp: true })], 3, 0],
    // a loss right after a loss counts as lost but is no contest, as the cards count it
    ['two lost in a row', [pull(5, { IsUp: false }), pull(5, { IsUp: false })], 3, 2],
  ])('%s', (_, pulls, poolType, rate) => {
    expect(figuresOfPulls(pulls, poolType).nonUpRate).toBe(rate)
  })
})
