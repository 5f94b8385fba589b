// A damaged Tallyglass.db in Chromium over the dev host: the dev host still starts, the page says
// what is wrong and leaves the file as it was, and its restore puts the newest backup in place
// and goes on to the history without a restart. Without a backup it says so and changes nothing.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { openSync, readdirSync, readFileSync, rmSync, writeSync, closeSync } from 'node:fs'
import path from 'node:path'
import { launchChromium, screenshotPath, startDevhost, startWorld } from '../lib/world.js'

async function synchronise(page) {
  await page.getByRole('button', { name: 'Synchronize Records' }).click()
  await page.locator('.el-loading-mask').waitFor()
  await page.locator('.el-loading-mask').waitFor({ state: 'detached', timeout: 180_000 })
  for (const close of await page.locator('.el-notification__closeBtn').all()) await close.click()
  await page.waitForFunction(() => !document.querySelector('.el-notification'))
}

// The statistics cards of the current user and pool type, as the page shows them.
const cards = (page) => page.locator('main div.w-64').allInnerTexts()

// The page's header bytes scribbled over, as a failing disk or a careless tool leaves it.
function damage(db) {
  const fd = openSync(db, 'r+')
  writeSync(fd, Buffer.alloc(12, 0xa5), 0, 12, 100)
  closeSync(fd)
}

// A world whose store holds both accounts' histories, the dev host stopped again; with a backup of
// that store when asked.
async function storedWorld(t, browser, { backup }) {
  const world = await startWorld()
  t.after(() => world.stop())
  const host = await startDevhost(world)
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } })
  await page.goto(host.url)
  await synchronise(page)
  await page.locator('main div.w-64').first().waitFor()
  const shown = await cards(page)
  await page.close()
  await host.stop()
  // The synchronisation that stored the histories took a backup of them; the newest is the one a
  // restore puts in place. Without one asked for, there is none.
  const backups = path.join(world.dir, 'backups')
  if (!backup) rmSync(backups, { recursive: true, force: true })
  const newest = backup ? readdirSync(backups).filter((f) => f.endsWith('.db')).sort().at(-1) : undefined
  assert.ok(!backup || newest, 'a backup was taken after the synchronisation')
  damage(world.db)
  return { world, shown, newest }
}

test('a damaged store: the page tells it and restores the newest backup', async (t) => {
  const browser = await launchChromium()
  t.after(() => browser.close())
  const { world, shown, newest } = await storedWorld(t, browser, { backup: true })
  const before = readFileSync(world.db)

  const host = await startDevhost(world)
  t.after(() => host.stop())
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 }, locale: 'ja-JP' })
  const pageErrors = []
  page.on('pageerror', (e) => pageErrors.push(e.message))
  await page.goto(host.url)
  const panel = page.locator('[data-test=store-problem]')
  await panel.waitFor()
  // In the browser's language (nothing could be read from the store, nor stored in it).
  await page.getByRole('heading', { name: 'Tallyglass はデータベースを使えません' }).waitFor()
  assert.match(await panel.getAttribute('data-condition'), /^(damaged|notDatabase)$/)
  assert.ok((await page.locator('[data-test=store-problem-backup]').innerText()).includes(newest), newest)
  assert.equal(await page.locator('footer').count(), 0, 'no synchronise, import or export')
  await page.screenshot({ path: screenshotPath('damaged-store') })
  assert.ok(readFileSync(world.db).equals(before), 'the damaged file was written to')

  await page.locator('[data-test=store-problem-restore]').click()
  await panel.waitFor({ state: 'detached' })
  // The history is back, with no restart: the same cards as before the damage.
  await page.locator('main div.w-64').first().waitFor()
  assert.deepEqual(await cards(page), shown)
  await page.locator('.el-notification', { hasText: 'バックアップを復元しました' }).waitFor()
  const aside = readdirSync(world.dir).filter((f) => f.startsWith('Tallyglass.db.damaged-'))
  assert.equal(aside.length, 1)
  assert.ok(readFileSync(path.join(world.dir, aside[0])).equals(before), 'the damaged file is kept as it was')
  assert.deepEqual(pageErrors, [])
})

test('a damaged store without a backup: the page says so and changes nothing', async (t) => {
  const browser = await launchChromium()
  t.after(() => browser.close())
  const { world } = await storedWorld(t, browser, { backup: false })
  const before = readFileSync(world.db)

  const host = await startDevhost(world)
  t.after(() => host.stop())
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } })
  await page.goto(host.url)
  await page.locator('[data-test=store-problem]').waitFor()
  assert.match(await page.locator('[data-test=store-problem-no-backup]').innerText(), /There is no backup to restore: .*backups holds none/)
  assert.equal(await page.locator('[data-test=store-problem-restore]').count(), 0)
  await page.locator('[data-test=store-problem-retry]').click()
  await page.waitForTimeout(500)
  await page.locator('[data-test=store-problem]').waitFor()
  assert.ok(readFileSync(world.db).equals(before), 'the damaged file was written to')
  assert.deepEqual(readdirSync(world.dir).filter((f) => f.startsWith('Tallyglass.db')), ['Tallyglass.db'])
})
