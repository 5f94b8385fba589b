// A player's second hour, in each of the page's languages, in Chromium over the dev host: the
// update prompt at start (in the stored language, and not again after No), a first
// synchronisation the record service turns away (the empty start stays, with what failed and
// what to do), the program's own workbook given to Import, and a history imported for an account
// whose game is not on this computer (named from the file, with the chips explained). Every step
// is photographed into e2e/artifacts/second-hour.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { artifacts, launchChromium, startDevhost, startWorld } from '../lib/world.js'

const shots = path.join(artifacts, 'second-hour')
mkdirSync(shots, { recursive: true })

const languages = [
  ['en-US', 'en'],
  ['zh-CN', 'zh-CN'],
  ['zh-TW', 'zh-TW'],
  ['ja-JP', 'ja'],
  ['ko-KR', 'kr'],
]

// Latin words a Japanese or Korean page may show: names of programs, files and formats.
const properNames = new Set(['Tallyglass', 'Tallyglass.log', 'JSON', 'CSV', 'XLSX', 'UTC'])

const settled = (page) =>
  page.waitForFunction(() =>
    document
      .getAnimations()
      .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
  )

// Latin words in a part of the page that are no proper name; what the page marks as English (the
// program's own words) and paths are left out.
async function english(locator) {
  const text = await locator.evaluate((root) => {
    let all = root.innerText
    for (const el of root.querySelectorAll('[lang=en]')) all = all.replace(el.innerText, ' ')
    return all
  })
  const words = text.replace(/\S*[/\\]\S*/g, ' ').match(/[A-Za-z][A-Za-z.]*[A-Za-z]/g) ?? []
  return [...new Set(words.filter((w) => !properNames.has(w)))]
}

// Until the tooltip that holds the element has faded in.
const shown = (page, selector) =>
  page.waitForFunction((sel) => {
    const popper = document.querySelector(sel)?.closest('.el-popper')
    return popper && getComputedStyle(popper).opacity === '1'
  }, selector)

async function shoot(page, id, step) {
  await settled(page)
  await page.screenshot({ path: path.join(shots, `${id}-${step}.png`) })
}

const notices = (page) =>
  page.locator('.el-notification').evaluateAll((all) =>
    all.map((n) => ({
      type: ['success', 'error', 'info'].find((k) => n.querySelector(`.el-notification--${k}`)) ?? 'other',
      title: n.querySelector('.el-notification__title')?.textContent.trim() ?? '',
      lines: [...n.querySelectorAll('.el-notification__content p')].map((p) => p.textContent.trim()),
      box: n.getBoundingClientRect().toJSON(),
    })),
  )

async function closeNotices(page) {
  await page.keyboard.press('Escape')
  await page.waitForFunction(() => !document.querySelector('.el-notification'))
}

// An export of a Japan account whose game is not installed here: names and ranks as the
// file carries them, three five-stars, one of them a lost 50/50's item.
function carriedFile() {
  const names = { 2001: ['Ammo Box', 3], 2002: ['Colphne', 4], 1026: ['Qiongjiu', 5], 1033: ['Peritya of a Very Long Overseas Name', 5] }
  const pattern = [2001, 2001, 2002, 2001, 2001, 2001, 2001, 2002, 2001, 2001]
  const list = []
  let t = 1734000000
  for (let i = 0; i < 180; i++) {
    let item = pattern[i % pattern.length]
    if (i === 61) item = 1033
    if (i === 62 + 55 || i === 170) item = 1026
    const [name, rank] = names[item]
    list.push({ pool_type: '3', pool_id: '30001', item_id: String(item), timestamp: String(t++), name, rank: String(rank) })
  }
  return JSON.stringify({
    info: { export_app: 'Tallyglass', export_app_version: 'v0.5.4', export_timestamp: 1765950000, version: 'v1.0' },
    gfl2: [{ uid: '424242', server: 'jp', timezone: 0, lang: 'en', list }],
  })
}

