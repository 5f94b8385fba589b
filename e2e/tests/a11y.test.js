// The page for keyboard and screen-reader users, in Chromium over the dev host: axe-core on every
// view and dialog, and one run through the player's main path with the keyboard alone.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { AxeBuilder } from '@axe-core/playwright'
import { artifacts, launchChromium, startDevhost, startWorld } from '../lib/world.js'

const reports = path.join(artifacts, 'a11y')
mkdirSync(reports, { recursive: true })

// Contrast axe finds too low on colours the page has always drawn with, as [text, background,
// where]. They stay as they are; the check still fails on any other pair, so a new control in a
// new colour is caught.
const keptContrast = [
  ['#67c23a', '#f0f9eb', "the version tag: the component kit's light success tag"],
  ['#ffffff', '#409eff', "primary buttons (Synchronize Records, Yes): the kit's primary blue"],
  ['#f87171', '#ffffff', "the current user and language in their menus: red on the menu's white"],
  // pull chips and five-star pity badges: white on the colour of how many pulls it took
  ['#ffffff', '#22d3ee', 'chips and badges under 50 pulls'],
  ['#ffffff', '#84cc16', 'chips and badges of 50 to 59 pulls'],
  ['#ffffff', '#f97316', 'chips and badges of 60 to 64 pulls'],
  ['#ffffff', '#dc2626', 'chips and badges of 65 pulls and more'],
]

function contrastOf(node) {
  return node.any.find((check) => check.id === 'color-contrast')?.data
}

function kept(rule, node) {
  const data = rule === 'color-contrast' && contrastOf(node)
  return Boolean(data) && keptContrast.some(([fg, bg]) => data.fgColor === fg && data.bgColor === bg)
}

/**
 * Runs axe on the page as it is and writes everything it reports to artifacts/a11y/NAME.json.
 * Fails on any serious or critical finding but the kept contrast ones.
 */
async function checkAxe(page, name) {
  // Colours read in the middle of a transition (a menu fading in) are neither of its ends.
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
  )
  const result = await new AxeBuilder({ page }).analyze()
  const findings = result.violations.flatMap((v) =>
    v.nodes.map((node) => ({
      rule: v.id,
      impact: v.impact,
      target: node.target.join(' '),
      colours: contrastOf(node) && `${contrastOf(node).fgColor} on ${contrastOf(node).bgColor}`,
      kept: kept(v.id, node),
      summary: node.failureSummary,
    })),
  )
  writeFileSync(path.join(reports, `${name}.json`), JSON.stringify(findings, null, 2) + '\n')
  // One line per rule and colour pair (or element): a chip colour repeats on every chip.
  const failing = findings
    .filter((f) => ['serious', 'critical'].includes(f.impact) && !f.kept)
    .map((f) => `${f.rule} (${f.impact}): ${f.colours || f.target}`)
  assert.deepEqual([...new Set(failing)], [], `axe on ${name}`)
  return findings
}

// One world, one dev host, one browser context; everything ends with the test. A test that
// needs the version dialog gets a newer published version; it offers itself at start.
async function withPage(t, worldOptions, body) {
  const world = await startWorld(worldOptions)
  t.after(() => world.stop())
  const host = await startDevhost(world)
  t.after(() => host.stop())
  const browser = await launchChromium()
  t.after(() => browser.close())
  const context = await browser.newContext({ viewport: { width: 1600, height: 900 } })
  const page = await context.newPage()
  const pageErrors = []
  page.on('pageerror', (e) => pageErrors.push(e.message))
  await page.addInitScript(() => {
    // Every pointer event the page sees; a keyboard-only run must cause none.
    window.__pointer = []
    for (const type of ['pointerdown', 'pointerup', 'pointermove', 'mousedown', 'mouseover', 'wheel']) {
      window.addEventListener(type, (e) => e.isTrusted && window.__pointer.push(type), true)
    }
    // The role of every notice as it appears (they close on their own after a few seconds).
    window.__noticeRoles = []
    new MutationObserver((mutations) => {
      for (const m of mutations) {
        for (const node of m.addedNodes) {
          if (node instanceof HTMLElement && node.classList.contains('el-notification')) {
            window.__noticeRoles.push(node.getAttribute('role'))
          }
        }
      }
    }).observe(document, { childList: true, subtree: true })
  })
  await page.goto(host.url)
  await body({ page, world })
  assert.deepEqual(pageErrors, [], 'the page threw')
}

