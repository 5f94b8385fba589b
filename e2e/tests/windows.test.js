// The Windows program as a player gets it, under Wine in a fresh prefix: the installer's silent
// install, the installed tallyglass.exe serving the page to Debian's Chromium in a demo world
// whose game logs are in the Windows profile, a second start handing over, an update replacing
// the installed program, the page's Close ending it, and the silent uninstall keeping the
// player's database. Run by CTest in the Windows tree (label "windows"):
//   TALLYGLASS_WINDOWS_BUILD=build/windows TALLYGLASS_BIN=build/test node --test tests/windows.test.js
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { userInfo } from 'node:os'
import path from 'node:path'
import { newPrefix, setup, step, version, wine, wineEnv } from '../lib/wine.js'
import { launchChromium, query, root, screenshotPath, spawnUntil, startWorld, stop, until, worldEnv } from '../lib/world.js'

// Sync a synchronisation's notices: both clients' successes.
async function synchronise(page) {
  await page.getByRole('button', { name: 'Synchronize Records' }).click()
  const success = page.locator('.el-notification').filter({ hasText: 'Synchronization Success' })
  await success.nth(1).waitFor({ timeout: 180_000 })
  await page.locator('.el-loading-mask').waitFor({ state: 'detached', timeout: 60_000 })
  return success.allInnerTexts()
}

function historyTotal(world, client) {
  const history = JSON.parse(readFileSync(path.join(world.dir, `servers/${client}-history.json`), 'utf8'))
  return Object.values(history.pools).reduce((s, pulls) => s + pulls.length, 0)
}

