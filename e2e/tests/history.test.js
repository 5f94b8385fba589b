// The views beside the pool view in Chromium over the dev host, in the demo world: all pulls,
// the pity charts and the overview, each opened, checked against the world's history and the
// store, and photographed into artifacts/history/.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { artifacts, launchChromium, query, startDevhost, startWorld } from '../lib/world.js'

const shots = path.join(artifacts, 'history')
mkdirSync(shots, { recursive: true })
const shot = (page, name) => page.screenshot({ path: path.join(shots, `${name}.png`) })

const typeNames = {
  1: 'Standard Procurement',
  3: 'Targeted Procurement',
  4: 'Military Upgrade',
  5: 'Beginner Procurement',
  6: 'Custom Procurement - Dolls',
  7: 'Custom Procurement - Weapon',
  8: 'Mystery Box',
}

function history(world, client) {
  return JSON.parse(readFileSync(path.join(world.dir, `servers/${client}-history.json`), 'utf8')).pools
}

async function synchronise(page) {
  await page.getByRole('button', { name: 'Synchronize Records' }).click()
  await page.locator('.el-loading-mask').waitFor()
  await page.locator('.el-loading-mask').waitFor({ state: 'detached', timeout: 180_000 })
  // The two result notices would cover the right edge of every picture.
  for (const close of await page.locator('.el-notification__closeBtn').all()) await close.click()
  await page.waitForFunction(() => !document.querySelector('.el-notification'))
}

const openView = (page, label) => page.locator('main nav').getByRole('button', { name: label, exact: true }).click()
const countText = (page) => page.locator('[data-test=count]').innerText()

async function pickLanguage(page, label) {
  await page.locator('header .el-dropdown').last().hover()
  const entry = page.locator('.el-dropdown-menu__item:visible', { hasText: label })
  await entry.click()
  await entry.waitFor({ state: 'hidden' })
}

