// The real program's window under Xvfb, driven through WebKitWebDriver: one synchronisation
// the way a player does it, checked on screen and in the database.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { readFileSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import path from 'node:path'
import { bin, query, screenshotPath, spawnUntil, startWorld, stop, worldEnv } from '../lib/world.js'

// An Xvfb of our own: it writes the display number it took once it accepts clients.
function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  })
  return new Promise((resolve, reject) => {
    let text = ''
    child.stdio[3].on('data', (d) => {
      text += d
      if (text.includes('\n')) resolve({ display: `:${text.trim()}`, stop: () => stop(child) })
    })
    child.once('exit', (code) => reject(new Error(`Xvfb ended (${code})`)))
  })
}

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

// A minimal W3C WebDriver client.
function webdriver(base) {
  const call = async (method, route, body) => {
    const response = await fetch(base + route, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = await response.json()
    if (!response.ok) throw new Error(`${method} ${route}: ${JSON.stringify(json.value)}`)
    return json.value
  }
  return { call }
}

async function until(what, fn, timeoutMs = 60_000) {
  const end = Date.now() + timeoutMs
  for (;;) {
    try {
      const v = await fn()
      if (v) return v
    } catch (e) {
      if (Date.now() > end) throw e
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 200))
  }
}

function historyTotal(world, client) {
  const history = JSON.parse(readFileSync(path.join(world.dir, `servers/${client}-history.json`), 'utf8'))
  return Object.values(history.pools).reduce((s, pulls) => s + pulls.length, 0)
}

test('the real window: one click synchronises both clients and the pulls are stored', async (t) => {
  const world = await startWorld()
  t.after(() => world.stop())
  const xvfb = await startXvfb()
  t.after(() => xvfb.stop())
  const port = await freePort()
  const env = worldEnv(world, {
    DISPLAY: xvfb.display,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    TALLYGLASS_AUTOMATION: '1',
  })
  delete env.WAYLAND_DISPLAY
  // The driver starts the program with its own environment and working directory: the world's.
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { cwd: world.dir, env, stdio: 'ignore' })
  t.after(() => stop(driver))
  const wd = webdriver(`http://127.0.0.1:${port}`)
  await until('WebKitWebDriver', async () => (await wd.call('GET', '/status')).ready)

  const session = await wd.call('POST', '/session', {
    capabilities: {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary: path.join(bin, 'tallyglass'), args: [] } },
    },
  })
  const s = `/session/${session.sessionId}`
  t.after(() => wd.call('DELETE', s).catch(() => {}))
  await wd.call('POST', `${s}/timeouts`, { implicit: 30_000, script: 30_000 })

  const run = (script) => wd.call('POST', `${s}/execute/sync`, { script, args: [] })
  const button = await wd.call('POST', `${s}/element`, {
    using: 'xpath',
    value: "//button[contains(., 'Synchronize Records')]",
  })
  await wd.call('POST', `${s}/element/${Object.values(button)[0]}/click`, {})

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
  const shot = await wd.call('GET', `${s}/screenshot`)
  writeFileSync(screenshotPath('window-synchronised'), Buffer.from(shot, 'base64'))

  const users = query(world.db, 'SELECT uid, game_server FROM user ORDER BY id')
  assert.deepEqual(users, [['100200300', 'cn'], ['500600700', 'us']])
  const perUser = query(world.db, 'SELECT user_id, COUNT(*) FROM record GROUP BY user_id ORDER BY user_id')
  assert.deepEqual(perUser, [['1', String(historyTotal(world, 'cn'))], ['2', String(historyTotal(world, 'os'))]])
})
