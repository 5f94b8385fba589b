// The arithmetic of a scrollbar the page draws itself beside a scroll box: where the thumb sits
// and how long it is, where a drag of the thumb scrolls to, and how far a press on the track
// pages. The same rules as the browser's own scrollbars, so the list's bar behaves like one.

/** What a scroll box says about its scrolling, in pixels. */
export interface ScrollMetrics {
  scrollTop: number
  scrollHeight: number
  clientHeight: number
}

/** The sizes alone, which fix the thumb's length. */
export type ScrollSizes = Pick<ScrollMetrics, 'scrollHeight' | 'clientHeight'>

/** The thumb along a track: its length and its distance from the track's top, in pixels. */
export interface Thumb {
  length: number
  offset: number
}

/** How far the box can scroll; 0 when everything is in sight. */
export function scrollRange(m: ScrollSizes): number {
  return Math.max(0, m.scrollHeight - m.clientHeight)
}

/**
 * The thumb on a track `track` pixels long: as much of the track as the box shows of its
 * content, never shorter than `minLength` nor longer than the track, placed as far down the
 * track as the box is scrolled. Undefined when there is nothing to scroll (no bar then).
 */
export function thumbOf(m: ScrollMetrics, track: number, minLength: number): Thumb | undefined {
  const range = scrollRange(m)
  if (range < 1 || track <= 0) return undefined
  const length = thumbLength(m, track, minLength)
  const travel = track - length
  const top = Math.min(range, Math.max(0, m.scrollTop))
  return { length, offset: travel > 0 ? Math.round((travel * top) / range) : 0 }
}

function thumbLength(m: ScrollSizes, track: number, minLength: number): number {
  return Math.min(track, Math.max(minLength, Math.round((track * m.clientHeight) / m.scrollHeight)))
}

/**
 * Where the box scrolls to when the thumb, taken at `startTop`, has been dragged `moved` pixels
 * down the track (up for a negative `moved`): the thumb follows the pointer, and the content
 * moves as much further as the track is shorter than the content.
 */
export function scrollTopAfterDrag(
  startTop: number,
  moved: number,
  m: ScrollSizes,
  track: number,
  minLength: number,
): number {
  const range = scrollRange(m)
  const travel = track - thumbLength(m, track, minLength)
  if (range < 1 || travel <= 0) return Math.min(range, Math.max(0, startTop))
  const top = startTop + (moved * range) / travel
  return Math.min(range, Math.max(0, top))
}

/** How far one press on the track scrolls: seven eighths of what is in sight, as browsers page. */
export function pageStep(clientHeight: number): number {
  return Math.max(1, Math.floor(clientHeight * 0.875))
}

/**
 * Which way a press on the track at `at` pixels from its top pages: -1 up, 1 down, 0 when the
 * thumb has reached the pointer (a held press stops there).
 */
export function pageDirection(at: number, thumb: Thumb): -1 | 0 | 1 {
  if (at < thumb.offset) return -1
  if (at >= thumb.offset + thumb.length) return 1
  return 0
}

/** A wheel turn in pixels, whatever unit the wheel gave (lines of 40 pixels, or pages). */
export function wheelPixels(delta: number, mode: number, clientHeight: number): number {
  if (mode === 1) return delta * 40
  if (mode === 2) return delta * pageStep(clientHeight)
  return delta
}
