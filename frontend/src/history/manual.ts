// Pulls entered by hand: the time field's reading and the preview of where new pulls fall.
// Loaded with the form, on its first use.
import type { Pull } from '@/types'
import { currentPity } from './pulls'

/** The pulls of one entry: one, or a ten-pull. */
export const pullCounts = [1, 10] as const

export type TimeReading =
  | { ok: true; unix: number }
  | { ok: false; reason: 'empty' | 'format' | 'invalid' | 'future' }

const two = (n: number) => String(n).padStart(2, '0')

/** "UTC+08:00", "UTC+00:00", "UTC−05:30": the offset a time is written at. */
export function offsetLabel(hours: number): string {
  const minutes = Math.round(Math.abs(hours) * 60)
  return `UTC${hours < 0 ? '-' : '+'}${two(Math.floor(minutes / 60))}:${two(minutes % 60)}`
}

/** A Unix time as "YYYY-MM-DD HH:MM:SS" at that many hours east of UTC. */
export function serverTime(unix: number, offsetHours: number): string {
  const d = new Date((unix + offsetHours * 3600) * 1000)
  return (
    `${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())} ` +
    `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())}`
  )
}

const dateTime = /^(\d{4})-(\d{1,2})-(\d{1,2})[ T](\d{1,2}):(\d{2}):(\d{2})(?:\s*(Z|[+-]\d{2}:?\d{2}))?$/i

/**
 * Reads the time field as the program's command line does: "YYYY-MM-DD HH:MM:SS" at the account's
 * server time, the same with its own offset ("+08:00"), or Unix seconds. A date that does not
 * exist (February 30th, 24:00:00) is no time; nor is one after `now`, since no pull was made then.
 */
export function readTime(text: string, offsetHours: number, now = Date.now() / 1000): TimeReading {
  const s = text.trim()
  if (s === '') return { ok: false, reason: 'empty' }
  let unix: number
  if (/^\d+$/.test(s)) {
    unix = Number(s)
    if (!Number.isSafeInteger(unix)) return { ok: false, reason: 'invalid' }
  } else {
    const m = dateTime.exec(s)
    if (!m) return { ok: false, reason: 'format' }
    const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number) as number[]
    const zone = m[7]
    let offsetMinutes = Math.round(offsetHours * 60)
    if (zone !== undefined && zone.toUpperCase() !== 'Z') {
      const z = /^([+-])(\d{2}):?(\d{2})$/.exec(zone)!
      offsetMinutes = (z[1] === '-' ? -1 : 1) * (Number(z[2]) * 60 + Number(z[3]))
    } else if (zone !== undefined) {
      offsetMinutes = 0
    }
    const wall = Date.UTC(year!, month! - 1, day!, hour!, minute!, second!)
    const back = new Date(wall)
    // Date.UTC carries an overflowing field into the next one; a field that moved did not exist.
    if (
      hour! > 23 ||
      back.getUTCFullYear() !== year ||
      back.getUTCMonth() !== month! - 1 ||
      back.getUTCDate() !== day ||
      back.getUTCMinutes() !== minute ||
      back.getUTCSeconds() !== second
    ) {
      return { ok: false, reason: 'invalid' }
    }
    unix = wall / 1000 - offsetMinutes * 60
  }
  if (unix > now) return { ok: false, reason: 'future' }
  return { ok: true, unix }
}

/** Where new pulls fall among the stored ones, and what that does to the pity counts. */
export interface Placement {
  /** Stored pulls before the new ones (those of the same second included: the new ones are
   * numbered after them) and after them. */
  older: number
  newer: number
  /** The nearest stored pulls on either side. */
  previous?: Pull
  following?: Pull
  /** Each new pull's pity as the list will show it: for a 5-star pulls since the previous
   * 5-star, for a 4-star since the previous 4- or 5-star, this one included; 0 for the others. */
  pities: number[]
  /** The first stored 5-star after the new pulls: its pity now and once they are stored. */
  nextFiveStar?: { pull: Pull; before: number; after: number }
}

/**
 * Places pulls of the given ranks, in pull order, at one second in a pool type's history
 * (newest first, as ListPulls answers). A rank the tables do not know (0) counts as a pull that
 * is neither a 5- nor a 4-star.
 */
export function placePulls(newestFirst: readonly Pull[], timestamp: number, ranks: readonly number[]): Placement {
  let split = newestFirst.findIndex((p) => p.Timestamp <= timestamp)
  if (split === -1) split = newestFirst.length
  const older = newestFirst.slice(split)
  let since5 = currentPity(older, 5)
  let since4 = currentPity(older, 4)
  const pities = ranks.map((rank) => {
    since5++
    since4++
    if (rank === 5) {
      const pity = since5
      since5 = 0
      since4 = 0
      return pity
    }
    if (rank === 4) {
      const pity = since4
      since4 = 0
      return pity
    }
    return 0
  })
  const placement: Placement = {
    older: older.length,
    newer: split,
    previous: older[0],
    following: newestFirst[split - 1],
    pities,
  }
  for (let i = split - 1; i >= 0; i--) {
    const pull = newestFirst[i] as Pull
    since5++
    if (pull.Rank === 5) {
      placement.nextFiveStar = { pull, before: pull.Pity, after: since5 }
      break
    }
  }
  return placement
}
