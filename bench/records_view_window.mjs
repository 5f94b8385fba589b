// The records view with a long history in the program's own window (WebKitGTK under an Xvfb of
// its own, driven through WebKitWebDriver): the time from the click on "All Pulls" to the rows on
// screen, and the frame rate while the list scrolls at 200 and 600 pixels a frame, with the CPU
// time the web process and the program spent per frame. Goals: click to rows <= 250 ms, at least
// 55 frames per second. Beside them, the bound this machine sets: an opaque box of the list's size
// painted again every frame, with nothing in it; the web process's CPU per frame of the scroll
// over the box's is the frame cost ratio (the larger of the steps'; goal <= 1.3).
//   node bench/records_view_window.mjs [--pulls N] [--runs N] [--frames N] [--steps A,B]
//                                      [--env NAME=VALUE ...] [--style CSS ...] [--screenshot FILE]
// --pulls: pulls of the one pool type (default 20000); --runs: clicks and scrolls measured, the
// median and best of each printed (default 5); --frames: frames per scroll at most (default 600);
// --steps: pixels per frame (default 200,600); --env: more of the program's environment, e.g.
// WEBKIT_DISABLE_COMPOSITING_MODE=1; --style: a style sheet added to the page before the scrolls,
// each measured apart after the page as it is (to find what a frame pays for, e.g.
// --style '.shadow-xl { box-shadow: none !important }'); --screenshot: the window after the
// scrolls, the list at its top, as the X server shows it (ImageMagick's import; the driver's own
// screenshot never answers while the page is drawn on the CPU). Uses the programs in
// TALLYGLASS_BIN (default build/test).
import { execFileSync } from 'node:child_process'
import { readFileSync, readdirSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { parseArgs } from 'node:util'
import * as inPage from './records_view_page.mjs'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const { startWorld, screenshotPath, until } = await import(path.join(root, 'e2e/lib/world.js'))
const { clickUntil, openWindow, startXvfb, synchronisationBegan } = await import(path.join(root, 'e2e/lib/window.js'))
const { median, ms } = inPage

const { values } = parseArgs({
  options: {
    pulls: { type: 'string', default: '20000' },
    runs: { type: 'string', default: '5' },
    frames: { type: 'string', default: '600' },
    steps: { type: 'string', default: '200,600' },
    env: { type: 'string', multiple: true, default: [] },
    style: { type: 'string', multiple: true, default: [] },
    screenshot: { type: 'string' },
  },
})
const pulls = Number(values.pulls)
const runs = Number(values.runs)
const maxFrames = Number(values.frames)
const steps = values.steps.split(',').map(Number)
const extraEnv = Object.fromEntries(values.env.map((e) => [e.slice(0, e.indexOf('=')), e.slice(e.indexOf('=') + 1)]))

// CPU seconds (user + system) of every process under pid, by kind: the program and WebKit's web
// process, read from /proc. Only what this benchmark started is looked at.
function cpuByKind(pid, xvfbPid) {
  const procs = []
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    let stat
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8')
    } catch {
      continue
    }
    const close = stat.lastIndexOf(')')
    const comm = stat.slice(stat.indexOf('(') + 1, close)
    const fields = stat.slice(close + 2).split(' ')
    procs.push({ pid: Number(name), comm, ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / 100 })
  }
  const under = new Set([pid])
  for (let grew = true; grew; ) {
    grew = false
    for (const p of procs) {
      if (!under.has(p.pid) && under.has(p.ppid)) {
        under.add(p.pid)
        grew = true
      }
    }
  }
  const kinds = { web: 0, program: 0, xvfb: 0 }
  for (const p of procs) {
    if (p.pid === xvfbPid) kinds.xvfb += p.cpu
    if (!under.has(p.pid)) continue
    if (p.comm.startsWith('WebKitWebProces')) kinds.web += p.cpu
    else if (p.comm === 'tallyglass') kinds.program += p.cpu
  }
  return kinds
}

