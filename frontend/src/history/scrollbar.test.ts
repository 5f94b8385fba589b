import { describe, expect, it } from 'vitest'
import { pageDirection, pageStep, scrollTopAfterDrag, thumbOf, wheelPixels } from './scrollbar'

// The records list in the window: 612 pixels in sight, 20,000 rows of 36 pixels.
const list = { clientHeight: 612, scrollHeight: 20_000 * 36 }
const track = 612
const min = 48

describe('thumbOf', () => {
  it('gives no thumb when everything is in sight', () => {
    expect(thumbOf({ scrollTop: 0, scrollHeight: 612, clientHeight: 612 }, track, min)).toBeUndefined()
    expect(thumbOf({ scrollTop: 0, scrollHeight: 300, clientHeight: 612 }, track, min)).toBeUndefined()
  })

  it('is as much of the track as is in sight of the content', () => {
    // Half the content in sight: half the track.
    expect(thumbOf({ scrollTop: 0, scrollHeight: 1224, clientHeight: 612 }, track, min)).toEqual({ length: 306, offset: 0 })
  })

  it('keeps a long list\'s thumb long enough to take hold of', () => {
    expect(thumbOf({ ...list, scrollTop: 0 }, track, min)?.length).toBe(min)
  })

  it('runs from the top of the track to its bottom as the list scrolls from end to end', () => {
    const range = list.scrollHeight - list.clientHeight
    expect(thumbOf({ ...list, scrollTop: 0 }, track, min)?.offset).toBe(0)
    expect(thumbOf({ ...list, scrollTop: range / 2 }, track, min)?.offset).toBe((track - min) / 2)
    expect(thumbOf({ ...list, scrollTop: range }, track, min)?.offset).toBe(track - min)
    // Never out of the track, whatever the box reports past its ends.
    expect(thumbOf({ ...list, scrollTop: range + 500 }, track, min)?.offset).toBe(track - min)
    expect(thumbOf({ ...list, scrollTop: -20 }, track, min)?.offset).toBe(0)
  })

  it('moves down the track in step with the list and never leaves it', () => {
    const range = list.scrollHeight - list.clientHeight
    let last = -1
    for (let top = 0; top <= range; top += 7919) {
      const thumb = thumbOf({ ...list, scrollTop: top }, track, min)!
      expect(thumb.offset).toBeGreaterThanOrEqual(last)
      expect(thumb.offset + thumb.length).toBeLessThanOrEqual(track)
      last = thumb.offset
    }
  })

  it('fills a track shorter than the least thumb', () => {
    expect(thumbOf({ ...list, scrollTop: 1000 }, 30, min)).toEqual({ length: 30, offset: 0 })
  })
})

describe('scrollTopAfterDrag', () => {
  const range = list.scrollHeight - list.clientHeight

  it('scrolls the whole list for a drag over the whole travel of the thumb', () => {
    expect(scrollTopAfterDrag(0, track - min, list, track, min)).toBe(range)
    expect(scrollTopAfterDrag(range, -(track - min), list, track, min)).toBe(0)
  })

  it('keeps the thumb under the pointer', () => {
    const start = 123_456
    const before = thumbOf({ ...list, scrollTop: start }, track, min)!.offset
    const top = scrollTopAfterDrag(start, 100, list, track, min)
    expect(thumbOf({ ...list, scrollTop: top }, track, min)!.offset).toBe(before + 100)
  })

  it('stops at either end of the list', () => {
    expect(scrollTopAfterDrag(1000, -5000, list, track, min)).toBe(0)
    expect(scrollTopAfterDrag(range - 10, 5000, list, track, min)).toBe(range)
  })

  it('does nothing when there is nothing to scroll', () => {
    expect(scrollTopAfterDrag(0, 200, { scrollHeight: 600, clientHeight: 612 }, track, min)).toBe(0)
  })
})

describe('paging', () => {
  it('pages seven eighths of what is in sight, so a little of it stays on screen', () => {
    expect(pageStep(612)).toBe(535)
    expect(pageStep(0)).toBe(1)
  })

  it('pages towards the pointer until the thumb has reached it', () => {
    const thumb = { length: 48, offset: 200 }
    expect(pageDirection(10, thumb)).toBe(-1)
    expect(pageDirection(199, thumb)).toBe(-1)
    expect(pageDirection(200, thumb)).toBe(0)
    expect(pageDirection(247, thumb)).toBe(0)
    expect(pageDirection(248, thumb)).toBe(1)
  })
})

describe('wheelPixels', () => {
  it('takes pixels as they are, lines as 40 pixels and pages as a page', () => {
    expect(wheelPixels(53, 0, 612)).toBe(53)
    expect(wheelPixels(-3, 1, 612)).toBe(-120)
    expect(wheelPixels(1, 2, 612)).toBe(pageStep(612))
  })
})
