// The form's state and its checks, apart from the form, so that they read as plain functions.
import type { NoticeLine } from '@/notify'
import type { ManualItem, ManualOptions, Pull } from '@/types'
import { type Placement, placePulls, readTime } from './manual'
import { searchKey } from './pulls'

/** An item chosen for one pull; an id the tables lack has no name and rank 0. */
export type Chosen = ManualItem

export interface HandForm {
  poolId: number | undefined
  time: string
  count: 1 | 10
  items: (Chosen | undefined)[]
  /** The pull the next chosen item goes to. */
  slot: number
  search: string
  /** Set by the first try to add: only then are the missing fields called out. */
  tried: boolean
  /** The program's refusal of the last try, as lines to show (its own words stay English). */
  failure: NoticeLine[]
}

export function newForm(): HandForm {
  return { poolId: undefined, time: '', count: 1, items: [undefined], slot: 0, search: '', tried: false, failure: [] }
}

export function setCount(form: HandForm, count: 1 | 10) {
  form.count = count
  form.items = Array.from({ length: count }, (_, i) => form.items[i])
  form.slot = Math.min(form.slot, count - 1)
}

/** Puts an item on the current pull and moves on to the next pull still without one. */
export function choose(form: HandForm, item: Chosen) {
  form.items[form.slot] = item
  const next = form.items.findIndex((it, i) => it === undefined && i > form.slot)
  const first = form.items.findIndex((it) => it === undefined)
  form.slot = next !== -1 ? next : first !== -1 ? first : form.slot
  form.search = ''
}

/** The largest item id the program takes: ids are stored as 64-bit integers, the page's numbers
 * are exact up to 2^53. */
const largestId = Number.MAX_SAFE_INTEGER

/**
 * The banner's items that match the search, 5-stars first; a search of digits also offers that
 * id itself when the banner has no such item, for an item the tables do not list yet.
 */
export function matches(items: readonly ManualItem[], search: string, limit = 60): ManualItem[] {
  const s = search.trim()
  const wanted = searchKey(s)
  const found = items
    .filter((item) => wanted === '' || searchKey(item.Name).includes(wanted) || String(item.ItemId) === s)
    .sort((a, b) => b.Rank - a.Rank)
    .slice(0, limit)
  if (/^\d+$/.test(s)) {
    const id = Number(s)
    if (id > 0 && id <= largestId && !items.some((item) => item.ItemId === id)) {
      found.unshift({ ItemId: id, Name: '', Rank: 0 })
    }
  }
  return found
}

export type Problems = Partial<Record<'pool' | 'time' | 'items', string>>

export type Checked =
  | { ok: true; poolId: number; unix: number; itemIds: number[] }
  | { ok: false; problems: Problems; missing: number }

/** What is wrong with the form, by field (message keys under hand.bad), or what to add. */
export function checkForm(form: HandForm, options: ManualOptions, now?: number): Checked {
  const problems: Problems = {}
  if (form.poolId === undefined || !options.pools.some((p) => p.PoolId === form.poolId)) problems.pool = 'pool'
  const time = readTime(form.time, options.timezone, now)
  if (!time.ok) problems.time = time.reason
  const missing = form.items.filter((it) => it === undefined).length
  if (missing > 0) problems.items = 'items'
  if (Object.keys(problems).length > 0 || !time.ok) return { ok: false, problems, missing }
  return { ok: true, poolId: form.poolId!, unix: time.unix, itemIds: form.items.map((it) => it!.ItemId) }
}

/** Where the form's pulls would fall, once its time can be read; an item not chosen yet counts
 * as a pull of no known rank. */
export function previewOf(form: HandForm, options: ManualOptions, pulls: readonly Pull[], now?: number): Placement | undefined {
  const time = readTime(form.time, options.timezone, now)
  if (!time.ok) return undefined
  return placePulls(
    pulls,
    time.unix,
    form.items.map((it) => it?.Rank ?? 0),
  )
}
