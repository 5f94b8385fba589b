import { describe, expect, it } from 'vitest'
import type { Pull } from '@/types'
import {
  type RankChoice,
  average,
  axisTicks,
  currentPity,
  filterPulls,
  pitiesOf,
  pityBins,
  searchKey,
  weekStart,
  weeklyTimeline,
} from './pulls'

let nextId = 1
function pull(Rank: Pull['Rank'], Name = '', over: Partial<Pull> = {}): Pull {
  return { Id: nextId++, Timestamp: 1_700_000_000, ItemId: 1, Name, Rank, Pity: 1, IsUp: null, Manual: false, ...over }
}

/** Pulls from a compact text, oldest first in the text and newest first in the answer. */
function history(ranks: string): Pull[] {
  return [...ranks].map((r) => pull(Number(r) as Pull['Rank'])).reverse()
}

describe('filterPulls', () => {
  const pulls = [
    pull(5, 'Qiongjiu'),
    pull(3, 'Type 64 Training Rifle'),
    pull(4, 'Ｃｏｌｐｈｉｒ'),
    pull(0, 'Unknown Crate'),
    pull(4, 'Nemesis'),
    pull(3, ''),
  ]
  const names = (list: Pull[]) => list.map((p) => p.Name)

  it.each<[string, RankChoice[], string, string[]]>([
    ['five and four', [5, 4], '', ['Qiongjiu', 'Ｃｏｌｐｈｉｒ', 'Nemesis']],
    ['every rank, in answer order', [5, 4, 3], '', names(pulls)],
    // an item of no known rank is no five- or four-star, so it goes with the three-stars
    ['three alone holds the unranked', [3], '', ['Type 64 Training Rifle', 'Unknown Crate', '']],
    ['no rank', [], '', []],
    ['case folded', [5, 4, 3], 'QIONG', ['Qiongjiu']],
    ['full-width names found by plain letters', [5, 4, 3], 'colph', ['Ｃｏｌｐｈｉｒ']],
    ['blanks around the text ignored', [5, 4, 3], '  nem ', ['Nemesis']],
    ['search within the chosen ranks only', [5], 'nem', []],
    ['a match anywhere in the name', [5, 4, 3], 'rifle', ['Type 64 Training Rifle']],
    ['nothing matches', [5, 4, 3], 'zzz', []],
  ])('%s', (_, ranks, search, expected) => {
    expect(names(filterPulls(pulls, new Set(ranks), search))).toEqual(expected)
  })

  it('matches against the keys given rather than the names', () => {
    const keys = pulls.map((p) => searchKey(p.Name))
    keys[4] = 'renamed'
    expect(names(filterPulls(pulls, new Set<RankChoice>([4]), 'renamed', keys))).toEqual(['Nemesis'])
  })
})

describe('pity', () => {
  it.each<[string, string, number, number]>([
    // oldest first: the current pity counts every pull after the last one of the rank or higher
    ['nothing yet', '', 0, 0],
    ['no five-star', '3343', 4, 1],
    ['just pulled', '3345', 0, 0],
    ['after a five-star', '35334', 3, 0],
    ['a five-star resets the four-star count too', '3453', 1, 1],
    ['unranked pulls count', '5003', 3, 3],
  ])('%s', (_, text, five, four) => {
    const pulls = history(text)
    expect([currentPity(pulls, 5), currentPity(pulls, 4)]).toEqual([five, four])
  })

  it('lists the pities of one rank oldest first', () => {
    const pulls = [pull(5, 'c', { Pity: 3 }), pull(4, '', { Pity: 9 }), pull(5, 'b', { Pity: 71 }), pull(5, 'a', { Pity: 80 })]
    expect(pitiesOf(pulls, 5)).toEqual([80, 71, 3])
    expect(pitiesOf(pulls, 4)).toEqual([9])
  })
})

describe('pityBins', () => {
  const counts = (bins: ReturnType<typeof pityBins>) => bins.map((b) => b.count)

  it('bins of five up to the span, edges included', () => {
    const bins = pityBins([1, 5, 6, 10, 11, 80, 78], 5, 80)
    expect(bins).toHaveLength(16)
    expect(bins[0]).toEqual({ from: 1, to: 5, count: 2 })
    expect(bins[1]).toEqual({ from: 6, to: 10, count: 2 })
    expect(bins[2]).toEqual({ from: 11, to: 15, count: 1 })
    expect(bins[15]).toEqual({ from: 76, to: 80, count: 2 })
    expect(counts(bins).reduce((a, b) => a + b)).toBe(7)
  })

  it('grows past the span rather than dropping a long pity', () => {
    const bins = pityBins([81, 90], 5, 80)
    expect(bins.map((b) => [b.from, b.to]).slice(-2)).toEqual([
      [81, 85],
      [86, 90],
    ])
    expect(counts(bins).slice(-2)).toEqual([1, 1])
  })

  it('one bar per count', () => {
    expect(counts(pityBins([1, 10, 10, 3], 1, 10))).toEqual([1, 0, 1, 0, 0, 0, 0, 0, 0, 2])
  })

  it('an empty history still draws the axis', () => {
    expect(counts(pityBins([], 5, 80))).toEqual(Array(16).fill(0))
  })
})

describe('average and axis', () => {
  it('averages', () => {
    expect(average([])).toBeUndefined()
    expect(average([80, 71, 3])).toBeCloseTo(51.333, 3)
  })

  it.each<[number, number[]]>([
    [1, [0, 1]],
    [4, [0, 1, 2, 3, 4]],
    [5, [0, 2, 4, 6]],
    [7, [0, 2, 4, 6, 8]],
    [12, [0, 5, 10, 15]],
    [87, [0, 25, 50, 75, 100]],
    [100, [0, 25, 50, 75, 100]],
    [2652, [0, 1000, 2000, 3000]],
    [4000, [0, 1000, 2000, 3000, 4000]],
  ])('ticks up to %d', (max, ticks) => {
    expect(axisTicks(max)).toEqual(ticks)
  })
})

describe('weeklyTimeline', () => {
  // Built from local dates so that the cases hold in any time zone. 2024-01-01 was a Monday.
  const at = (day: number, hour = 12, minute = 0) => new Date(2024, 0, day, hour, minute).getTime() / 1000
  const monday = (day: number) => new Date(2024, 0, day).getTime()

  it('starts weeks at local Monday midnight', () => {
    expect(weekStart(at(7, 23, 59) * 1000)).toBe(monday(1))
    expect(weekStart(at(8, 0, 0) * 1000)).toBe(monday(8))
    expect(weekStart(at(1, 0, 0) * 1000)).toBe(monday(1))
  })

  it('counts pulls and five-stars per week across pool types, empty weeks included', () => {
    const standard = [pull(5, 'a', { Timestamp: at(23) }), pull(3, '', { Timestamp: at(7, 23, 59) }), pull(3, '', { Timestamp: at(2) })]
    const targeted = [pull(5, 'b', { Timestamp: at(8, 0, 0) }), pull(5, 'c', { Timestamp: at(3) })]
    expect(weeklyTimeline([standard, [], targeted])).toEqual([
      { start: monday(1), pulls: 3, rank5: 1 },
      { start: monday(8), pulls: 1, rank5: 1 },
      { start: monday(15), pulls: 0, rank5: 0 },
      { start: monday(22), pulls: 1, rank5: 1 },
    ])
  })

  it('no pulls, no weeks', () => {
    expect(weeklyTimeline([[], []])).toEqual([])
  })
})
