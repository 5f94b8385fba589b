// The fake world of tools/demo, the program's dev host over it, and Chromium, for one test each.
import { spawn, execFileSync } from 'node:child_process'
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs'
import { createInterface } from 'node:readline'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
// The built programs: the sanitizer tree that `make test` builds, unless told otherwise.
export const bin = path.resolve(process.env.TALLYGLASS_BIN ?? path.join(root, 'build/test'))
export const artifacts = path.join(root, 'e2e/artifacts')
mkdirSync(artifacts, { recursive: true })

const started = new Set()
// A test that fails half-way still leaves no process behind.
process.on('exit', () => {
  for (const child of started) child.kill('SIGKILL')
})

// Starts a child and resolves with the first stdout line that matches, or rejects when the child
// ends or the time runs out first. Its stderr is kept for the error message.
export function spawnUntil(command, args, options, pattern, timeoutMs = 60_000) {
  const child = spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] })
  started.add(child)
  child.on('exit', () => started.delete(child))
  let errors = ''
  child.stderr.on('data', (d) => (errors = (errors + d).slice(-4000)))
  const lines = []
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGTERM')
      reject(new Error(`${command} did not get ready in time:\n${lines.join('\n')}\n${errors}`))
    }, timeoutMs)
    const onExit = (code) => {
      clearTimeout(timer)
      reject(new Error(`${command} ended (${code}) before it was ready:\n${lines.join('\n')}\n${errors}`))
    }
    child.once('exit', onExit)
    createInterface({ input: child.stdout }).on('line', (line) => {
      lines.push(line)
      const m = line.match(pattern)
      if (m) {
        clearTimeout(timer)
        child.off('exit', onExit)
        resolve({ child, match: m, lines })
      }
    })
  })
}

// Polls fn every 200 ms until it answers something truthy, which is answered; a throw counts as
// not yet. After timeoutMs it fails, with fn's last error when it threw.
export async function until(what, fn, timeoutMs = 60_000) {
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

// Ends a child and waits for it.
export function stop(child, signal = 'SIGTERM') {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve()
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 10_000)
    child.once('exit', () => {
      clearTimeout(timer)
      resolve()
    })
    child.kill(signal)
  })
}

/**
 * A fresh world from `tools/demo --world-only`: game data, Player.logs, fake record services and
 * a version endpoint. options.clients ("cn,os", "cn" or "os"), options.latest (a version text,
 * or "none" for no published version), options.cnFault and options.osFault (a fault of that
 * client's record service, as tallyglass-fake-records --fault takes it), options.cnPulls and
 * options.osPulls (an account's pulls per pool type, "TYPE:COUNT,..."; the demo's own when not
 * given).
 */
export async function startWorld({
  clients = 'cn,os',
  latest = 'none',
  cnFault,
  osFault,
  cnPulls,
  osPulls,
} = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'tallyglass-e2e-'))
  const args = ['--world-only', dir, '--bin', bin, '--clients', clients, '--latest', latest]
  if (cnFault) args.push('--cn-fault', cnFault)
  if (osFault) args.push('--os-fault', osFault)
  if (cnPulls) args.push('--cn-pulls', cnPulls)
  if (osPulls) args.push('--os-pulls', osPulls)
  const { child, lines } = await spawnUntil(path.join(root, 'tools/demo'), args, {}, /^world ready$/)
  const env = {}
  for (const line of lines) {
    const eq = line.indexOf('=')
    if (eq > 0) env[line.slice(0, eq)] = line.slice(eq + 1)
  }
  return {
    dir,
    env,
    db: path.join(dir, 'Tallyglass.db'),
    async stop() {
      await stop(child)
      rmSync(dir, { recursive: true, force: true })
    },
  }
}

// The environment a program gets in the world: ours, minus anything that could find a real game
// client or send requests through a proxy, plus the world's.
export function worldEnv(world, extra = {}) {
  const env = { ...process.env }
  for (const k of ['WINEPREFIX', 'http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'all_proxy', 'ALL_PROXY']) {
    delete env[k]
  }
  // A leak report of the sanitizer build at exit is not what these tests are about.
  env.ASAN_OPTIONS = [env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':')
  return { ...env, ...world.env, ...extra }
}

// The dev host in the world's folder (so Tallyglass.db is there); resolves with its address.
export async function startDevhost(world) {
  const { child, match } = await spawnUntil(
    path.join(bin, 'tallyglass-devhost'),
    [],
    { cwd: world.dir, env: worldEnv(world) },
    /listening on (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)/,
  )
  return { url: match[1], stop: () => stop(child) }
}

// Debian's Chromium, headless, with a profile of its own; never a downloaded browser.
export async function launchChromium() {
  const { chromium } = await import('playwright-core')
  return chromium.launch({
    executablePath: process.env.TALLYGLASS_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
}

// Rows of a query on the world's database, through the sqlite3 command-line shell.
export function query(db, sql) {
  const out = execFileSync('sqlite3', ['-readonly', '-separator', '|', db, sql], { encoding: 'utf8' })
  return out
    .split('\n')
    .filter((l) => l !== '')
    .map((l) => l.split('|'))
}

export function screenshotPath(name) {
  return path.join(artifacts, `${name}.png`)
}
