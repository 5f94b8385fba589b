// The installed tallyglass.exe under Wine, in a fresh prefix, showing its page in an app window:
// a stand-in for Edge (tests/windows/browser_standin, registered under App Paths with `wine reg
// add`) records the command line the program starts it with and lives until told to end; the page
// at that address is shown by Debian's Chromium (as the stand-in's window would show it) and
// synchronises, first naming the mainland client's log folder whole when there is no game; a
// second start hands over to the running browser; the program ends a few seconds after that
// browser; and with no browser registered or installed the default browser is asked (Wine hands
// it to xdg-open, stood in for on PATH), where the page is a tab with only Close. Run by CTest in
// the Windows tree (label "windows"):
//   TALLYGLASS_WINDOWS_BUILD=build/windows TALLYGLASS_BIN=build/test node --test tests/windowsAppWindow.test.js
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn, spawnSync } from 'node:child_process'
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { userInfo } from 'node:os'
import path from 'node:path'
import { newPrefix, setup, step, windowsBuild, wine as wineIn, wineEnv } from '../lib/wine.js'
import { launchChromium, query, root, screenshotPath, startWorld, stop, until, worldEnv } from '../lib/world.js'

const standin = path.join(windowsBuild, 'browser-standin/msedge.exe')
const appPaths = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe'

// Each start of the stand-in: {pid, handedOver, args}.
function runs(dir) {
  const file = path.join(dir, 'runs.txt')
  if (!existsSync(file)) return []
  return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
}
const arg = (run, name) => run.args.find((a) => a.startsWith(`${name}=`))?.slice(name.length + 1)

const windowButtons = (page) =>
  page.locator('header button[aria-label]').evaluateAll((buttons) =>
    buttons.map((b) => b.getAttribute('aria-label')).filter((l) => ['Minimize', 'Maximize', 'Close'].includes(l)),
  )

// Clicks Synchronize Records and waits until the overlay has gone; the notices' texts.
async function synchronise(page, expected, screenshot) {
  await page.getByRole('button', { name: 'Synchronize Records' }).click()
  await page.locator('.el-notification').nth(expected - 1).waitFor({ timeout: 180_000 })
  await page.locator('.el-loading-mask').waitFor({ state: 'detached', timeout: 60_000 })
  const texts = await page.locator('.el-notification').allInnerTexts()
  if (screenshot) await page.screenshot({ path: screenshotPath(screenshot) })
  await page.evaluate(() => document.querySelectorAll('.el-notification').forEach((n) => n.remove()))
  return texts
}

