// The page in an app window, tallyglass.exe under Wine beside the Linux dev host: from start to the
// page served (the first 200 for the address the browser was given), to the window shown (Debian's
// Chromium as an app window under Xvfb, started with the program's arguments, until the page has
// drawn its synchronise button), the program's idle memory (resident, 5 s after the window
// showed, its page connected) and, under Wine, from the browser's end to the program's. Under Wine
// the browser the program starts is the test's stand-in for Edge (it records the address, which
// Chromium then shows). Best of --runs; the first Wine start of a fresh prefix is not counted.
//   node bench/app_window.mjs [--runs N]   (bench/app_window.sh builds what it needs first)
import { execFileSync, spawn, spawnSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { parseArgs } from 'node:util'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const { startWorld, stop, until, worldEnv, bin } = await import(path.join(root, 'e2e/lib/world.js'))
const { startXvfb } = await import(path.join(root, 'e2e/lib/window.js'))
const { chromium: driver } = await import(path.join(root, 'e2e/node_modules/playwright-core/index.mjs'))
const { values } = parseArgs({ options: { runs: { type: 'string', default: '3' }, windows: { type: 'string' } } })
const runs = Number(values.runs)
const windowsBuild = path.resolve(values.windows ?? path.join(root, 'build/windows'))

const seconds = (ms) => (ms / 1000).toFixed(3)
const rssMiB = (pid) => Number(execFileSync('ps', ['-o', 'rss=', '-p', String(pid)], { encoding: 'utf8' }).trim()) / 1024

async function served(url) {
  await until('the page', async () => (await fetch(url)).status === 200, 120_000)
}

// Chromium as the program starts the browser; resolves once the page has drawn.
async function appWindow(address, display) {
  const profile = mkdtempSync(path.join(tmpdir(), 'tallyglass-bench-app-'))
  const child = spawn(process.env.TALLYGLASS_CHROMIUM ?? '/usr/bin/chromium', [
    `--app=${address}`, `--user-data-dir=${profile}`, '--window-size=1600,900', '--window-position=160,90',
    '--no-first-run', '--no-default-browser-check',
    '--remote-debugging-port=0', '--no-sandbox', '--test-type', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore', detached: true })
  const portFile = path.join(profile, 'DevToolsActivePort')
  await until('Chromium', () => existsSync(portFile) && readFileSync(portFile, 'utf8').includes('\n'))
  const browser = await driver.connectOverCDP(`http://127.0.0.1:${readFileSync(portFile, 'utf8').split('\n')[0]}`)
  const page = await until('the app window', () => browser.contexts()[0].pages().find((p) => p.url().startsWith('http://127.0.0.1')))
  await page.getByRole('button', { name: 'Synchronize Records' }).waitFor({ timeout: 120_000 })
  return {
    async close() {
      await browser.close().catch(() => {})
      await stop(child)
      try {
        process.kill(-child.pid, 'SIGKILL')
      } catch {}
      // Its helper processes may still be writing for a moment.
      try {
        rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
      } catch {}
    },
  }
}

const world = await startWorld()
const xvfb = await startXvfb()
const results = { linux: [], wine: [] }
try {
  // Linux: the dev host, then Chromium at its address.
  for (let i = 0; i < runs; i++) {
    const t0 = Date.now()
    const host = spawn(path.join(bin, 'tallyglass-devhost'), [], { cwd: world.dir, env: worldEnv(world), stdio: ['ignore', 'pipe', 'ignore'] })
    const url = await new Promise((resolve) => {
      let text = ''
      host.stdout.on('data', (d) => {
        text += d
        const m = text.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)/)
        if (m) resolve(m[1])
      })
    })
    await served(url)
    const tServed = Date.now() - t0
    const window = await appWindow(`${url}&window=app`, xvfb.display)
    const tShown = Date.now() - t0
    await new Promise((r) => setTimeout(r, 5000))
    results.linux.push({ served: tServed, shown: tShown, rss: rssMiB(host.pid) })
    await window.close()
    await stop(host)
  }

  // Wine: tallyglass.exe with the stand-in registered as Edge.
  const prefix = mkdtempSync(path.join(tmpdir(), 'tallyglass-bench-prefix-'))
  const wineEnv = { WINEPREFIX: prefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' }
  const env = { ...worldEnv(world), ...wineEnv }
  delete env.USERPROFILE
  try {
    // One server for the prefix from its boot to the end, so that no two Wine processes race to
    // start their own.
    execFileSync('wineserver', ['-p600'], { env, stdio: 'ignore' })
    execFileSync('wineboot', ['--init'], { env, stdio: 'ignore' })
    const edgeDir = path.join(prefix, 'drive_c/standin')
    mkdirSync(edgeDir, { recursive: true })
    copyFileSync(path.join(windowsBuild, 'browser-standin/msedge.exe'), path.join(edgeDir, 'msedge.exe'))
    execFileSync('wine', ['reg', 'add', 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe', '/ve', '/d', 'C:\\standin\\msedge.exe', '/f'], { env, stdio: 'ignore' })
    for (let i = 0; i <= runs; i++) {
      rmSync(path.join(edgeDir, 'runs.txt'), { force: true })
      rmSync(path.join(edgeDir, 'end'), { force: true })
      const folder = mkdtempSync(path.join(prefix, 'run-'))
      const t0 = Date.now()
      const program = spawn('wine', [path.join(windowsBuild, 'tallyglass.exe')], { cwd: folder, env, stdio: 'ignore' })
      const ended = new Promise((resolve) => program.once('exit', resolve))
      const address = await until('the stand-in', () => {
        const line = existsSync(path.join(edgeDir, 'runs.txt')) && readFileSync(path.join(edgeDir, 'runs.txt'), 'utf8').split('\n')[0]
        return line && JSON.parse(line).args.find((a) => a.startsWith('--app='))?.slice(6)
      }, 120_000)
      await served(address)
      const tServed = Date.now() - t0
      const window = await appWindow(address, xvfb.display)
      const tShown = Date.now() - t0
      await new Promise((r) => setTimeout(r, 5000))
      const rss = rssMiB(program.pid)
      await window.close()
      writeFileSync(path.join(edgeDir, 'end'), '')
      const tClosed = Date.now()
      await ended
      // The first start of a fresh prefix is Wine's own warm-up.
      if (i > 0) results.wine.push({ served: tServed, shown: tShown, rss, ended: Date.now() - tClosed })
    }
  } finally {
    spawnSync('wineserver', ['--kill'], { env })
    rmSync(prefix, { recursive: true, force: true })
  }
} finally {
  await xvfb.stop()
  await world.stop()
}

const best = (side, key) => Math.min(...results[side].map((r) => r[key]))
console.log(`${''.padEnd(44)}${'Linux'.padStart(12)}${'Wine'.padStart(12)}`)
console.log(`${`start to page served (best of ${runs})`.padEnd(44)}${`${seconds(best('linux', 'served'))} s`.padStart(12)}${`${seconds(best('wine', 'served'))} s`.padStart(12)}`)
console.log(`${`start to window shown, Chromium (best of ${runs})`.padEnd(44)}${`${seconds(best('linux', 'shown'))} s`.padStart(12)}${`${seconds(best('wine', 'shown'))} s`.padStart(12)}`)
console.log(`${'idle memory of the program (resident, least)'.padEnd(44)}${`${best('linux', 'rss').toFixed(1)} MiB`.padStart(12)}${`${best('wine', 'rss').toFixed(1)} MiB`.padStart(12)}`)
console.log(`${'browser ended to program ended (best)'.padEnd(44)}${'-'.padStart(12)}${`${seconds(best('wine', 'ended'))} s`.padStart(12)}`)