const syncButton = (page) => page.getByRole('button', { name: /Synchronize Records|同期|同步/ })
const dialog = (page) => page.locator('.el-message-box')
const overlay = (page) => page.locator('.el-loading-mask')

async function synchronise(page) {
  await syncButton(page).click()
  await overlay(page).waitFor({ state: 'detached', timeout: 180_000 })
  await page.locator('.el-notification').first().waitFor()
}

async function openView(page, name) {
  await page.locator('main nav').getByRole('button', { name, exact: true }).click()
}

test('axe: first start, the version dialog, the menus and the tooltip', async (t) => {
  await withPage(t, { latest: 'v9.9.9' }, async ({ page }) => {
    await dialog(page).waitFor()
    await checkAxe(page, 'version-dialog')
    await page.keyboard.press('Escape')
    await dialog(page).waitFor({ state: 'hidden' })
    await syncButton(page).waitFor()
    await checkAxe(page, 'first-start')

    await page.getByRole('button', { name: 'Language' }).hover()
    await page.getByRole('menu').waitFor()
    await checkAxe(page, 'language-menu')
  })
})

test('axe: the synchronisation overlay, the synchronised pool view with its notices, the views beside it', async (t) => {
  await withPage(t, {}, async ({ page }) => {
    // The mainland side is held back, so the overlay stays up for as long as the scan needs.
    const held = []
    let holding = true
    await page.route('**/call', async (route) => {
      if (holding && route.request().postDataJSON().name.endsWith('.SyncRecordsCN')) held.push(route)
      else await route.continue()
    })
    await syncButton(page).click()
    await overlay(page).waitFor()
    while (held.length === 0) await page.waitForTimeout(50)
    assert.equal(await overlay(page).getAttribute('role'), 'status', 'the overlay text is read out')
    await checkAxe(page, 'sync-overlay')
    holding = false
    for (const route of held) await route.continue()
    await overlay(page).waitFor({ state: 'detached', timeout: 180_000 })

    // Notices are alerts: a screen reader reads each as it appears.
    await page.waitForFunction(() => window.__noticeRoles.length === 2)
    assert.deepEqual(await page.evaluate(() => window.__noticeRoles), ['alert', 'alert'])
    // A notice stays while the pointer rests on it.
    await page.locator('.el-notification').last().hover()
    await checkAxe(page, 'synchronised-with-notice')

    await page.getByRole('button', { name: 'Switch user' }).hover()
    await page.getByRole('menu').waitFor()
    await checkAxe(page, 'user-menu')
    await page.mouse.move(800, 450)
    await page.getByRole('menu').waitFor({ state: 'hidden' })

    await page.getByRole('img', { name: 'About record names' }).focus()
    await page.locator('.el-popper.is-light:visible').waitFor()
    await checkAxe(page, 'help-tooltip')
    await page.keyboard.press('Escape')
    await page.locator('.el-popper.is-light:visible').waitFor({ state: 'hidden' })

    await openView(page, 'All Pulls')
    await page.locator('[data-test=scroller] [role=row]').first().waitFor()
    await checkAxe(page, 'records')
    // The form for pulls entered by hand, with the banner's items listed.
    await page.getByRole('button', { name: 'Add pulls' }).click()
    await dialog(page).locator('[data-test=hand-form]').waitFor()
    await dialog(page).getByLabel('Banner').selectOption({ index: 1 })
    await dialog(page).getByRole('listbox').getByRole('option').first().waitFor()
    await checkAxe(page, 'add-pulls')
    await page.keyboard.press('Escape')
    await dialog(page).waitFor({ state: 'hidden' })
    await page.getByRole('button', { name: 'Menu' }).hover()
    await page.getByRole('menuitem', { name: 'Shared folder' }).click()
    await dialog(page).locator('[data-test=share-off]').waitFor()
    await checkAxe(page, 'shared-folder')
    await page.keyboard.press('Escape')
    await dialog(page).waitFor({ state: 'hidden' })
    await openView(page, 'Pity Charts')
    await page.locator('[data-test=pity-chart]').first().waitFor()
    await checkAxe(page, 'charts')
    await openView(page, 'Overview')
    await page.locator('[data-test=overview-table]').waitFor()
    await checkAxe(page, 'overview')
  })
})

