// What the records view benchmarks run inside the page, the same in Chromium (through
// Playwright) and in the program's window (through WebDriver): plain functions that take their
// argument and answer a promise, so either driver can hand them over as source text.

// Scrolls the records list by `step` pixels a frame from the top until its end or `maxFrames`
// frames, and answers every frame's time, the long animation frames where the browser reports
// them, the list's height and the last row drawn.
export async function scrollList({ step, maxFrames }) {
  const el = document.querySelector('[data-test=scroller]')
  const longFrames = []
  let observer
  if (typeof PerformanceObserver !== 'undefined' && PerformanceObserver.supportedEntryTypes.includes('long-animation-frame')) {
    observer = new PerformanceObserver((list) => longFrames.push(...list.getEntries().map((e) => e.duration)))
    observer.observe({ type: 'long-animation-frame' })
  }
  el.scrollTop = 0
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
  const frames = []
  await new Promise((resolve) => {
    let last
    const tick = (now) => {
      if (last !== undefined) frames.push(now - last)
      last = now
      if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1 || frames.length >= maxFrames) return resolve()
      el.scrollTop += step
      requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
  })
  await new Promise((r) => setTimeout(r, 200))
  observer?.disconnect()
  const lastRow = Math.max(
    ...[...document.querySelectorAll('[data-test=scroller] [role=row]')].map((r) => Number(r.getAttribute('aria-rowindex'))),
  )
  return { frames, longFrames, height: el.scrollHeight, lastRow }
}

// Frame times of the page with nothing to do.
export function idleFrames(count) {
  return new Promise((resolve) => {
    const frames = []
    let last
    const tick = (now) => {
      if (last !== undefined) frames.push(now - last)
      last = now
      if (frames.length < count) requestAnimationFrame(tick)
      else resolve(frames)
    }
    requestAnimationFrame(tick)
  })
}

// The least a frame of the scroll could cost: an opaque box laid exactly over the records list,
// its colour changed every frame for `frames` frames, so that the whole list's area is painted
// again each frame with nothing in it. Answers every frame's time; the box is removed after.
export async function repaintBox({ frames: count }) {
  const list = document.querySelector('[data-test=scroller]').getBoundingClientRect()
  const box = document.createElement('div')
  Object.assign(box.style, {
    position: 'fixed',
    left: `${list.left}px`,
    top: `${list.top}px`,
    width: `${list.width}px`,
    height: `${list.height}px`,
    zIndex: '10000',
    background: 'rgb(0, 0, 0)',
  })
  document.body.append(box)
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
  const frames = []
  await new Promise((resolve) => {
    let last
    const tick = (now) => {
      if (last !== undefined) frames.push(now - last)
      last = now
      if (frames.length >= count) return resolve()
      box.style.background = `rgb(${frames.length % 256}, ${(frames.length * 7) % 256}, 64)`
      requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
  })
  box.remove()
  return { frames, width: Math.round(list.width), height: Math.round(list.height) }
}

// Arms a watch for the first frame with a row of the list in it: window.__drawn settles with
// the time of the first task after that frame's animation callbacks.
export function armDrawWatch() {
  performance.clearResourceTimings()
  performance.clearMarks('tallyglass:pulls-answered')
  window.__drawn = new Promise((resolve) => {
    const seen = new MutationObserver(() => {
      if (!document.querySelector('[data-test=scroller] [role=row]')) return
      seen.disconnect()
      requestAnimationFrame(() => {
        const channel = new MessageChannel()
        channel.port1.onmessage = () => resolve(performance.now())
        channel.port2.postMessage(null)
      })
    })
    seen.observe(document.body, { childList: true, subtree: true })
  })
  return Promise.resolve(performance.now())
}

// Clicks a button of the history views' bar by its text, as a player's click does, and answers
// when.
export function clickView(name) {
  const button = [...document.querySelectorAll('main nav button')].find((b) => b.textContent.trim() === name)
  if (!button) return Promise.reject(new Error(`no view button "${name}"`))
  const at = performance.now()
  button.click()
  return Promise.resolve(at)
}

// After armDrawWatch and the click: the times from the click and from the answer's hand-over to
// the view until the rows were drawn.
export async function drawTimes(clicked) {
  const drawn = await window.__drawn
  const handedOver = performance.getEntriesByName('tallyglass:pulls-answered').at(-1)
  return { clickToDraw: drawn - clicked, handedToDraw: drawn - handedOver.startTime, callWait: handedOver.startTime - clicked }
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
export const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))]
export const ms = (x) => `${x.toFixed(1)} ms`
