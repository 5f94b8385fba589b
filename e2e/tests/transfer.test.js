// Export and import in Chromium over the dev host, in the demo world after a synchronisation:
// each format downloaded and read back against the store, then a file uploaded through the
// import control, previewed, confirmed and reported, and found in the store.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { artifacts, launchChromium, query, startDevhost, startWorld } from '../lib/world.js'

const shots = path.join(artifacts, 'transfer')
mkdirSync(shots, { recursive: true })
const shot = (page, name) => page.screenshot({ path: path.join(shots, `${name}.png`) })

// Until no transition runs (an endless spinner aside), so that a picture shows where things end.
const settled = (page) =>
  page.waitForFunction(() =>
    document
      .getAnimations()
      .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
  )

async function closeNotices(page) {
  for (const close of await page.locator('.el-notification__closeBtn').all()) await close.click()
  await page.waitForFunction(() => !document.querySelector('.el-notification'))
}

async function synchronise(page) {
  await page.getByRole('button', { name: 'Synchronize Records' }).click()
  await page.locator('.el-loading-mask').waitFor()
  await page.locator('.el-loading-mask').waitFor({ state: 'detached', timeout: 180_000 })
  await closeNotices(page)
}

async function download(page, label) {
  await page.locator('[data-test=export]').click()
  const item = page.locator('.el-dropdown-menu__item:visible', { hasText: label })
  const [file] = await Promise.all([page.waitForEvent('download'), item.click()])
  const saved = path.join(shots, file.suggestedFilename())
  await file.saveAs(saved)
  await page.locator('.el-notification', { hasText: 'History exported' }).waitFor()
  await closeNotices(page)
  return { name: file.suggestedFilename(), bytes: readFileSync(saved) }
}

test('export downloads and import uploads over the dev host', async (t) => {
  const world = await startWorld()
  t.after(() => world.stop())
  const host = await startDevhost(world)
  t.after(() => host.stop())
  const browser = await launchChromium()
  t.after(() => browser.close())
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 }, acceptDownloads: true })
  const pageErrors = []
  page.on('pageerror', (e) => pageErrors.push(e.message))
  await page.goto(host.url)
  await synchronise(page)

  const stored = Number(query(world.db, 'SELECT COUNT(*) FROM record')[0][0])
  const accounts = query(world.db, 'SELECT uid, game_server FROM user ORDER BY id')
  assert.ok(stored > 0 && accounts.length > 0, 'the synchronisation stored pulls')
  let exported

  await t.test('each format downloads under a dated name and holds every stored pull', async () => {
    const json = await download(page, 'JSON (interchange)')
    assert.match(json.name, /^Tallyglass-\d{8}-\d{6}\.json$/)
    exported = JSON.parse(json.bytes.toString('utf8'))
    assert.equal(exported.info.version, 'v1.1')
    assert.deepEqual(
      exported.gfl2.map((a) => [a.uid, a.server]),
      accounts,
    )
    assert.equal(
      exported.gfl2.reduce((n, a) => n + a.list.length, 0),
      stored,
    )

    const csv = await download(page, 'CSV table')
    assert.match(csv.name, /\.csv$/)
    const text = csv.bytes.toString('utf8')
    assert.ok(text.startsWith('\uFEFFuid,server,pool_type,pool_name,id,'), 'byte-order mark and header')
    assert.equal(text.trimEnd().split(/\r?\n/).length, stored + 1)

    const xlsx = await download(page, 'XLSX workbook')
    assert.match(xlsx.name, /\.xlsx$/)
    assert.deepEqual([...xlsx.bytes.subarray(0, 4)], [0x50, 0x4b, 0x03, 0x04], 'a zip, byte for byte')
  })

  await t.test('an uploaded file is previewed, imported on confirmation and reported per account', async () => {
    // The exported history again, plus the first account's pulls under an account not stored.
    const [first] = exported.gfl2
    const newcomer = { ...first, uid: '999000111', server: 'intl', timezone: 0 }
    const file = { ...exported, gfl2: [...exported.gfl2, newcomer] }
    await page.locator('[data-test=import-file]').setInputFiles({
      name: 'from-another-pc.json',
      mimeType: 'application/json',
      buffer: Buffer.from(JSON.stringify(file)),
    })

    const box = page.locator('.el-message-box')
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__title').innerText()).trim(), 'Import from-another-pc.json?')
    const rows = await box.locator('tbody tr').evaluateAll((trs) =>
      trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim())),
    )
    // One row per account and pool type; the stored accounts gain nothing, the new one all.
    const types = (a) => new Set(a.list.map((p) => p.pool_type)).size
    assert.equal(rows.length, exported.gfl2.reduce((n, a) => n + types(a), 0) + types(first))
    const newRows = rows.filter((r) => r[0] === 'Global 999000111')
    assert.equal(newRows.length, types(first))
    assert.equal(newRows.reduce((n, r) => n + Number(r[3]), 0), first.list.length)
    for (const r of rows.filter((r) => r[0] !== 'Global 999000111')) assert.equal(r[3], '0', r.join(' '))
    for (const r of rows) assert.ok(Number(r[2]) > 0, r.join(' '))
    // The box fades in; its picture is taken once it stands.
    await settled(page)
    await shot(page, '1-preview')
    assert.equal(Number(query(world.db, 'SELECT COUNT(*) FROM record')[0][0]), stored, 'nothing stored yet')

    await box.locator('.el-message-box__btns .el-button--primary').click()
    const notice = page.locator('.el-notification', { hasText: 'Global 999000111 Import Complete' })
    await notice.waitFor({ timeout: 60_000 })
    await settled(page)
    await shot(page, '2-notices')
    const lines = await notice.locator('.el-notification__content p').allInnerTexts()
    assert.equal(lines.length, types(first))
    for (const line of lines) assert.match(line, /^.+: (\d+) in file, \1 added$/)
    assert.equal(
      await page.locator('.el-notification', { hasText: 'Import Complete' }).count(),
      exported.gfl2.length + 1,
      'one notice per account',
    )

    assert.equal(Number(query(world.db, 'SELECT COUNT(*) FROM record')[0][0]), stored + first.list.length)
    assert.deepEqual(query(world.db, "SELECT game_server FROM user WHERE uid = 999000111"), [['intl']])
    // The user list was reloaded: the new account can be picked.
    await page.locator('header .el-dropdown').first().hover()
    await page.locator('.el-dropdown-menu__item:visible', { hasText: '999000111' }).waitFor()
    assert.deepEqual(pageErrors, [])
  })
})