for (const [locale, id] of languages) {
  test(`the second hour in ${id}`, async (t) => {
    // The CN service turns the login away on every page; no overseas game is installed.
    const world = await startWorld({ clients: 'cn', cnFault: 'code:0:0', latest: 'v9.9.9' })
    t.after(() => world.stop())
    const host = await startDevhost(world)
    t.after(() => host.stop())
    const browser = await launchChromium()
    t.after(() => browser.close())
    const context = await browser.newContext({ viewport: { width: 1600, height: 900 }, locale })
    const page = await context.newPage()
    const pageErrors = []
    page.on('pageerror', (e) => pageErrors.push(e.message))
    await page.goto(host.url)

    // The update prompt comes in the page's language, not before it.
    const box = page.locator('.el-message-box')
    await box.waitFor()
    await page.waitForFunction((l) => document.documentElement.lang === (l === 'kr' ? 'ko' : l), id)
    const message = await box.locator('.el-message-box__message').innerText()
    if (id === 'en') assert.equal(message, 'There is a new version available, do you want to update?')
    else assert.notEqual(message, 'There is a new version available, do you want to update?')
    await shoot(page, id, '1-update-prompt')
    await box.locator('.el-message-box__btns .el-button:not(.el-button--primary)').click()
    await box.waitFor({ state: 'detached' })

    // A first synchronisation that fails: both notices stay, side by side, and the empty start
    // says what failed and what to do.
    await page.locator('footer .el-button--primary').click()
    await page.locator('.el-loading-mask').waitFor()
    await page.locator('.el-loading-mask').waitFor({ state: 'detached', timeout: 180_000 })
    await page.waitForFunction(() => document.querySelectorAll('.el-notification').length >= 2)
    await page.waitForTimeout(6000) // longer than a success notice lives
    const failed = await notices(page)
    assert.deepEqual(failed.map((n) => n.type), ['error', 'error'])
    for (const n of failed) assert.equal(n.lines.length, 2, `${n.title}: what to do`)
    const [a, b] = failed.map((n) => n.box)
    assert.ok(a.bottom <= b.top || b.bottom <= a.top, 'the notices do not overlap')
    const start = page.locator('[data-test=empty-start]')
    await start.waitFor()
    const alert = start.locator('[role=alert]')
    await alert.waitFor()
    if (id === 'en') {
      assert.match(await alert.innerText(), /refused the login/)
    }
    if (id === 'ja' || id === 'kr') assert.deepEqual(await english(start), [], 'English in the empty start')
    await shoot(page, id, '2-failed-sync')
    await closeNotices(page)

    // The account without pulls is marked in the user menu, and named in the header.
    await page.locator('[data-test=current-user]').hover()
    await page.locator('[data-test=no-pulls]:visible').first().waitFor()
    await shoot(page, id, '3-user-menu')
    await page.mouse.move(800, 600)

    // A new tab: the version said No to is not offered again; the tag says it exists. It is a
    // narrow one (a browser window, not the program's), where the welcome card keeps its distance
    // from the pool-type column.
    const again = await context.newPage()
    await again.setViewportSize({ width: 950, height: 900 })
    await again.goto(host.url)
    await again.locator('[data-test=update-available]').waitFor()
    await again.waitForTimeout(1500)
    assert.equal(await again.locator('.el-message-box').count(), 0, 'no prompt after No')
    await again.locator('[data-test=empty-start]').waitFor()
    const gap = await again.evaluate(() => {
      const card = document.querySelector('[data-test=empty-start]').getBoundingClientRect()
      const column = document.querySelector('[role=radiogroup]').getBoundingClientRect()
      return card.left - column.right
    })
    assert.ok(gap >= 12, `the welcome card is ${gap} px from the column`)
    await shoot(again, id, '3-narrow')
    await again.close()

    // The program's own workbook given to Import.
    await start.locator('[data-test=empty-start-file]').setInputFiles({
      name: 'Tallyglass.xlsx',
      mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
      buffer: Buffer.from('PK\x03\x04\x14\x00\x06\x00workbook', 'latin1'),
    })
    await page.locator('.el-notification').waitFor()
    const workbook = (await notices(page))[0]
    assert.equal(workbook.type, 'error')
    assert.equal(workbook.lines.length, 2)
    assert.doesNotMatch(workbook.lines.join(' '), /not JSON/)
    if (id === 'en') {
      assert.equal(workbook.lines[1], 'Workbooks are for reading in a spreadsheet; import the JSON or CSV export instead.')
    }
    await shoot(page, id, '4-workbook')
    await closeNotices(page)

    // A history of an account whose game is not here: named from the file, and it says so.
    await start.locator('[data-test=empty-start-file]').setInputFiles({
      name: 'history.json',
      mimeType: 'application/json',
      buffer: Buffer.from(carriedFile()),
    })
    await page.locator('.el-message-box__btns .el-button--primary').click()
    await page.waitForFunction(() => document.querySelectorAll('.el-notification--success').length >= 1)
    await closeNotices(page)
    // The imported account is the one with pulls; pick it.
    await page.locator('[data-test=current-user]').hover()
    await page.locator('.el-dropdown-menu__item:visible', { hasText: '424242' }).click()
    // The menu gives the focus back to its trigger as it goes; only then is the focus the test's.
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.el-dropdown__popper')].every((p) => p.style.display === 'none'),
    )
    await page.locator('main [data-pool-type="3"]').click()
    await page.locator('[data-test=names-from-file]').waitFor()
    await page.locator('main div.w-52').first().waitFor()
    assert.equal(await page.locator('main div.w-52').count(), 3)
    await shoot(page, id, '5-imported')

    // The chips explained: the lost 50/50 in its tooltip, and the legend behind the "?". The
    // pointer is put away from the menus it last used.
    await page.mouse.move(1000, 700)
    await page.locator('main div.w-52', { has: page.locator('[data-test=badge]') }).locator('[tabindex="0"]').focus()
    await page.locator('[data-test=chip-lost]:visible').waitFor()
    await shown(page, '[data-test=chip-lost]')
    await shoot(page, id, '6-chip-lost')
    await page.keyboard.press('Escape')
    await page.locator('[role=img][tabindex="0"]').focus()
    await page.locator('[data-test=chip-legend]:visible').waitFor()
    await shown(page, '[data-test=chip-legend]')
    await shoot(page, id, '7-chip-legend')
    await page.keyboard.press('Escape')

    // Share: a picture 1200 px wide of this view, downloaded in a browser.
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('[data-test=share-picture]').click()])
    assert.match(download.suggestedFilename(), /^Tallyglass-\d{8}-\d{6}\.png$/)
    const picture = path.join(shots, `${id}-10-share.png`)
    await download.saveAs(picture)
    const png = readFileSync(picture)
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG')
    assert.equal(png.readUInt32BE(16), 1200, 'the picture is 1200 px wide')
    await page.locator('.el-notification--success').waitFor()
    await closeNotices(page)

    // All Pulls says which zone its times are in.
    await page.locator('nav [data-view=records]').click()
    await page.locator('[data-test=time-zone]').waitFor()
    await shoot(page, id, '8-records')
    // The overview lights no pool type.
    await page.locator('nav [data-view=overview]').click()
    await page.locator('[data-test=overview-table]').waitFor()
    assert.equal(await page.locator('[role=radio][aria-checked=true]').count(), 0)
    await shoot(page, id, '9-overview')
    assert.deepEqual(pageErrors, [], 'the page threw')
  })
}
