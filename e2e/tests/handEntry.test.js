// Pulls entered by hand and the shared folder, in Chromium over the dev host, in a fresh demo
// world: a ten-pull added before the oldest pull the record service listed shows marked, with
// the pity it gives, and moves the pity of the 5-star after it; one of them is removed; sharing
// is turned on for a folder and this machine's file appears in it. The form and the dialog are
// photographed into artifacts/hand-entry/ in English, Simplified Chinese, Japanese and Korean.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { artifacts, launchChromium, query, startDevhost, startWorld } from '../lib/world.js'

const shots = path.join(artifacts, 'hand-entry')
mkdirSync(shots, { recursive: true })
// With the dialogs' fade-in finished, so the picture shows them as they stay.
async function shot(page, name) {
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
  )
  await page.waitForTimeout(300)
  await page.screenshot({ path: path.join(shots, `${name}.png`) })
}

const uid = 100200300
const poolType = 1

async function synchronise(page) {
  await page.getByRole('button', { name: 'Synchronize Records' }).click()
  await page.locator('.el-loading-mask').waitFor()
  await page.locator('.el-loading-mask').waitFor({ state: 'detached', timeout: 180_000 })
  await closeNotices(page)
}

async function closeNotices(page) {
  for (const close of await page.locator('.el-notification__closeBtn').all()) await close.click().catch(() => {})
  await page.waitForFunction(() => !document.querySelector('.el-notification'))
}

async function pickLanguage(page, label) {
  await page.locator('header .el-dropdown').last().hover()
  const entry = page.locator('.el-dropdown-menu__item:visible', { hasText: label })
  await entry.click()
  await entry.waitFor({ state: 'hidden' })
}

// "YYYY-MM-DD HH:MM:SS" at the mainland server's time, 8 h east of UTC.
function cnTime(unix) {
  return new Date((unix + 8 * 3600) * 1000).toISOString().slice(0, 19).replace('T', ' ')
}

const storedCount = (world) =>
  Number(query(world.db, `SELECT COUNT(*) FROM record WHERE pool_type = ${poolType} AND user_id = (SELECT id FROM user WHERE uid = ${uid})`)[0][0])