// The frame rate of a run of frames and the CPU milliseconds each process kind spent a frame.
function perFrame(frames, before, after) {
  const total = frames.reduce((a, b) => a + b, 0)
  const each = (kind) => ((after[kind] - before[kind]) * 1000) / frames.length
  return { fps: frames.length / (total / 1000), frames: frames.length, web: each('web'), program: each('program'), xvfb: each('xvfb') }
}

const world = await startWorld({ clients: 'cn', cnPulls: `1:${pulls}` })
let xvfb
let win
try {
  xvfb = await startXvfb()
  win = await openWindow(world, xvfb.display, extraEnv)
  // The size the Chromium benchmark draws at.
  await win.call('POST', '/window/rect', { x: 0, y: 0, width: 1600, height: 900 }).catch(() => {})
  const inWindow = (fn, arg) =>
    win.runAsync(
      `const done = arguments[arguments.length - 1];
       (${fn.toString()})(arguments[0]).then(done, (e) => done({ error: String((e && e.message) || e) }))`,
      [arg ?? null],
    )
  const checked = async (fn, arg) => {
    const answer = await inWindow(fn, arg)
    if (answer && answer.error) throw new Error(answer.error)
    return answer
  }

  // A click on a window that has just opened is now and then not heard; it is given again.
  await clickUntil(win, 'Synchronize Records', () => synchronisationBegan(win))
  await until(
    'the synchronised statistics',
    async () =>
      win.run(
        `return document.querySelectorAll('.el-loading-mask').length === 0 &&
           [...document.querySelectorAll('main div.w-64')].some((d) => d.textContent.includes(arguments[0]))`,
        [pulls.toLocaleString('en-US')],
      ),
    600_000,
  )

  const draws = []
  for (let i = 0; i < runs; i++) {
    await checked(inPage.clickView, 'Statistics')
    await until('the statistics', () => win.run("return document.querySelector('main div.w-64') !== null"))
    await checked(inPage.armDrawWatch)
    const clicked = await checked(inPage.clickView, 'All Pulls')
    draws.push(await checked(inPage.drawTimes, clicked))
  }
  const rowsShown = await win.run("return document.querySelector('[data-test=count]').textContent.trim()")

  // Every rank on, then the list scrolled from the top, `runs` times at each step.
  await win.run(
    "[...document.querySelectorAll('button[data-rank]')].find((b) => b.dataset.rank === '3' && b.getAttribute('aria-pressed') === 'false')?.click()",
  )
  const idle = await checked(inPage.idleFrames, 120)
  const variants = [{ name: 'the page as it is', style: '' }, ...values.style.map((style) => ({ name: style, style }))]
  for (const variant of variants) variant.scrolls = Object.fromEntries(steps.map((step) => [step, []]))
  // What the window can do at best here: an opaque box of the list's size painted again every
  // frame. It takes its turn in every run after the scrolls.
  const floor = []
  // The variants take turns within each run, so a busy neighbour on a shared machine slows all alike.
  for (let i = 0; i < runs; i++) {
    for (const variant of variants) {
      await win.run(
        `let sheet = document.getElementById('bench-style');
         if (!sheet) { sheet = document.createElement('style'); sheet.id = 'bench-style'; document.head.append(sheet) }
         sheet.textContent = arguments[0]`,
        [variant.style],
      )
      for (const step of steps) {
        const before = cpuByKind(win.driverPid, xvfb.pid)
        const scroll = await checked(inPage.scrollList, { step, maxFrames })
        const after = cpuByKind(win.driverPid, xvfb.pid)
        variant.scrolls[step].push({ ...perFrame(scroll.frames, before, after), lastRow: scroll.lastRow })
      }
    }
    await win.run("document.getElementById('bench-style')?.remove()")
    const before = cpuByKind(win.driverPid, xvfb.pid)
    const box = await checked(inPage.repaintBox, { frames: Math.min(maxFrames, 300) })
    const after = cpuByKind(win.driverPid, xvfb.pid)
    floor.push({ ...perFrame(box.frames, before, after), size: `${box.width} x ${box.height}` })
  }
  if (values.screenshot) {
    await win.run("document.querySelector('[data-test=scroller]').scrollTop = 0")
    // A few frames for the scroll to reach the screen.
    await inWindow(() => new Promise((r) => setTimeout(r, 300)))
    const file = values.screenshot === '' ? screenshotPath('records-view-window') : values.screenshot
    execFileSync('import', ['-display', xvfb.display, '-window', 'root', '-crop', '1600x900+0+0', '+repage', file])
  }

  const list = (xs, f) => xs.map(f).join(', ')
  const env = Object.keys(extraEnv).length ? ` with ${values.env.join(' ')}` : ''
  console.log(`records view in the program's window (WebKitGTK, Xvfb)${env}, ${pulls} pulls of one pool type (${rowsShown} with the first filters)`)
  const click = draws.map((d) => d.clickToDraw)
  console.log(`  click -> rows on screen: ${list(click, ms)}  median ${ms(median(click))}  best ${ms(Math.min(...click))}  goal <= 250 ms`)
  const wait = draws.map((d) => d.callWait)
  console.log(`    of which click -> ListPulls answer handed to the view: ${list(wait, ms)}  median ${ms(median(wait))}`)
  const handed = draws.map((d) => d.handedToDraw)
  console.log(`    answer handed to the view -> rows on screen: ${list(handed, ms)}  median ${ms(median(handed))}`)
  for (const variant of variants) {
    if (variants.length > 1) console.log(`  with ${variant.name}:`)
    for (const step of steps) {
      const s = variant.scrolls[step]
      const fps = s.map((x) => x.fps)
      console.log(
        `  scroll ${step} px a frame (${s[0].frames} frames a run, to row ${s[0].lastRow}): ${list(fps, (x) => x.toFixed(1))} fps` +
          `  median ${median(fps).toFixed(1)}  best ${Math.max(...fps).toFixed(1)}  goal >= 55`,
      )
      console.log(
        `    CPU per frame, median (least): web process ${ms(median(s.map((x) => x.web)))} (${ms(Math.min(...s.map((x) => x.web)))}),` +
          ` program ${ms(median(s.map((x) => x.program)))}, X server ${ms(median(s.map((x) => x.xvfb)))}`,
      )
    }
  }
  const floorFps = floor.map((x) => x.fps)
  console.log(
    `  an opaque ${floor[0].size} px box over the list, repainted every frame (this machine's bound for the scroll): ` +
      `${list(floorFps, (x) => x.toFixed(1))} fps  median ${median(floorFps).toFixed(1)}  best ${Math.max(...floorFps).toFixed(1)}`,
  )
  console.log(
    `    CPU per frame, median: web process ${ms(median(floor.map((x) => x.web)))}, program ${ms(median(floor.map((x) => x.program)))}`,
  )
  // What a frame of the scroll costs the web process beside what repainting the box costs it:
  // the machine's speed and load divide out, what the list's frames pay for beyond painting stays.
  const floorWeb = median(floor.map((x) => x.web))
  for (const variant of variants) {
    const ratios = steps.map((step) => median(variant.scrolls[step].map((x) => x.web)) / floorWeb)
    const named = variants.length > 1 ? ` with ${variant.name}` : ''
    console.log(
      `  frame cost ratio ${Math.max(...ratios).toFixed(2)}${named} (web process CPU per frame of the scroll / of the box; ` +
        `${steps.map((step, i) => `${step} px ${ratios[i].toFixed(2)}`).join(', ')}; goal <= 1.3)`,
    )
  }
  const idleTotal = idle.reduce((a, b) => a + b, 0)
  console.log(`  idle page for comparison: ${(idle.length / (idleTotal / 1000)).toFixed(1)} fps`)
} finally {
  await win?.stop()
  await xvfb?.stop()
  await world.stop()
}
