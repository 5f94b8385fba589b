// The records view with a long history, in Chromium over the dev host: how long after the
// ListPulls answer arrives the rows are on screen, and the frame rate while the whole list is
// scrolled from top to bottom. Goals: drawn within 200 ms, at least 55 frames per second.
//   node bench/records_view.mjs [--pulls N] [--step PX] [--runs N] [--url URL]
// --pulls: pulls of the one pool type (default 20000); --step: pixels scrolled per frame
// (default 600, about a screenful: every frame shows rows that were not there the frame before);
// --runs: draws measured (default 5; the first also fetches the view's script); --url: a dev
// host already running over such a world and synchronised, instead of a new one. Uses the
// programs in TALLYGLASS_BIN (default build/test, as the browser tests do).
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { parseArgs } from 'node:util'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const { launchChromium, startDevhost, startWorld } = await import(path.join(root, 'e2e/lib/world.js'))
const inPage = await import('./records_view_page.mjs')
const { median, quantile, ms } = inPage

const { values } = parseArgs({
  options: {
    pulls: { type: 'string', default: '20000' },
    step: { type: 'string', default: '600' },
    runs: { type: 'string', default: '5' },
    url: { type: 'string' },
  },
})
const pulls = Number(values.pulls)
const step = Number(values.step)
const runs = Number(values.runs)


const world = values.url ? undefined : await startWorld({ clients: 'cn', cnPulls: `1:${pulls}` })
let host
let browser
try {
  host = world ? await startDevhost(world) : { url: values.url, stop: async () => {} }
  browser = await launchChromium()
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } })
  await page.goto(host.url)
  if (world) {
    await page.getByRole('button', { name: 'Synchronize Records' }).click()
    await page.locator('.el-loading-mask').waitFor()
    await page.locator('.el-loading-mask').waitFor({ state: 'detached', timeout: 600_000 })
  }
  // The cards group thousands as the page writes them (20,000).
  await page.locator('main div.w-64').first().filter({ hasText: pulls.toLocaleString('en-US') }).waitFor({ timeout: 600_000 })

  // What this browser manages with nothing to do, for comparison with the scrolling below.
  const idleFrames = await page.evaluate(inPage.idleFrames, 120)

  // One draw: from the end of the ListPulls response (the browser's resource timing of the
  // call, the largest body since the toggle was pressed) to the first frame after the rows are
  // in the document, taken as the first task after that frame's animation callbacks.
  async function drawOnce() {
    await page.locator('main nav').getByRole('button', { name: 'Statistics', exact: true }).click()
    await page.locator('main div.w-64').first().waitFor()
    await page.evaluate(inPage.armDrawWatch)
    const clicked = await page.evaluate(() => performance.now())
    await page.locator('main nav').getByRole('button', { name: 'All Pulls', exact: true }).click()
    return page.evaluate(async (clicked) => {
      const drawn = await window.__drawn
      const calls = performance
        .getEntriesByType('resource')
        .filter((e) => e.name.endsWith('/call') && e.startTime >= clicked)
        .sort((a, b) => b.encodedBodySize - a.encodedBodySize)
      const answer = calls[0]
      const handedOver = performance.getEntriesByName('tallyglass:pulls-answered').at(-1)
      return {
        clickToDraw: drawn - clicked,
        answerToDraw: drawn - answer.responseEnd,
        handedToDraw: drawn - handedOver.startTime,
        callTime: answer.responseEnd - answer.startTime,
        bodyBytes: answer.encodedBodySize,
      }
    }, clicked)
  }

  const draws = []
  for (let i = 0; i < runs; i++) draws.push(await drawOnce())
  const rowsShown = await page.locator('[data-test=count]').innerText()

  // Every rank on, then the whole list scrolled by `step` pixels per frame. Beside the frame
  // rate, the CPU time the page's main thread and its whole renderer process spent per frame:
  // on a machine shared with other work the frame rate drops while these stay near what the
  // page itself needs.
  await page.getByRole('button', { name: '3★' }).click()
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  const metrics = async () =>
    Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
  const before = await metrics()
  const scroll = await page.evaluate(inPage.scrollList, { step, maxFrames: Number.MAX_SAFE_INTEGER })
  const after = await metrics()
  const perFrame = (name) => ((after[name] - before[name]) * 1000) / scroll.frames.length

  const draw = draws.map((d) => d.answerToDraw)
  const total = scroll.frames.reduce((a, b) => a + b, 0)
  const fps = scroll.frames.length / (total / 1000)
  console.log(`records view, ${pulls} pulls of one pool type (${rowsShown} with the first filters)`)
  console.log(
    `  ListPulls: ${ms(median(draws.map((d) => d.callTime)))} per call (median), ${draws[0].bodyBytes} B of JSON`,
  )
  const handed = draws.map((d) => d.handedToDraw)
  console.log(`  response received -> rows on screen: ${draw.map(ms).join(', ')}  median ${ms(median(draw))}  goal <= 200 ms`)
  console.log(`  answer parsed and handed to the view -> rows on screen: ${handed.map(ms).join(', ')}  median ${ms(median(handed))}`)
  console.log(`  click -> rows on screen:  ${draws.map((d) => ms(d.clickToDraw)).join(', ')}`)
  console.log(
    `  scroll top to bottom, all ${pulls} rows, ${step} px a frame: ${scroll.frames.length} frames in ${ms(total)}` +
      ` = ${fps.toFixed(1)} fps  goal >= 55`,
  )
  console.log(
    `  per frame: main thread CPU ${ms(perFrame('ThreadTime'))}, renderer process CPU ${ms(perFrame('ProcessTime'))}` +
      ` (script ${ms(perFrame('ScriptDuration'))}, style ${ms(perFrame('RecalcStyleDuration'))},` +
      ` layout ${ms(perFrame('LayoutDuration'))} of wall time)`,
  )
  const idleTotal = idleFrames.reduce((a, b) => a + b, 0)
  console.log(`  idle page for comparison: ${(idleFrames.length / (idleTotal / 1000)).toFixed(1)} fps`)
  console.log(
    `  frame times: median ${ms(median(scroll.frames))}, 95th ${ms(quantile(scroll.frames, 0.95))}, ` +
      `longest ${ms(Math.max(...scroll.frames))}; long animation frames (>50 ms): ${scroll.longFrames.length}` +
      `; list height ${scroll.height} px, last row ${scroll.lastRow}`,
  )
} finally {
  await browser?.close()
  await host?.stop()
  await world?.stop()
}
