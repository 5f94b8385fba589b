// Number formats of the statistics cards.

/** A rate as a percentage with exactly two decimals: 0.016 -> "1.60%". */
export function rateNote(rate: number): string {
  return `${(rate * 100).toFixed(2)}%`
}

/** The non-up rate to one decimal at most, without trailing zeros: 0.125 -> "12.5%", 0.5 -> "50%". */
export function nonUpRateNote(rate: number): string {
  return `${Math.round(rate * 1000) / 10}%`
}

/** A card value to one decimal at most, halves going up: 61.25 -> "61.3", 12 -> "12". */
export function cardValue(value: number): string {
  return String(Math.round(value * 10) / 10)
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
