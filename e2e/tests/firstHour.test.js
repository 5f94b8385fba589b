// A player's first hour, in each of the page's languages, in Chromium over the dev host: the
// empty start, an export with nothing to export, an import of a file that is not one of ours, a
// synchronisation with only the overseas game installed, then the statistics and the views
// beside them. At every step the page is photographed, every character on it must be one the
// fonts can draw, each error notice must say what to do on its second line, and the Japanese and
// Korean pages must hold no English but proper names.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { artifacts, launchChromium, startDevhost, startWorld } from '../lib/world.js'

const shots = path.join(artifacts, 'first-hour')
mkdirSync(shots, { recursive: true })

// Chromium's language, the page's locale id, and <html lang> as the page declares it.
const languages = [
  ['en-US', 'en', 'en'],
  ['zh-CN', 'zh-CN', 'zh-CN'],
  ['zh-TW', 'zh-TW', 'zh-TW'],
  ['ja-JP', 'ja', 'ja'],
  ['ko-KR', 'kr', 'ko'],
]

// Words in Latin letters a Japanese or Korean page may show: names of programs, files, formats
// and settings, the same in every language.
const properNames = new Set([
  'Tallyglass',
  'Tallyglass.log',
  'JSON',
  'CSV',
  'XLSX',
  'json',
  'csv',
  'USERPROFILE',
  'Wine',
  'Steam',
  'Proton',
  'Windows',
  // The time zone the records and the chips' tooltips name (the test machine's).
  'UTC',
])

// Until no transition runs (an endless spinner aside), so that a picture shows where things end.
const settled = (page) =>
  page.waitForFunction(() =>
    document
      .getAnimations()
      .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
  )

/**
 * The characters on the page that no font draws. Each distinct character is drawn in the page's
 * font list onto a canvas and compared with a character no font has (drawn as the fallback's
 * empty box): a character that looks the same, or draws nothing, is not drawn. The font's
 * subsets for the characters are loaded first, as the page would load them to show them.
 */
async function undrawable(page) {
  return page.evaluate(async () => {
    const text = document.body.innerText
    const chars = [...new Set([...text].filter((c) => !/\s/.test(c)))]
    const family = getComputedStyle(document.documentElement).fontFamily
    await document.fonts.load(`32px ${family}`, chars.join(''))
    await document.fonts.ready
    const canvas = document.createElement('canvas')
    canvas.width = 48
    canvas.height = 48
    const ctx = canvas.getContext('2d', { willReadFrequently: true })
    ctx.font = `32px ${family}`
    const draw = (c) => {
      ctx.clearRect(0, 0, 48, 48)
      ctx.fillText(c, 4, 36)
      return Array.from(ctx.getImageData(0, 0, 48, 48).data.filter((_, i) => i % 4 === 3)).join('')
    }
    const blank = draw(' ')
    const boxes = new Set(['\u{10FFFD}', '\u{F0000}'].map(draw))
    return chars.filter((c) => {
      const drawn = draw(c)
      return drawn === blank || boxes.has(drawn)
    })
  })
}

/**
 * Words in Latin letters on the page that are no proper name. File paths are left out, and so
 * is what the page marks as English (the program's own words for a file's fault, shown as they
 * came beside the page's own explanation).
 */
async function english(page) {
  const text = await page.evaluate(() => {
    let all = document.body.innerText
    for (const el of document.body.querySelectorAll('[lang=en]')) all = all.replace(el.innerText, ' ')
    return all
  })
  const words = text.replace(/\S*\/\S*/g, ' ').match(/[A-Za-z][A-Za-z.]*[A-Za-z]/g) ?? []
  return [...new Set(words.filter((w) => !properNames.has(w)))]
}

async function check(page, id, step) {
  await settled(page)
  await page.screenshot({ path: path.join(shots, `${id}-${step}.png`) })
  assert.deepEqual(await undrawable(page), [], `${step}: characters no font draws`)
  if (id === 'ja' || id === 'kr') assert.deepEqual(await english(page), [], `${step}: English on the page`)
}

// The notices on screen, oldest first.
const notices = (page) =>
  page.locator('.el-notification').evaluateAll((all) =>
    all.map((n) => ({
      type: ['success', 'error', 'info'].find((k) => n.querySelector(`.el-notification--${k}`)) ?? 'other',
      lines: [...n.querySelectorAll('.el-notification__content p')].map((p) => p.textContent.trim()),
    })),
  )

