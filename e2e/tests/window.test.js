// The real program's window under Xvfb, driven through WebKitWebDriver: one synchronisation
// the way a player does it, checked on screen and in the database.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { clickUntil, openWindow, startXvfb, synchronisationBegan } from '../lib/window.js'
import { query, screenshotPath, startWorld, until } from '../lib/world.js'

function historyTotal(world, client) {
  const history = JSON.parse(readFileSync(path.join(world.dir, `servers/${client}-history.json`), 'utf8'))
  return Object.values(history.pools).reduce((s, pulls) => s + pulls.length, 0)
}

test('the real window: one click synchronises both clients and the pulls are stored', async (t) => {
  const world = await startWorld()
  t.after(() => world.stop())
  const xvfb = await startXvfb()
  t.after(() => xvfb.stop())
  // Painted on the CPU without compositing, as under any display without a usable GPU.
  const win = await openWindow(world, xvfb.display, { WEBKIT_DISABLE_COMPOSITING_MODE: '1' })
  t.after(() => win.stop())
  const { call, run } = win
  const clicks = await clickUntil(win, 'Synchronize Records', () => synchronisationBegan(win))
  if (clicks > 1) t.diagnostic(`the click on Synchronize Records was heard at try ${clicks}`)

  const titles = await until(
    'the two notices',
    async () => {
      const shown = await run(
        "return [...document.querySelectorAll('.el-notification__title')].map((e) => e.textContent.trim())",
      )
      return shown.length >= 2 ? shown : null
    },
    180_000,
  )
  assert.deepEqual(titles, ['China 100200300 Synchronization Success', 'America 500600700 Synchronization Success'])
  await until('the overlay to close', async () => (await run("return document.querySelectorAll('.el-loading-mask').length")) === 0)
  const shot = await call('GET', '/screenshot')
  writeFileSync(screenshotPath('window-synchronised'), Buffer.from(shot, 'base64'))

  const users = query(world.db, 'SELECT uid, game_server FROM user ORDER BY id')
  assert.deepEqual(users, [['100200300', 'cn'], ['500600700', 'us']])
  const perUser = query(world.db, 'SELECT user_id, COUNT(*) FROM record GROUP BY user_id ORDER BY user_id')
  assert.deepEqual(perUser, [['1', String(historyTotal(world, 'cn'))], ['2', String(historyTotal(world, 'os'))]])
})
