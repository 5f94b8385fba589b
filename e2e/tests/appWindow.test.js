// The page in an app window of Debian's Chromium, started the way tallyglass.exe starts Edge or
// Chrome on Windows (shell/app_window.cpp: --app with the address and window=app, a profile
// folder of its own, 1600 x 900 centred in the work area, no first-run greeting), under an Xvfb of
// its own against the dev host: one window of about 1600 x 900 with no tab strip, the page in it
// drawing no window buttons, titled in the page's language, with the program's icon; the same
// page in an ordinary tab has only Close; an address with a wrong token gets one message.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { startXvfb } from '../lib/window.js'
import { screenshotPath, startDevhost, startWorld, stop, until } from '../lib/world.js'

const screen = { width: 1920, height: 1080 }

// The arguments tallyglass.exe gives the browser, centred as CentredWindow centres.
function appWindowArguments(address, profile) {
  const x = Math.trunc((screen.width - 1600) / 2)
  const y = Math.trunc((screen.height - 900) / 2)
  return [
    `--app=${address}&window=app`,
    `--user-data-dir=${profile}`,
    '--window-size=1600,900',
    `--window-position=${x},${y}`,
    '--no-first-run',
    '--no-default-browser-check',
  ]
}

// The page's own window buttons, by their English names.
const windowButtons = (page) =>
  page.locator('header button[aria-label]').evaluateAll((buttons) =>
    buttons.map((b) => b.getAttribute('aria-label')).filter((l) => ['Minimize', 'Maximize', 'Close'].includes(l)),
  )

test('Chromium as an app window: 1600 x 900, no tab strip, no window buttons of the page, title and icon; a tab has only Close', async (t) => {
  const world = await startWorld()
  t.after(() => world.stop())
  const host = await startDevhost(world)
  t.after(() => host.stop())
  const xvfb = await startXvfb()
  t.after(() => xvfb.stop())
  const profile = mkdtempSync(path.join(tmpdir(), 'tallyglass-app-window-'))

  const began = Date.now()
  const chromium = spawn(
    process.env.TALLYGLASS_CHROMIUM ?? '/usr/bin/chromium',
    [
      ...appWindowArguments(host.url, profile),
      // What the test needs besides: a way in for the test, and a browser that works in a container.
      '--remote-debugging-port=0',
      '--no-sandbox',
      // Keeps the bar that warns of --no-sandbox out of the window.
      '--test-type',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    // A process group of its own, so that its helper processes end with it.
    { env: { ...process.env, DISPLAY: xvfb.display }, stdio: 'ignore', detached: true },
  )
  // The profile goes once Chromium and its helpers (which write into it) have ended.
  t.after(async () => {
    await stop(chromium)
    try {
      process.kill(-chromium.pid, 'SIGKILL')
    } catch {}
    rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
  })
  const portFile = path.join(profile, 'DevToolsActivePort')
  await until('Chromium', () => existsSync(portFile) && readFileSync(portFile, 'utf8').includes('\n'))
  const { chromium: driver } = await import('playwright-core')
  const browser = await driver.connectOverCDP(`http://127.0.0.1:${readFileSync(portFile, 'utf8').split('\n')[0]}`)
  t.after(() => browser.close())
  const context = browser.contexts()[0]
  const page = await until('the app window', () => context.pages().find((p) => p.url().includes('window=app')))
  const pageErrors = []
  page.on('pageerror', (e) => pageErrors.push(e.message))
  await page.getByRole('button', { name: 'Synchronize Records' }).waitFor()
  const shown = Date.now() - began
  t.diagnostic(`Chromium started to the page drawn: ${shown} ms`)

  // One window of 1600 x 900, where it was put.
  const cdp = await context.newCDPSession(page)
  const { bounds } = await cdp.send('Browser.getWindowForTarget')
  assert.deepEqual({ w: bounds.width, h: bounds.height }, { w: 1600, h: 900 }, JSON.stringify(bounds))
  assert.deepEqual({ x: bounds.left, y: bounds.top }, { x: 160, y: 90 }, JSON.stringify(bounds))
  execFileSync('import', ['-display', xvfb.display, '-window', 'root', screenshotPath('app-window')])
  // No tab strip or toolbar: all but the window's title bar is the page.
  const sizes = await page.evaluate(() => ({ inner: innerHeight, outer: outerHeight, innerWidth, outerWidth }))
  assert.ok(sizes.outer - sizes.inner < 48, `the page is ${sizes.inner} of ${sizes.outer} px high`)
  assert.ok(sizes.outerWidth - sizes.innerWidth <= 16, JSON.stringify(sizes))

  // The page in app mode: the system's frame has the buttons.
  assert.equal(await page.evaluate(() => window.tallyglass.where), 'app')
  assert.deepEqual(await windowButtons(page), [])
  // Title and icon.
  assert.equal(await page.title(), 'Tallyglass')
  const icon = await page.evaluate(async () => {
    const link = document.querySelector('link[rel=icon]')
    const response = await fetch(link.href)
    return { type: response.headers.get('content-type'), svg: (await response.text()).includes('<svg') }
  })
  assert.deepEqual(icon, { type: 'image/svg+xml', svg: true })
  // The title follows the language, and a reload keeps the app mode.
  await page.evaluate(() => window.tallyglass.call('handler.App.SetSetting', ['lang', 'zh-CN']))
  await page.reload()
  await until('the title in Chinese', async () => (await page.title()) === '塔利镜')
  assert.equal(await page.evaluate(() => window.tallyglass.where), 'app')
  assert.deepEqual(await windowButtons(page), [])
  await page.evaluate(() => window.tallyglass.call('handler.App.SetSetting', ['lang', 'en']))

  // The same address in an ordinary tab: only Close.
  const tab = await context.newPage()
  await tab.goto(host.url)
  await tab.getByRole('button', { name: 'Synchronize Records' }).waitFor()
  assert.equal(await tab.evaluate(() => window.tallyglass.where), 'tab')
  assert.deepEqual(await windowButtons(tab), ['Close'])

  // An old address: one message, no page with errors.
  await tab.goto(host.url.replace(/token=\w+/, 'token=0123456789abcdef'))
  await tab.getByRole('alert').waitFor()
  assert.equal(await tab.getByRole('alert').locator('h1').innerText(), 'This address is no longer valid')
  assert.equal(await tab.locator('.el-notification').count(), 0)
  assert.equal(await tab.locator('header').count(), 0)
  await tab.screenshot({ path: screenshotPath('app-window-refused') })
  assert.deepEqual(pageErrors, [])

  // The program goes: its app window goes with it; a tab stays and says so.
  await tab.goto(host.url)
  await tab.getByRole('button', { name: 'Synchronize Records' }).waitFor()
  const windowClosed = new Promise((resolve) => page.once('close', resolve))
  await host.stop()
  await until('the app window to close', () => Promise.race([windowClosed.then(() => true), new Promise((r) => setTimeout(() => r(false), 200))]), 30_000)
  assert.equal(tab.isClosed(), false)
  await tab.locator('main[role=alert]').waitFor({ timeout: 30_000 })
  assert.equal(await tab.locator('main[role=alert] p').innerText(), 'Tallyglass has ended. You can close this tab.')
})