// Presses Tab until the control the locator finds has the focus.
async function tabTo(page, locator, limit = 60) {
  for (let i = 0; i < limit; i++) {
    if (await locator.evaluate((el) => el === document.activeElement)) return
    await page.keyboard.press('Tab')
  }
  assert.fail(`${limit} presses of Tab did not reach ${locator}`)
}

const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent?.trim() ?? '')

// Opens a header menu from its focused trigger and picks an entry with the arrow keys and Enter.
async function pickWithKeys(page, entry) {
  await page.keyboard.press('Enter')
  await page.getByRole('menu').waitFor()
  for (let i = 0; i < 8 && (await focusedText(page)) !== entry; i++) await page.keyboard.press('ArrowDown')
  assert.equal(await focusedText(page), entry)
  await page.keyboard.press('Enter')
  await page.getByRole('menu').waitFor({ state: 'hidden' })
}

test('keyboard alone: synchronise, switch user, pool type and language, open the version dialog', async (t) => {
  await withPage(t, { latest: 'v9.9.9' }, async ({ page, world }) => {
    // The newer version offers itself at start; Escape puts the dialog away.
    await dialog(page).waitFor()
    await page.keyboard.press('Escape')
    await dialog(page).waitFor({ state: 'hidden' })
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en')

    await tabTo(page, syncButton(page))
    await page.keyboard.press('Enter')
    await overlay(page).waitFor({ state: 'detached', timeout: 180_000 })
    await page.waitForFunction(() => window.__noticeRoles.length === 2)
    const cards = page.locator('main div.w-64')
    await cards.first().waitFor()

    const os = JSON.parse(readFileSync(path.join(world.dir, 'servers/os-history.json'), 'utf8')).pools
    await tabTo(page, page.getByRole('button', { name: 'Switch user' }))
    await pickWithKeys(page, 'America 500600700')
    await cards.first().filter({ hasText: String(os[1].length) }).waitFor()

    // The checked type is the group's one tab stop; an arrow checks the next and takes the focus.
    await tabTo(page, page.getByRole('radio', { checked: true }))
    assert.equal(await focusedText(page), 'Standard Procurement')
    await page.keyboard.press('ArrowDown')
    assert.equal(await focusedText(page), 'Targeted Procurement')
    assert.equal(await page.getByRole('radio', { checked: true }).innerText(), 'Targeted Procurement')
    await page.waitForFunction(() => document.querySelectorAll('main div.w-64').length === 8)

    const language = page.getByRole('button', { name: 'Language' })
    await tabTo(page, language)
    // Escape closes a menu and leaves the focus on its trigger.
    await page.keyboard.press('Enter')
    await page.getByRole('menu').waitFor()
    await page.keyboard.press('Escape')
    await page.getByRole('menu').waitFor({ state: 'hidden' })
    assert.ok(await language.evaluate((el) => el === document.activeElement), 'focus back on the trigger')
    await pickWithKeys(page, '日本語')
    await page.getByRole('radio', { name: '限定訪問', checked: true }).waitFor()
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja')

    // The version tag is a button named in the page's language.
    const version = page.getByRole('button', { name: 'バージョン v0.5.4：更新を確認' })
    await tabTo(page, version)
    await page.keyboard.press('Enter')
    await dialog(page).waitFor()
    assert.equal((await dialog(page).locator('.el-message-box__title').innerText()).trim(), 'v9.9.9')
    assert.ok(await dialog(page).evaluate((box) => box.contains(document.activeElement)), 'focus in the dialog')
    await page.keyboard.press('Escape')
    await dialog(page).waitFor({ state: 'hidden' })
    assert.equal(await page.locator('.el-loading-mask').count(), 0, 'no update started')

    assert.deepEqual(await page.evaluate(() => window.__pointer), [], 'pointer events')
  })
})
