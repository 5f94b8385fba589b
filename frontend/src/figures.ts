// The figures the page shows about a pool type, each defined once here and named the same
// wherever it appears: the statistics cards (from the program's answer, GetPoolInfo), the
// overview and the pity charts (from the pulls, ListPulls). Where two figures differ they have
// two names (the cards' "Avg Pulls per 5-star" is all pulls over 5-stars, the charts' "Avg 5-star
// Pity" the mean of the pulls each 5-star took). A figure with nothing to count is undefined, and
// shows as a dash, never as 0.
import { cardValue, nonUpRateNote, rateNote } from './format'
import { average, currentPity, pitiesOf } from './history/pulls'
import { hasUpCards } from './stores/pool'
import type { PoolInfo, Pull } from './types'

/** What a figure with nothing to count shows. */
export const noFigure = '—'

/** The figures of the statistics cards. */
export interface PoolFigures {
  /** Total Counter: every pull of the pool type. */
  totalCount: number
  /** Pity Counter: pulls since the last 5-star; all pulls before the first. */
  pityCount: number
  rank5Count: number
  rank4Count: number
  rank3Count: number
  /** Each rank's share of all pulls; none without a pull. */
  rank5Rate?: number
  rank4Rate?: number
  rank3Rate?: number
  /** Avg Pulls per 5-star: all pulls over 5-stars, those since the last 5-star included. */
  rank5Avg?: number
  /** Avg Pulls per Up 5-star: all pulls over 5-stars that were the featured item. */
  upRank5Avg?: number
  /**
   * NonUp 5-star Rate: lost over contested 5-stars (a 5-star right after a lost one is always the
   * featured item, and no contest). Only where 5-stars are won or lost against a featured item.
   */
  nonUpRate?: number
  lost: number
  contested: number
}

/** What the pity charts add: the mean pity of each rank, and the 4-star counter. */
export interface PullFigures extends PoolFigures {
  /** Avg 5-star Pity: the mean of the pulls each 5-star took. */
  rank5Pity?: number
  /** Avg 4-star Pity: the mean of the pulls each 4-star took (since the last 4-star or higher). */
  rank4Pity?: number
  /** 4-star Pity Counter: pulls since the last 4-star or 5-star. */
  rank4Counter: number
}

const ratio = (a: number, b: number) => (b > 0 ? a / b : undefined)

function complete(
  poolType: number,
  counts: Pick<PoolFigures, 'totalCount' | 'pityCount' | 'rank5Count' | 'rank4Count' | 'rank3Count'>,
  lost: number,
  contested: number,
): PoolFigures {
  const up = hasUpCards(poolType)
  return {
    ...counts,
    rank5Rate: ratio(counts.rank5Count, counts.totalCount),
    rank4Rate: ratio(counts.rank4Count, counts.totalCount),
    rank3Rate: ratio(counts.rank3Count, counts.totalCount),
    rank5Avg: ratio(counts.totalCount, counts.rank5Count),
    upRank5Avg: up ? ratio(counts.totalCount, counts.rank5Count - lost) : undefined,
    nonUpRate: up ? ratio(lost, contested) : undefined,
    lost,
    contested,
  }
}

/** Lost and contested 5-stars of a walk oldest first; isLost tells a lost one. */
function contests<T>(oldestFirst: Iterable<T>, isLost: (x: T) => boolean) {
  let lost = 0
  let contested = 0
  let lastLost = false
  for (const x of oldestFirst) {
    if (!lastLost) contested++
    lastLost = isLost(x)
    if (lastLost) lost++
  }
  return { lost, contested }
}

/**
 * The cards' figures from the program's statistics of a pool type: its numbers as it computed
 * them, and none where it had nothing to count (where it answers 0).
 */
export function figuresOfPoolInfo(info: PoolInfo, poolType: number): PoolFigures {
  const fiveStars = [...(info.recordList ?? [])].reverse()
  const { contested } = contests(fiveStars, (r) => r.IsMissing)
  const up = hasUpCards(poolType)
  const pulled = info.totalCount > 0
  return {
    totalCount: info.totalCount,
    pityCount: info.storedCount,
    rank5Count: info.rank5Count,
    rank4Count: info.rank4Count,
    rank3Count: info.rank3Count,
    rank5Rate: pulled ? info.rank5Rate : undefined,
    rank4Rate: pulled ? info.rank4Rate : undefined,
    rank3Rate: pulled ? info.rank3Rate : undefined,
    rank5Avg: info.rank5Count > 0 ? info.rank5Avg : undefined,
    upRank5Avg: up && info.rank5Count - info.missingCount > 0 ? info.rank5UpAvg : undefined,
    nonUpRate: up && contested > 0 ? info.missingRate : undefined,
    lost: info.missingCount,
    contested,
  }
}

/** The same figures, and the charts' own, from a pool type's pulls (newest first). */
export function figuresOfPulls(newestFirst: readonly Pull[], poolType: number): PullFigures {
  const counts = { 5: 0, 4: 0, 3: 0 } as Record<number, number>
  for (const pull of newestFirst) if (pull.Rank in counts) counts[pull.Rank]!++
  const fiveStars = newestFirst.filter((p) => p.Rank === 5).reverse()
  const { lost, contested } = contests(fiveStars, (p) => p.IsUp === false)
  return {
    ...complete(
      poolType,
      {
        totalCount: newestFirst.length,
        pityCount: currentPity(newestFirst, 5),
        rank5Count: counts[5]!,
        rank4Count: counts[4]!,
        rank3Count: counts[3]!,
      },
      lost,
      contested,
    ),
    rank5Pity: average(pitiesOf(newestFirst, 5)),
    rank4Pity: average(pitiesOf(newestFirst, 4)),
    rank4Counter: currentPity(newestFirst, 4),
  }
}

/** A count or an average as the cards write it (one decimal at most), or the dash. */
export function figureNumber(value: number | undefined): string {
  return value === undefined ? noFigure : cardValue(value)
}

/** A rank's share as the cards write it ("1.60%"), or the dash. */
export function figureRate(rate: number | undefined): string {
  return rate === undefined ? noFigure : rateNote(rate)
}

/** The non-up rate as the cards write it ("12.5%"), or the dash. */
export function figureNonUpRate(rate: number | undefined): string {
  return rate === undefined ? noFigure : nonUpRateNote(rate)
}