test('all pulls, pity charts and overview over the demo world', async (t) => {
  const world = await startWorld()
  t.after(() => world.stop())
  const host = await startDevhost(world)
  t.after(() => host.stop())
  const browser = await launchChromium()
  t.after(() => browser.close())
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } })
  const pageErrors = []
  page.on('pageerror', (e) => pageErrors.push(e.message))
  await page.goto(host.url)
  await synchronise(page)

  // The mainland account is current; its longest history is the standard pool.
  const cn = history(world, 'cn')
  const [longestType, longest] = Object.entries(cn).sort((a, b) => b[1].length - a[1].length)[0]
  const total = longest.length
  await page.locator('main > div').first().getByText(typeNames[longestType], { exact: true }).click()
  await page.locator('main div.w-64').first().filter({ hasText: Number(total).toLocaleString('en-US') }).waitFor()
  const chips = await page.locator('main div.w-52').count()
  const [, chipName, chipCount] = (await page.locator('main div.w-52').first().innerText()).match(/^(.*)「(\d+)」/s)
  const pity = Number((await page.locator('main div.w-64').nth(1).innerText()).match(/\d+/)[0])
  await shot(page, '1-statistics')

  // The statistics toggle comes first and is pressed; the pool view shows until another is picked.
  const toggles = page.locator('main nav button')
  assert.deepEqual(await toggles.allInnerTexts(), ['Statistics', 'All Pulls', 'Pity Charts', 'Overview'])
  assert.equal(await toggles.first().getAttribute('aria-pressed'), 'true')

  await t.test('all pulls: filters, search, and the bottom of the longest list', async () => {
    await openView(page, 'All Pulls')
    const rows = page.locator('[data-test=scroller] [role=row]')
    await rows.first().waitFor()
    assert.equal(await page.locator('main div.w-64').count(), 0, 'the cards make way')
    await shot(page, '2-all-pulls')

    // Five-stars alone: as many as the chips of the pool view, each with the count of its chip.
    await page.getByRole('button', { name: '4★' }).click()
    assert.equal(await countText(page), `${chips} of ${total} pulls`)
    const firstFive = await rows.first().locator('[role=cell]').allInnerTexts()
    assert.deepEqual(firstFive.slice(1, 4), [chipName.trim(), '5★', chipCount])

    // Every rank: the whole history, oldest at the bottom.
    await page.getByRole('button', { name: '4★' }).click()
    await page.getByRole('button', { name: '3★' }).click()
    assert.equal(await countText(page), `${total} of ${total} pulls`)
    const scroller = page.locator('[data-test=scroller]')

    // The list's bar: the thumb dragged half its way down the track takes the list half way,
    // and a press on the track above the thumb pages back up by seven eighths of a screen.
    const bar = await page.locator('[data-test=scrollbar]').boundingBox()
    const thumb = await page.locator('[data-test=thumb]').boundingBox()
    const travel = bar.height - thumb.height
    await page.mouse.move(thumb.x + thumb.width / 2, thumb.y + thumb.height / 2)
    await page.mouse.down()
    await page.mouse.move(thumb.x + thumb.width / 2, thumb.y + thumb.height / 2 + travel / 2, { steps: 4 })
    await page.mouse.up()
    const [dragged, range, seen] = await scroller.evaluate((el) => [el.scrollTop, el.scrollHeight - el.clientHeight, el.clientHeight])
    assert.ok(Math.abs(dragged - range / 2) <= range / travel, `dragged to ${dragged} of ${range}`)
    await page.mouse.click(bar.x + bar.width / 2, bar.y + 4)
    const paged = await scroller.evaluate((el) => el.scrollTop)
    assert.ok(Math.abs(dragged - paged - Math.floor(seen * 0.875)) <= 1, `paged from ${dragged} to ${paged}`)

    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight))
    const last = page.locator(`[data-test=scroller] [role=row][aria-rowindex="${total + 1}"]`)
    await last.waitFor()
    assert.ok(await last.isVisible(), 'the oldest pull is in sight')
    const box = await scroller.boundingBox()
    const lastBox = await last.boundingBox()
    assert.ok(lastBox.y + lastBox.height <= box.y + box.height + 1, 'the last row is not cut off')
    const [oldest] = query(
      world.db,
      `SELECT MIN(timestamp) FROM record WHERE pool_type = ${longestType} AND user_id = (SELECT id FROM user WHERE uid = 100200300)`,
    )
    const oldestTime = await page.evaluate(
      (ts) =>
        new Intl.DateTimeFormat(undefined, {
          year: 'numeric',
          month: 'numeric',
          day: 'numeric',
          hour: 'numeric',
          minute: 'numeric',
          second: 'numeric',
        }).format(ts * 1000),
      Number(oldest[0]),
    )
    assert.equal(await last.locator('[role=cell]').first().innerText(), oldestTime)
    await shot(page, '3-all-pulls-bottom')

    // A name search keeps only rows whose name holds the text.
    const name = firstFive[1]
    await page.getByLabel('Search by name').fill(name.slice(0, 4))
    const names = await rows.evaluateAll((all) => all.map((r) => r.querySelectorAll('[role=cell]')[1].textContent.trim()))
    assert.ok(names.length > 0 && names.every((n) => n.toLowerCase().includes(name.slice(0, 4).toLowerCase())), names.join())
    await shot(page, '4-all-pulls-search')

    // A featured pool: every five-star says whether it was won or lost, as its chip's badge does.
    await page.getByLabel('Search by name').fill('')
    await page.getByRole('button', { name: '3★' }).click()
    await page.locator('main > div').first().getByText(typeNames[3], { exact: true }).click()
    const featured = cn[3].length
    await page.locator('[data-test=count]').filter({ hasText: new RegExp(` of ${featured} pulls$`) }).waitFor()
    const results = await rows.evaluateAll((all) =>
      all.map((r) => [...r.querySelectorAll('[role=cell]')].map((c) => c.textContent.trim())),
    )
    const fives = results.filter((cells) => cells[2] === '5★')
    assert.ok(fives.length > 0)
    for (const cells of results) assert.equal(['Up', 'Lost'].includes(cells[4]), cells[2] === '5★', cells.join(' | '))
    await shot(page, '4b-all-pulls-targeted')
    await page.locator('main > div').first().getByText(typeNames[longestType], { exact: true }).click()
    await page.locator('[data-test=count]').filter({ hasText: new RegExp(` of ${total} pulls$`) }).waitFor()
  })

  await t.test('pity charts: five-stars in bins of five, four-stars one per count', async () => {
    await openView(page, 'Pity Charts')
    const charts = page.locator('figure')
    await charts.nth(1).waitFor()
    assert.equal(await charts.nth(0).locator('[data-test=bar]').count(), 16)
    assert.ok((await charts.nth(1).locator('[data-test=bar]').count()) >= 10)
    const binned = await charts
      .nth(0)
      .locator('[data-test=bar] title')
      .allTextContents()
      .then((all) => all.reduce((sum, text) => sum + Number(text.match(/: (\d+)$/)[1]), 0))
    assert.equal(binned, chips, 'every five-star in one bin')
    assert.match(await charts.nth(0).locator('[data-test=legend-average]').innerText(), /^Avg 5-star Pity \d+\.\d$/)
    assert.equal(await charts.nth(0).locator('[data-test=legend-current]').innerText(), `Pity Counter ${pity}`)
    await shot(page, '5-pity-charts')
  })

  await t.test('overview: one line per pool type, pulls per week', async () => {
    await openView(page, 'Overview')
    const table = page.locator('[data-test=overview-table]')
    await table.waitFor()
    const lines = await table.locator('tbody tr').evaluateAll((rows) =>
      rows.map((r) => [...r.querySelectorAll('th, td')].map((c) => c.textContent.trim())),
    )
    assert.deepEqual(
      lines.map(([type, pulls]) => [type, Number(pulls)]),
      Object.keys(typeNames)
        .filter((type) => cn[type]?.length)
        .map((type) => [typeNames[type], cn[type].length]),
    )
    for (const [type, , , , lost] of lines) {
      const featured = type === typeNames[3] || type === typeNames[4]
      assert.match(lost, featured ? /^\d+(\.\d)?%$/ : /^—$/, type)
    }
    const weeks = await page.locator('[data-test=week]').count()
    assert.ok(weeks >= 1)
    assert.ok((await page.locator('[data-test=five-star-mark]').count()) >= 1)
    await shot(page, '6-overview')
  })

  await t.test('the views in every language', async () => {
    const languages = [
      ['简体中文', 'zh-CN', '总览', '保底分布'],
      ['繁體中文', 'zh-TW', '總覽', '保底分佈'],
      ['日本語', 'ja', '概要', '天井分布'],
      ['한국어', 'kr', '개요', '천장 분포'],
      ['English', 'en', 'Overview', 'Pity Charts'],
    ]
    for (const [label, id, overview, charts] of languages) {
      await pickLanguage(page, label)
      await openView(page, overview)
      await page.locator('[data-test=overview-table]').waitFor()
      await shot(page, `7-overview-${id}`)
      await openView(page, charts)
      await page.locator('figure').nth(1).waitFor()
      await shot(page, `8-pity-charts-${id}`)
    }
    await openView(page, 'Statistics')
    await page.locator('main div.w-64').first().waitFor()
    assert.equal(await page.locator('main div.w-52').count(), chips)
  })

  assert.deepEqual(pageErrors, [], 'the page threw')
})
