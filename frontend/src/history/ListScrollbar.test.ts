import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import ListScrollbar from './ListScrollbar.vue'
import { pageStep } from './scrollbar'

// happy-dom lays nothing out: the scroll box is given the sizes the window gives the records
// list, 612 pixels in sight of `content` pixels, and its scroll position is kept as a browser
// keeps it (within the range, with a scroll event for each change).
function scrollBox(length: number, seen = 612) {
  const box = document.createElement('div') as HTMLDivElement & { content: number }
  box.content = length
  document.body.append(box)
  let top = 0
  Object.defineProperty(box, 'clientHeight', { get: () => seen })
  Object.defineProperty(box, 'scrollHeight', { get: () => Math.max(box.content, seen) })
  Object.defineProperty(box, 'scrollTop', {
    get: () => top,
    set: (value: number) => {
      const next = Math.min(Math.max(0, box.content - seen), Math.max(0, Math.round(value)))
      if (next === top) return
      top = next
      box.dispatchEvent(new Event('scroll'))
    },
  })
  return box
}

async function barFor(box: HTMLElement, content: number) {
  const wrapper = mount(ListScrollbar, { props: { target: box, contentHeight: content }, attachTo: document.body })
  await nextTick()
  return wrapper
}

const thumbOffset = (wrapper: Awaited<ReturnType<typeof barFor>>) =>
  Number(/translateY\((\d+)px\)/.exec(wrapper.get('[data-test=thumb]').attributes('style') ?? '')?.[1])
const thumbLength = (wrapper: Awaited<ReturnType<typeof barFor>>) =>
  Number(/height: (\d+)px/.exec(wrapper.get('[data-test=thumb]').attributes('style') ?? '')?.[1])

function pointer(type: string, clientY: number, pointerId = 1) {
  return new PointerEvent(type, { clientY, pointerId, button: 0, bubbles: true, cancelable: true })
}

afterEach(() => {
  vi.useRealTimers()
})

describe('ListScrollbar', () => {
  it('shows no bar while the whole list is in sight, and one once it is longer', async () => {
    const box = scrollBox(400)
    const wrapper = await barFor(box, 400)
    expect(wrapper.get('[data-test=scrollbar]').isVisible()).toBe(false)

    box.content = 1224
    await wrapper.setProps({ contentHeight: 1224 })
    await nextTick()
    expect(wrapper.get('[data-test=scrollbar]').isVisible()).toBe(true)
    expect(thumbLength(wrapper)).toBe(306)
  })

  it('moves the thumb as the list scrolls', async () => {
    const content = 20_000 * 36
    const box = scrollBox(content)
    const wrapper = await barFor(box, content)
    expect([thumbLength(wrapper), thumbOffset(wrapper)]).toEqual([48, 0])
    box.scrollTop = content
    await nextTick()
    expect(thumbOffset(wrapper)).toBe(612 - 48)
  })

  it('keeps the thumb where the list is scrolled when the list grows or shrinks', async () => {
    const box = scrollBox(2 * 612)
    const wrapper = await barFor(box, 2 * 612)
    box.scrollTop = 612
    await nextTick()
    expect([thumbLength(wrapper), thumbOffset(wrapper)]).toEqual([306, 306])
    // Twice as long, at the same place and with no scroll event: a shorter thumb a third of
    // the way down.
    box.content = 4 * 612
    await wrapper.setProps({ contentHeight: 4 * 612 })
    await nextTick()
    expect([thumbLength(wrapper), thumbOffset(wrapper)]).toEqual([153, 153])
  })

  it('scrolls the list as the thumb is dragged, the thumb staying under the pointer', async () => {
    const content = 20_000 * 36
    const box = scrollBox(content)
    const wrapper = await barFor(box, content)
    const thumb = wrapper.get('[data-test=thumb]').element
    thumb.dispatchEvent(pointer('pointerdown', 20))
    await nextTick()
    expect(thumb.classList.contains('held')).toBe(true)
    thumb.dispatchEvent(pointer('pointermove', 120))
    await nextTick()
    expect(box.scrollTop).toBeGreaterThan(0)
    expect(thumbOffset(wrapper)).toBe(100)
    // Past the end of the track the list stops at its last row.
    thumb.dispatchEvent(pointer('pointermove', 5000))
    expect(box.scrollTop).toBe(content - 612)
    thumb.dispatchEvent(pointer('pointerup', 5000))
    await nextTick()
    expect(thumb.classList.contains('held')).toBe(false)
    // A move after the release drags nothing.
    thumb.dispatchEvent(pointer('pointermove', 20))
    expect(box.scrollTop).toBe(content - 612)
  })

  it('pages towards a press on the track, and on while it is held until the thumb gets there', async () => {
    vi.useFakeTimers()
    // Twenty screens: the thumb is under the pointer after a dozen pages.
    const content = 20 * 612
    const box = scrollBox(content)
    const wrapper = await barFor(box, content)
    const track = wrapper.get('[data-test=scrollbar]').element
    track.dispatchEvent(pointer('pointerdown', 300))
    expect(box.scrollTop).toBe(pageStep(612))

    // Held: a page at a time until the thumb is under the pointer (300 pixels down the track).
    vi.advanceTimersByTime(10_000)
    await nextTick()
    const offset = thumbOffset(wrapper)
    expect(offset).toBeLessThanOrEqual(300)
    expect(offset + 48).toBeGreaterThan(300)
    const reached = box.scrollTop
    vi.advanceTimersByTime(1000)
    expect(box.scrollTop).toBe(reached)
    track.dispatchEvent(pointer('pointerup', 300))

    // A press above the thumb pages up, once for a short press.
    track.dispatchEvent(pointer('pointerdown', 5))
    track.dispatchEvent(pointer('pointerup', 5))
    vi.advanceTimersByTime(1000)
    expect(box.scrollTop).toBe(reached - pageStep(612))
  })

  it('scrolls the list with the wheel turned over the bar', async () => {
    const content = 20_000 * 36
    const box = scrollBox(content)
    const wrapper = await barFor(box, content)
    const turn = new WheelEvent('wheel', { deltaY: 3, deltaMode: 1, bubbles: true, cancelable: true })
    wrapper.get('[data-test=scrollbar]').element.dispatchEvent(turn)
    expect(box.scrollTop).toBe(120)
    expect(turn.defaultPrevented).toBe(true)
  })
})
