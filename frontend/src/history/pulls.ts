// What the records view, the pity charts and the overview compute from ListPulls answers. Plain
// functions over plain arrays: a history can hold tens of thousands of pulls, so nothing here
// builds reactive state, and each pass is a single walk.
import type { Pull } from '@/types'

/** The ranks the records view can filter on; a pull of no known rank goes with the three-stars. */
export type RankChoice = 3 | 4 | 5

/** How a name is compared with the search text: width and case folded, so "ｍ4" finds "M4". */
export function searchKey(text: string): string {
  return text.normalize('NFKC').toLowerCase()
}

/**
 * The pulls whose rank is chosen and whose name holds the search text, in the given order.
 * `keys`, when given, holds searchKey of each pull's name at the same index, so typing does not
 * fold every name again.
 */
export function filterPulls(
  pulls: readonly Pull[],
  ranks: ReadonlySet<RankChoice>,
  search: string,
  keys?: readonly string[],
): Pull[] {
  const wanted = searchKey(search.trim())
  const out: Pull[] = []
  for (let i = 0; i < pulls.length; i++) {
    const pull = pulls[i] as Pull
    const rank: RankChoice = pull.Rank === 5 || pull.Rank === 4 ? pull.Rank : 3
    if (!ranks.has(rank)) continue
    if (wanted !== '' && !(keys?.[i] ?? searchKey(pull.Name)).includes(wanted)) continue
    out.push(pull)
  }
  return out
}

/** Pulls since the last pull of `rank` or higher, as the next such pull's pity would count. */
export function currentPity(newestFirst: readonly Pull[], rank: 4 | 5): number {
  const found = newestFirst.findIndex((p) => p.Rank >= rank)
  return found === -1 ? newestFirst.length : found
}

/** The pity of every pull of exactly this rank, oldest first. */
export function pitiesOf(newestFirst: readonly Pull[], rank: 4 | 5): number[] {
  const out: number[] = []
  for (let i = newestFirst.length - 1; i >= 0; i--) {
    const pull = newestFirst[i] as Pull
    if (pull.Rank === rank) out.push(pull.Pity)
  }
  return out
}

export interface PityBin {
  /** First and last pity the bin holds, both included. */
  from: number
  to: number
  count: number
}

/**
 * Counts pities in bins of `width` pulls: 1..width, width+1..2*width, and so on. The bins reach
 * at least `span` pulls (the axis of a chart stays the same from one pool to the next) and as
 * far as the largest pity, so nothing falls off the end.
 */
export function pityBins(pities: readonly number[], width: number, span: number): PityBin[] {
  const top = Math.max(span, ...pities, 1)
  const bins: PityBin[] = []
  for (let from = 1; from <= top; from += width) bins.push({ from, to: from + width - 1, count: 0 })
  for (const pity of pities) {
    if (pity < 1) continue
    const bin = bins[Math.floor((pity - 1) / width)]
    if (bin) bin.count++
  }
  return bins
}

/** The mean, or undefined for no values. */
export function average(values: readonly number[]): number | undefined {
  if (values.length === 0) return undefined
  let sum = 0
  for (const v of values) sum += v
  return sum / values.length
}

/**
 * Grid lines for a value axis from 0 to at least `max`, at most `lines` of them above 0, a
 * round step apart: 1, 2, 2.5 or 5 times a power of ten, whole numbers only.
 */
export function axisTicks(max: number, lines = 4): number[] {
  const step = roundStep(max / lines)
  const ticks = [0]
  do ticks.push((ticks.at(-1) as number) + step)
  while ((ticks.at(-1) as number) < max)
  return ticks
}

function roundStep(wanted: number): number {
  for (let power = 1; ; power *= 10) {
    for (const m of [1, 2, 2.5, 5]) {
      if (Number.isInteger(m * power) && m * power >= wanted) return m * power
    }
  }
}

export interface Week {
  /** Local midnight of the week's Monday, in milliseconds since the epoch. */
  start: number
  pulls: number
  rank5: number
}

/** Local midnight of the Monday on or before the given moment. */
export function weekStart(ms: number): number {
  const d = new Date(ms)
  const sinceMonday = (d.getDay() + 6) % 7
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - sinceMonday).getTime()
}

/**
 * Pulls and five-stars per local week (Monday to Sunday) across all the lists, every week from
 * the first pull's to the last's, empty weeks included, oldest first.
 */
export function weeklyTimeline(lists: readonly (readonly Pull[])[]): Week[] {
  let first = Infinity
  let last = -Infinity
  for (const list of lists) {
    for (const pull of list) {
      if (pull.Timestamp < first) first = pull.Timestamp
      if (pull.Timestamp > last) last = pull.Timestamp
    }
  }
  if (first > last) return []
  const weeks: Week[] = []
  const end = weekStart(last * 1000)
  // Stepping by calendar days rather than by 7 * 24 hours keeps every start at midnight across
  // daylight saving changes.
  for (let start = weekStart(first * 1000); start <= end; ) {
    const week = { start, pulls: 0, rank5: 0 }
    weeks.push(week)
    const d = new Date(start)
    start = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 7).getTime()
  }
  for (const list of lists) {
    for (const pull of list) {
      const week = weeks[lastAtOrBefore(weeks, pull.Timestamp * 1000)]
      if (!week) continue
      week.pulls++
      if (pull.Rank === 5) week.rank5++
    }
  }
  return weeks
}

/** Index of the last week that starts at or before `ms` (weeks oldest first), or -1. */
function lastAtOrBefore(weeks: readonly Week[], ms: number): number {
  let lo = 0
  let hi = weeks.length
  while (lo < hi) {
    const mid = (lo + hi) >>> 1
    if ((weeks[mid] as Week).start <= ms) lo = mid + 1
    else hi = mid
  }
  return lo - 1
}