async function closeNotices(page) {
  await page.keyboard.press('Escape')
  await page.waitForFunction(() => !document.querySelector('.el-notification'))
}

for (const [locale, id, lang] of languages) {
  test(`the first hour in ${id}`, async (t) => {
    const world = await startWorld({ clients: 'os', osPulls: '1:120,3:160,4:40' })
    t.after(() => world.stop())
    const host = await startDevhost(world)
    t.after(() => host.stop())
    const browser = await launchChromium()
    t.after(() => browser.close())
    const page = await browser.newPage({ viewport: { width: 1600, height: 900 }, locale })
    const pageErrors = []
    page.on('pageerror', (e) => pageErrors.push(e.message))
    await page.goto(host.url)

    // Before any pull: what Tallyglass does, how to get pulls, and an Import.
    const start = page.locator('[data-test=empty-start]')
    await start.waitFor()
    await page.waitForFunction((l) => document.documentElement.lang === l, lang)
    assert.equal(await start.locator('p').count(), 3)
    await start.locator('[data-test=empty-start-import]').waitFor()
    await check(page, id, '1-empty-start')

    // Nothing to export yet: said so, with what to do.
    await page.locator('[data-test=export]').click()
    await page.locator('.el-dropdown-menu__item:visible').first().click()
    await page.locator('.el-notification').waitFor()
    const nothing = await notices(page)
    assert.equal(nothing.length, 1)
    assert.equal(nothing[0].type, 'info')
    assert.equal(nothing[0].lines.length, 2, 'nothing to export, and what to do')
    await check(page, id, '2-nothing-to-export')
    await closeNotices(page)

    // A file that is not ours: our own sentence, the reader's words, then which files an import
    // reads.
    await start.locator('[data-test=empty-start-file]').setInputFiles({
      name: 'notes.txt',
      mimeType: 'text/plain',
      buffer: Buffer.from('just some notes'),
    })
    await page.locator('.el-notification').waitFor()
    const refused = await notices(page)
    assert.equal(refused[0].type, 'error')
    assert.doesNotMatch(refused[0].lines[0], /^line 1:/, 'our own sentence comes first')
    assert.match(refused[0].lines[1], /^line 1: this looks like a table with another header/)
    assert.match(refused[0].lines[2], /\.json.*\.csv/, 'which files an import reads')
    await check(page, id, '3-import-refused')
    await closeNotices(page)

    // Synchronise with only the overseas game: the mainland side says where it looked.
    await page.locator('footer .el-button--primary').click()
    await page.locator('.el-loading-mask').waitFor()
    await page.locator('.el-loading-mask').waitFor({ state: 'detached', timeout: 180_000 })
    await page.waitForFunction(() => document.querySelectorAll('.el-notification').length >= 2)
    const synced = await notices(page)
    assert.deepEqual(
      synced.map((n) => n.type),
      ['error', 'success'],
    )
    assert.equal(synced[0].lines.length, 2)
    assert.match(synced[0].lines[1], /少女前线2：追放\/Player\.log/, 'where the log was looked for')
    await start.waitFor({ state: 'detached' })
    await page.locator('main div.w-64').first().waitFor()
    await check(page, id, '4-synchronised')
    await closeNotices(page)

    // Every figure says what it counts, on focus as on hover.
    await page.locator('main > div').first().locator('[data-pool-type="3"]').click()
    await page.waitForFunction(() => document.querySelectorAll('main div.w-64').length === 8)
    const cards = page.locator('[data-test=card]')
    for (let i = 0; i < 8; i++) {
      await cards.nth(i).focus()
      const tip = page.locator('.el-popper.is-dark:visible').last()
      await tip.waitFor()
      assert.ok((await tip.innerText()).trim().length > 10, `card ${i} explains its figure`)
      if (i === 7) await check(page, id, '5-figure-explained')
      await page.keyboard.press('Escape')
    }
    // A chip shows its whole name with the pull time.
    await page.locator('main div.w-52 [tabindex="0"]').first().focus()
    await page.locator('[data-test=chip-name]:visible').waitFor()
    await check(page, id, '6-chip-name')
    await page.keyboard.press('Escape')

    const drawn = { records: '[data-test=scroller] [role=row]', charts: 'main figure >> nth=1', overview: '[data-test=overview-table]' }
    for (const [view, shown] of Object.entries(drawn)) {
      await page.locator(`nav [data-view=${view}]`).click()
      await page.locator(shown).first().waitFor()
      await check(page, id, `7-${view}`)
    }
    assert.deepEqual(pageErrors, [], 'the page threw')
  })
}