test('a ten-pull entered by hand before the oldest pull, one of it removed, and a shared folder', async (t) => {
  const world = await startWorld({ clients: 'cn' })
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

  const before = storedCount(world)
  const [[oldest]] = query(
    world.db,
    `SELECT MIN(timestamp) FROM record WHERE pool_type = ${poolType} AND user_id = (SELECT id FROM user WHERE uid = ${uid})`,
  )
  const at = Number(oldest) - 3600

  await page.locator('main nav').getByRole('button', { name: 'All Pulls', exact: true }).click()
  const rows = page.locator('[data-test=scroller] [role=row]')
  await rows.first().waitFor()
  // Every rank, so the three-stars entered show too.
  await page.getByRole('button', { name: '3★' }).click()
  await page.locator('[data-test=count]').filter({ hasText: `${before} of ${before} pulls` }).waitFor()
  const scroller = page.locator('[data-test=scroller]')
  const dialog = page.getByRole('dialog')
  const form = dialog.locator('[data-test=hand-form]')

  await t.test('the form: its checks, then a ten-pull with a 5-star as its seventh pull', async () => {
    await page.getByRole('button', { name: 'Add pulls' }).click()
    await form.waitFor()
    await dialog.getByRole('button', { name: 'Add', exact: true }).click()
    const alerts = form.getByRole('alert')
    assert.deepEqual(await alerts.allInnerTexts(), [
      'Choose the banner of these pulls.',
      'Enter the time of the pulls.',
      'Choose the item of this pull.',
    ])
    await form.getByLabel('Time').fill('2024-02-30 10:00:00')
    await alerts.filter({ hasText: 'This date and time does not exist.' }).waitFor()

    const banner = form.getByLabel('Banner')
    const banners = await banner.locator('option:not([disabled])').allInnerTexts()
    assert.ok(banners.length > 0, 'the game tables list banners of the standard pool')
    await banner.selectOption({ index: 1 })
    await form.getByLabel('Ten-pull').check()
    await form.getByLabel('Time').fill(cnTime(at))
    await form.locator('[data-test=time-read]').filter({ hasText: `(UTC+08:00) · Unix ${at}` }).waitFor()

    // The banner's list, 5-stars first and its 3-stars last; the search field takes a name.
    const search = form.getByRole('combobox', { name: 'Find an item by name or id' })
    const options = form.getByRole('listbox').getByRole('option')
    const all = await options.allInnerTexts()
    const five = all.find((o) => o.endsWith('5★')).replace(/\s*5★$/, '')
    const three = all.findLast((o) => o.endsWith('3★')).replace(/\s*3★$/, '')
    assert.ok(five && three, all.join(' | '))
    for (let i = 1; i <= 10; i++) {
      const name = i === 7 ? five : three
      await search.fill(name)
      await options.filter({ hasText: name }).first().click()
      await form.getByRole('button', { name: `Pull ${i}: ${name}` }).waitFor()
    }
    const preview = form.getByRole('region', { name: 'Preview' })
    assert.equal(await preview.locator('[data-test=preview-place]').innerText(), `0 stored pulls before them, ${before} after them.`)
    assert.match(await preview.locator('[data-test=preview-new]').innerText(), new RegExp(`7\\.\\s+7\\s+${five}: pity 7`))
    const next = await preview.locator('[data-test=preview-next]').innerText()
    const [, beforePity, afterPity] = next.match(/pity (\d+) → (\d+)$/)
    assert.equal(Number(afterPity), Number(beforePity) + 3, next)
    await shot(page, 'form-en')

    await dialog.getByRole('button', { name: 'Add', exact: true }).click()
    await dialog.waitFor({ state: 'detached' })
    await page.locator('.el-notification', { hasText: 'Pulls added' }).waitFor()
    await closeNotices(page)
    assert.equal(storedCount(world), before + 10)

    // At the bottom of the list, marked, the 5-star with its pity of 7.
    await page.locator('[data-test=count]').filter({ hasText: `${before + 10} of ${before + 10} pulls` }).waitFor()
    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight))
    await page.locator(`[data-test=scroller] [role=row][aria-rowindex="${before + 11}"]`).waitFor()
    const bottom = await rows.evaluateAll((all) =>
      all
        .sort((a, b) => Number(a.getAttribute('aria-rowindex')) - Number(b.getAttribute('aria-rowindex')))
        .slice(-11)
        .map((r) => {
          const cells = r.querySelectorAll('[role=cell]')
          return [
            cells[1].textContent.trim(),
            cells[3].textContent.trim(),
            r.querySelector('[data-test=hand-mark]') !== null,
            r.querySelector('[data-test=hand-remove]') !== null,
          ]
        }),
    )
    const entered = bottom.slice(1).reverse()
    assert.deepEqual(
      entered.map(([name, , marked, removable]) => [name, marked, removable]),
      Array.from({ length: 10 }, (_, i) => [i === 6 ? five : three, true, true]),
    )
    assert.equal(entered[6][1], '7')
    assert.deepEqual(bottom[0].slice(2), [false, false], 'the oldest pull from the service has no mark and no Remove')
    // The mark says what it means.
    await page.locator('[data-test=hand-mark]').last().hover()
    await page.getByText('Entered by hand. It stays marked until the record service lists the same pull').waitFor()

    // Five-stars alone: the new one at the bottom, and the stored one after it now counts the
    // three pulls after the new one too.
    await page.getByRole('button', { name: '4★' }).click()
    await page.getByRole('button', { name: '3★' }).click()
    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight))
    const fives = await rows.evaluateAll((all) =>
      all
        .sort((a, b) => Number(a.getAttribute('aria-rowindex')) - Number(b.getAttribute('aria-rowindex')))
        .slice(-2)
        .map((r) => [r.querySelectorAll('[role=cell]')[3].textContent.trim(), r.querySelector('[data-test=hand-mark]') !== null]),
    )
    assert.deepEqual(fives, [[afterPity, false], ['7', true]])
    await page.getByRole('button', { name: '4★' }).click()
    await page.getByRole('button', { name: '3★' }).click()

    // The statistics count them too.
    await page.locator('main nav').getByRole('button', { name: 'Statistics', exact: true }).click()
    await page.locator('main div.w-64').first().filter({ hasText: (before + 10).toLocaleString('en-US') }).waitFor()
    // Opened anew, the list shows 5- and 4-stars again; the three-stars back on.
    await page.locator('main nav').getByRole('button', { name: 'All Pulls', exact: true }).click()
    await rows.first().waitFor()
    await page.getByRole('button', { name: '3★' }).click()
  })

  await t.test('removing one pull entered by hand asks first', async () => {
    // The rows entered are the oldest, at the bottom of the list; only the rows in sight exist.
    await page.locator('[data-test=count]').filter({ hasText: `${before + 10} of ${before + 10} pulls` }).waitFor()
    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight))
    await page.locator(`[data-test=scroller] [role=row][aria-rowindex="${before + 11}"]`).waitFor()
    const marked = () => page.locator('[data-test=hand-mark]').count()
    const countBefore = await marked()
    assert.equal(countBefore, 10)
    await page.locator('[data-test=hand-remove]').last().click()
    await dialog.getByText('entered by hand?').waitFor()
    await shot(page, 'remove-en')
    await dialog.getByRole('button', { name: 'Remove', exact: true }).click()
    await page.locator('.el-notification', { hasText: 'Pull removed' }).waitFor()
    await closeNotices(page)
    await page.locator('[data-test=count]').filter({ hasText: `${before + 9} of ${before + 9} pulls` }).waitFor()
    assert.equal(storedCount(world), before + 9)
    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight))
    await page.locator(`[data-test=scroller] [role=row][aria-rowindex="${before + 10}"]`).waitFor()
    assert.equal(await marked(), countBefore - 1)
  })

  await t.test('the form in Simplified Chinese, Japanese and Korean', async () => {
    for (const [label, id, add] of [
      ['简体中文', 'zh-CN', '手动添加'],
      ['日本語', 'ja', '手動で追加'],
      ['한국어', 'kr', '직접 추가'],
    ]) {
      await pickLanguage(page, label)
      await page.getByRole('button', { name: add }).click()
      await form.waitFor()
      await form.locator('select').selectOption({ index: 1 })
      await form.locator('input[type=radio]').last().check()
      await form.locator('input[type=text]').fill(cnTime(at - 60))
      await form.getByRole('listbox').getByRole('option').first().click()
      await form.getByRole('listbox').getByRole('option').last().click()
      await dialog.locator('.el-message-box__btns button').last().click()
      await form.getByRole('alert').first().waitFor()
      await shot(page, `form-${id}`)
      await page.keyboard.press('Escape')
      await dialog.waitFor({ state: 'detached' })
    }
    await pickLanguage(page, 'English')
  })

  await t.test('sharing turned on for a folder writes this machine’s file there', async () => {
    const folder = mkdtempSync(path.join(tmpdir(), 'tallyglass-shared-'))
    t.after(() => rmSync(folder, { recursive: true, force: true }))
    const openDialog = async (menu, entry) => {
      await page.getByLabel(menu).hover()
      await page.getByRole('menuitem', { name: entry }).click()
      await dialog.locator('[data-test=share-panel]').waitFor()
    }
    await openDialog('Menu', 'Shared folder')
    await dialog.getByText('Sharing is off.').waitFor()
    // A folder that is not there is refused, with the reason.
    await dialog.getByLabel('Folder').fill(path.join(folder, 'missing'))
    await dialog.getByRole('button', { name: 'Turn on' }).click()
    await dialog.getByRole('alert').waitFor()
    assert.ok((await dialog.getByRole('alert').innerText()).length > 0)
    await dialog.getByText('Sharing is off.').waitFor()

    await dialog.getByLabel('Folder').fill(folder)
    await dialog.getByLabel('Name of this machine').fill('e2e')
    await dialog.getByRole('button', { name: 'Turn on' }).click()
    await dialog.getByRole('status').filter({ hasText: `Sharing through ${folder}` }).waitFor()
    await dialog.getByRole('button', { name: 'Share now' }).click()
    await dialog.getByRole('status').filter({ hasText: 'History shared' }).waitFor()
    assert.ok(existsSync(path.join(folder, 'Tallyglass-e2e.json')), 'this machine’s file is in the folder')
    await dialog.locator('[data-test=share-state]').filter({ hasText: 'Tallyglass-e2e.json' }).waitFor()
    // Another machine's file cut short is skipped whole, with a warning.
    writeFileSync(path.join(folder, 'Tallyglass-deck.json'), '{"info": {"version": "v1.1"')
    await dialog.getByRole('button', { name: 'Share now' }).click()
    await dialog.locator('[data-test=share-warnings]').filter({ hasText: 'Tallyglass-deck.json' }).waitFor()
    assert.equal(storedCount(world), before + 9, 'nothing of it was merged')
    await shot(page, 'share-en')
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })

    for (const [label, id, menu, entry] of [
      ['简体中文', 'zh-CN', '菜单', '共享文件夹'],
      ['日本語', 'ja', 'メニュー', '共有フォルダー'],
    ]) {
      await pickLanguage(page, label)
      await openDialog(menu, entry)
      await dialog.locator('[data-test=share-state]').waitFor()
      await shot(page, `share-${id}`)
      await page.keyboard.press('Escape')
      await dialog.waitFor({ state: 'detached' })
    }
    await pickLanguage(page, 'English')
  })

  assert.deepEqual(pageErrors, [], 'the page threw')
})
