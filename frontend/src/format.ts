// Number formats of the statistics cards.

/** A rate as a percentage with exactly two decimals: 0.016 -> "1.60%". */
export function rateNote(rate: number): string {
  return `${(rate * 100).toFixed(2)}%`
}

/** The non-up rate to one decimal at most, without trailing zeros: 0.125 -> "12.5%", 0.5 -> "50%". */
export function nonUpRateNote(rate: number): string {
  return `${Math.round(rate * 1000) / 10}%`
}

// Thousands grouped, as every language of the page writes them: 12,345.
const grouped = new Intl.NumberFormat('en-US', { maximumFractionDigits: 1, useGrouping: true })

/** A card value to one decimal at most, halves going up, thousands grouped: 61.25 -> "61.3",
 * 12 -> "12", 12345 -> "12,345". */
export function cardValue(value: number): string {
  return grouped.format(Math.round(value * 10) / 10)
}

/** Chip background by the number of pulls the five-star took. */
export function chipColour(count: number): string {
  if (count < 50) return '#22d3ee'
  if (count < 60) return '#84cc16'
  if (count < 65) return '#f97316'
  return '#dc2626'
}

// toLocaleString's own fields, kept in one formatter: the records view formats thousands of rows.
const pullTimeFormat = new Intl.DateTimeFormat(undefined, {
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: 'numeric',
  minute: 'numeric',
  second: 'numeric',
})

/** The pull time in the machine's zone and the web view's own locale format. */
export function pullTime(timestamp: number): string {
  return pullTimeFormat.format(timestamp * 1000)
}

/**
 * The machine's offset from UTC at a time (now when none is given), as the page says which zone
 * its times are in: "UTC+8", "UTC+5:30", "UTC−3", "UTC". Summer time may change it, so a pull's
 * own time gives its own offset.
 */
export function utcOffset(timestamp?: number): string {
  const at = timestamp === undefined ? new Date() : new Date(timestamp * 1000)
  const east = -at.getTimezoneOffset()
  if (east === 0) return 'UTC'
  const hours = Math.floor(Math.abs(east) / 60)
  const minutes = Math.abs(east) % 60
  return `UTC${east > 0 ? '+' : '−'}${hours}${minutes ? `:${String(minutes).padStart(2, '0')}` : ''}`
}

/** The machine's zone by name where the web view knows it ("Asia/Shanghai"), else its offset. */
export function zoneName(): string {
  const name = Intl.DateTimeFormat().resolvedOptions().timeZone
  return name ? `${name} (${utcOffset()})` : utcOffset()
}