test('installed under Wine: the registered browser as the app window, hand-over, its end, the default browser without it', async (t) => {
  assert.ok(existsSync(setup), `${setup} is missing: make windows`)
  assert.ok(existsSync(standin), `${standin} is missing: make windows`)
  const world = await startWorld()
  step('a new Wine prefix')
  const prefix = newPrefix(t, world)
  const wine = (args, options = {}) => wineIn(prefix, args, options)
  step('the silent install')
  assert.equal(wine([setup, '/S']).status, 0)
  const user = userInfo().username
  const profile = path.join(prefix, 'drive_c/users', user)
  const exe = path.join(profile, 'AppData/Local/Programs/Tallyglass/tallyglass.exe')
  const dataDir = path.join(profile, 'AppData/Local/Tallyglass')
  assert.ok(existsSync(exe))

  // The stand-in, registered as Edge is.
  const edgeDir = path.join(prefix, 'drive_c/standin')
  mkdirSync(edgeDir, { recursive: true })
  copyFileSync(standin, path.join(edgeDir, 'msedge.exe'))
  assert.equal(wine(['reg', 'add', appPaths, '/ve', '/d', 'C:\\standin\\msedge.exe', '/f']).status, 0)
  const endBrowsers = () => existsSync(edgeDir) && writeFileSync(path.join(edgeDir, 'end'), '')
  t.after(endBrowsers)
  // The default browser, should the program ask for it: xdg-open on PATH records the address.
  const bin = path.join(world.dir, 'bin')
  mkdirSync(bin)
  const opened = path.join(world.dir, 'xdg-open.txt')
  writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`)
  chmodSync(path.join(bin, 'xdg-open'), 0o755)
  const env = { ...worldEnv(world), ...wineEnv(prefix), PATH: `${bin}:${process.env.PATH}` }
  delete env.USERPROFILE // Wine's own profile

  const start = (...args) => {
    const child = spawn('wine', [exe, ...args], { cwd: dataDir, env, stdio: ['ignore', 'ignore', 'pipe'] })
    let err = ''
    child.stderr.on('data', (d) => (err = (err + d).slice(-8000)))
    const ended = new Promise((resolve) => child.once('exit', (code) => resolve(code)))
    t.after(() => stop(child))
    return { child, ended, err: () => err }
  }

  step('the installed program starts the registered browser')
  // A short idle delay: the page must hold the program by being there, synchronising or not.
  const first = start('--idle-exit', '4')
  const [window] = await until('the stand-in', () => runs(edgeDir).length >= 1 && runs(edgeDir), 180_000)
  assert.equal(window.handedOver, false)
  const app = arg(window, '--app')
  assert.match(app, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{48}&window=app$/)
  const browserProfile = `C:\\users\\${user}\\AppData\\Roaming\\Quillor\\Tallyglass\\Browser`
  assert.equal(arg(window, '--user-data-dir'), browserProfile)
  assert.equal(arg(window, '--window-size'), '1600,900')
  assert.match(arg(window, '--window-position'), /^-?\d+,-?\d+$/)
  assert.ok(window.args.includes('--no-first-run') && window.args.includes('--no-default-browser-check'), window.args.join(' '))
  assert.ok(!existsSync(opened), 'the default browser was not asked')

  // The page at that address, as the app window shows it.
  const browser = await launchChromium()
  t.after(() => browser.close())
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } })
  const pageErrors = []
  page.on('pageerror', (e) => pageErrors.push(e.message))
  await page.goto(app)
  await page.getByRole('button', { name: 'Synchronize Records' }).waitFor()
  assert.equal(await page.evaluate(() => window.tallyglass.where), 'app')
  assert.deepEqual(await windowButtons(page), [])
  const runningAfter = await Promise.race([first.ended.then(() => false), new Promise((r) => setTimeout(() => r(true), 8000))])
  assert.ok(runningAfter, `ended past its idle delay with its page open:\n${first.err()}`)

  // No game yet: the error names where each log was looked for, the mainland folder whole.
  step('synchronising without a game')
  const missing = await synchronise(page, 2, 'windows-app-window-no-game')
  const logs = `C:\\users\\${user}\\AppData\\LocalLow\\SunBorn\\`
  const cn = missing.find((n) => n.includes('少女前线2：追放'))
  assert.ok(cn?.includes(`${logs}少女前线2：追放\\Player.log`), missing.join('\n---\n'))
  assert.ok(missing.some((n) => n.includes(`${logs}EXILIUM\\Player.log`)), missing.join('\n---\n'))
  for (const n of missing) assert.ok(!/C:\\[^\s]*\//.test(n), `a path with both separators: ${n}`)

  // The world's game logs in the Windows profile: both clients synchronise.
  step('synchronising both clients')
  for (const client of ['少女前线2：追放', 'EXILIUM']) {
    const log = readFileSync(path.join(world.env.USERPROFILE, 'AppData/LocalLow/SunBorn', client, 'Player.log'), 'utf8')
    const target = path.join(profile, 'AppData/LocalLow/SunBorn', client)
    mkdirSync(target, { recursive: true })
    writeFileSync(path.join(target, 'Player.log'), log.replaceAll(world.dir, `Z:${world.dir}`))
  }
  const synced = await synchronise(page, 2)
  assert.equal(synced.filter((n) => n.includes('Synchronization Success')).length, 2, synced.join('\n---\n'))
  assert.ok(Number(query(path.join(dataDir, 'Tallyglass.db'), 'SELECT COUNT(*) FROM record')[0][0]) > 0)

  // An old address: one message.
  const old = await browser.newPage()
  await old.goto(app.replace(/token=\w+/, 'token=' + '0'.repeat(48)))
  await old.locator('main[role=alert]').waitFor()
  assert.equal(await old.locator('.el-notification').count(), 0)
  await old.close()

  // A second start: the running one's page in an app window again, on the same profile.
  step('a second start')
  const second = wine([exe], { cwd: dataDir, env })
  assert.equal(second.status, 0, second.stderr)
  const handed = await until('the second stand-in', () => runs(edgeDir).length >= 2 && runs(edgeDir)[1])
  assert.equal(handed.handedOver, true)
  assert.equal(arg(handed, '--app'), app)
  assert.equal(arg(handed, '--user-data-dir'), browserProfile)

  // The window closes: its page goes with its browser, and the program ends by itself.
  step('the window closes')
  await page.close()
  endBrowsers()
  const closed = Date.now()
  const code = await Promise.race([first.ended, new Promise((r) => setTimeout(() => r('still running'), 30_000))])
  const took = (Date.now() - closed) / 1000
  t.diagnostic(`the program ended ${took.toFixed(1)} s after its window`)
  assert.equal(code, 0, first.err())
  assert.ok(took < 10, `ended ${took} s after the window`)
  assert.match(readFileSync(path.join(dataDir, 'Tallyglass.log'), 'utf8'), /"reason":"window closed"/)

  // Neither browser: the default one is asked, and the page is a tab there.
  step('no browser registered')
  assert.equal(wine(['reg', 'delete', appPaths, '/f']).status, 0)
  writeFileSync(path.join(edgeDir, 'runs.txt'), '')
  const third = start()
  const address = await until('the default browser', () => existsSync(opened) && readFileSync(opened, 'utf8').trim(), 180_000)
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{48}$/)
  assert.deepEqual(runs(edgeDir), [])
  const tab = await browser.newPage({ viewport: { width: 1600, height: 900 } })
  tab.on('pageerror', (e) => pageErrors.push(e.message))
  await tab.goto(address)
  await tab.getByRole('button', { name: 'Synchronize Records' }).waitFor()
  assert.equal(await tab.evaluate(() => window.tallyglass.where), 'tab')
  assert.deepEqual(await windowButtons(tab), ['Close'])
  await tab.locator('header').getByRole('button', { name: 'Close', exact: true }).click()
  await tab.locator('main[role=alert]').waitFor()
  assert.equal(await tab.locator('main[role=alert] p').innerText(), 'Tallyglass has ended. You can close this tab.')
  // What was still on its way to the program when it ended is not reported as an error.
  await new Promise((r) => setTimeout(r, 1000))
  assert.deepEqual(await tab.locator('.el-notification').allInnerTexts(), [])
  await tab.screenshot({ path: screenshotPath('windows-tab-ended') })
  assert.equal(await Promise.race([third.ended, new Promise((r) => setTimeout(() => r('still running'), 60_000))]), 0)
  assert.deepEqual(pageErrors, [])
})