// A promise's value, or an error naming what did not come in time.
function within(promise, ms, what) {
  let timer
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms / 1000} s waiting for ${what}`)), ms)
  })
  return Promise.race([promise, late]).finally(() => clearTimeout(timer))
}

test('installed under Wine: install, serve the page to Chromium, hand over, update, close, uninstall', async (t) => {
  assert.ok(existsSync(setup), `${setup} is missing: make windows`)
  const world = await startWorld()
  step('a new Wine prefix')
  const prefix = newPrefix(t, world)
  const profile = path.join(prefix, 'drive_c/users', userInfo().username)
  const programDir = path.join(profile, 'AppData/Local/Programs/Tallyglass')
  const dataDir = path.join(profile, 'AppData/Local/Tallyglass')
  const shortcut = path.join(profile, 'AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tallyglass.lnk')
  const key = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tallyglass'

  // The silent install: program, shortcut and uninstall entry.
  step('the silent install')
  const installed = wine(prefix, [setup, '/S'])
  assert.equal(installed.status, 0, installed.stderr)
  assert.ok(existsSync(path.join(programDir, 'tallyglass.exe')))
  assert.ok(existsSync(shortcut))
  const entry = wine(prefix, ['reg', 'query', key]).stdout
  for (const [name, value] of [
    ['DisplayName', 'Tallyglass'],
    ['DisplayVersion', `v${version}`],
    ['Publisher', 'Quillor'],
    ['DisplayIcon', 'tallyglass.exe,0'],
    ['UninstallString', 'uninstall.exe"'],
  ]) {
    assert.match(entry, new RegExp(`${name}\\s+REG_SZ\\s+.*${value.replace(/[.()]/g, '\\$&')}`), entry)
  }
  assert.ok(existsSync(dataDir), 'the shortcut starts the program in its data folder')

  // The world's game logs, in the Windows profile, naming the game folders as Windows sees them.
  const linuxProfile = world.env.USERPROFILE
  for (const client of ['少女前线2：追放', 'EXILIUM']) {
    const log = readFileSync(path.join(linuxProfile, 'AppData/LocalLow/SunBorn', client, 'Player.log'), 'utf8')
    const target = path.join(profile, 'AppData/LocalLow/SunBorn', client)
    mkdirSync(target, { recursive: true })
    writeFileSync(path.join(target, 'Player.log'), log.replaceAll(world.dir, `Z:${world.dir}`))
  }

  const env = { ...worldEnv(world), ...wineEnv(prefix) }
  delete env.USERPROFILE // Wine's own profile
  const exe = path.join(programDir, 'tallyglass.exe')
  step('the installed program starts')
  const { child, match } = await spawnUntil('wine', [exe, '--no-browser'], { cwd: dataDir, env },
    /^listening on (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/, 180_000)
  t.after(() => stop(child))
  const url = match[1]

  const browser = await launchChromium()
  t.after(() => browser.close())
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } })
  const pageErrors = []
  page.on('pageerror', (e) => pageErrors.push(e.message))
  await page.goto(url)
  step('synchronising both clients')
  const notices = await synchronise(page)
  assert.equal(notices.length, 2, notices.join('\n'))
  assert.match(notices[0], /China 100200300 Synchronization Success/)
  assert.match(notices[1], /America 500600700 Synchronization Success/)
  const db = path.join(dataDir, 'Tallyglass.db')
  assert.equal(Number(query(db, 'SELECT COUNT(*) FROM record')[0][0]), historyTotal(world, 'cn') + historyTotal(world, 'os'))
  await page.screenshot({ path: screenshotPath('windows-synchronised') })

  // A second start hands over to the running one.
  step('a second start')
  const second = wine(prefix, [exe, '--no-browser'], { cwd: dataDir, env })
  assert.equal(second.status, 0, second.stderr)
  assert.equal(second.stdout.trim(), `listening on ${url}`)

  // The page's Close ends the program with status 0.
  step('Close')
  const ended = new Promise((resolve) => child.once('exit', (code) => resolve(code)))
  await page.locator('header').getByRole('button', { name: 'Close', exact: true }).click()
  assert.equal(await within(ended, 60_000, 'the program to end on Close'), 0)
  assert.ok(!existsSync(path.join(dataDir, 'Tallyglass.address')), 'the folder is let go')
  assert.deepEqual(pageErrors, [], 'the page threw')

  // An update through the page replaces the installed program, which then starts anew (and opens
  // the browser: Wine's is told to open nothing here).
  step('an update through the page')
  wine(prefix, ['reg', 'add', 'HKCU\\Software\\Wine\\WineBrowser', '/v', 'Browsers', '/d', 'true', '/f'])
  const releaseDir = path.join(world.dir, 'site/downloads/Tallyglass/v0.5.5')
  mkdirSync(releaseDir, { recursive: true })
  const release = path.join(releaseDir, 'Tallyglass.exe')
  // The same program, told apart by bytes after its image, which Windows loads without reading.
  writeFileSync(release, Buffer.concat([readFileSync(exe), Buffer.from('release v0.5.5')]))
  const signer = path.join(root, 'tools/sign-release')
  execFileSync(signer, ['new-key', path.join(world.dir, 'release-key.pem')])
  const publicKey = execFileSync(signer, ['public-key', path.join(world.dir, 'release-key.pem')], { encoding: 'utf8' }).trim()
  execFileSync(signer, ['sign', path.join(world.dir, 'release-key.pem'), release, 'v0.5.5'])
  const updating = await spawnUntil('wine', [exe, '--no-browser'], { cwd: dataDir, env: { ...env, TALLYGLASS_RELEASE_PUBLIC_KEY: publicKey } },
    /^listening on (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/, 180_000)
  t.after(() => stop(updating.child))
  const replaced = new Promise((resolve) => updating.child.once('exit', (code) => resolve(code)))
  await page.goto(updating.match[1])
  await page.getByRole('button', { name: 'Synchronize Records' }).waitFor()
  // The call never settles while the update goes well: the program ends once the new one runs.
  // Should it fail, its answer says why.
  let answer = 'none yet'
  page.evaluate(() => window.tallyglass.call('handler.App.UpdateTo', ['v0.5.5'])).then(
    (value) => (answer = `answered ${JSON.stringify(value)}`),
    (e) => (answer = `failed: ${e.message}`),
  )
  const code = await within(replaced, 180_000, 'the update to end the program').catch((e) => `${e.message}; the call's answer: ${answer}`)
  assert.equal(code, 0, `${code}\nthe program's output:\n${updating.lines.join('\n')}`)
  step('the updated program starts')
  assert.ok(readFileSync(exe).equals(readFileSync(release)), 'the installed program is the release')
  // The new program claimed the folder and serves the page at an address of its own.
  const addressFile = path.join(dataDir, 'Tallyglass.address')
  await until('the updated program', () => existsSync(addressFile) && readFileSync(addressFile, 'utf8').trim() !== '', 120_000)
  const newUrl = readFileSync(addressFile, 'utf8').trim()
  assert.notEqual(newUrl, updating.match[1])
  await page.goto(newUrl)
  step('Close of the updated program')
  await page.locator('header').getByRole('button', { name: 'Close', exact: true }).click()
  await until('the updated program to end on Close', () => !existsSync(addressFile))
  // Wine can stall the old program's own end; the new one then ends it, and says so.
  if (readFileSync(path.join(dataDir, 'Tallyglass.log'), 'utf8').includes('the program this update replaced had not ended')) {
    t.diagnostic('the old program had not ended by itself: the updated one ended it')
  }

  step('the silent uninstall')
  // The silent uninstall removes the program, the shortcut and the entry, and keeps the data.
  const uninstalled = wine(prefix, [path.join(programDir, 'uninstall.exe'), '/S'])
  assert.equal(uninstalled.status, 0, uninstalled.stderr)
  // The uninstaller runs on from a copy of itself and returns at once.
  try {
    await until('the uninstall', () => !existsSync(path.join(programDir, 'tallyglass.exe')) && !existsSync(shortcut), 180_000)
  } catch (e) {
    // What was left, and what still runs in the prefix, say why.
    const left = existsSync(programDir) ? readdirSync(programDir).join(', ') : '(no program folder)'
    const tasks = wine(prefix, ['tasklist']).stdout
    throw new Error(`${e.message}; left: ${left}; shortcut ${existsSync(shortcut) ? 'still there' : 'gone'}; tasks:\n${tasks}`)
  }
  assert.notEqual(wine(prefix, ['reg', 'query', key]).status, 0, 'the uninstall entry is gone')
  assert.ok(existsSync(db), 'the database stays')
  assert.equal(Number(query(db, 'SELECT COUNT(*) FROM record')[0][0]), historyTotal(world, 'cn') + historyTotal(world, 'os'))
})
