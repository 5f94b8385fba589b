// The colours of the ranks, as the statistics cards draw their counts.
const colours: Record<number, string> = { 5: '#facc15', 4: '#c084fc', 3: '#60a5fa' }

/** The rank's colour; a pull of no known rank is grey. */
export function rankColour(rank: number): string {
  return colours[rank] ?? '#a8a29e'
}
