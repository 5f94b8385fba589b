// Wine for the tests of the Windows program: the build's installer, Wine's settings, and a fresh
// prefix with one server from its boot to the test's end, so that the program and the wine
// commands beside it only connect to it and never race to start servers of their own (Debian's
// Wine keeps the server's folder under a random name that the prefix names; see
// tests/windows/CMakeLists.txt).
import { execFileSync, spawnSync } from 'node:child_process'
import { mkdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { root } from './world.js'

export const windowsBuild = path.resolve(process.env.TALLYGLASS_WINDOWS_BUILD ?? path.join(root, 'build/windows'))
export const version = readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8').match(/project\(tallyglass VERSION (\S+)/)[1]
export const setup = path.join(windowsBuild, `Tallyglass-Setup-${version}.exe`)

// Wine quiet, without the Mono and Gecko installers a new prefix would otherwise ask for.
export function wineEnv(prefix, extra = {}) {
  return { WINEPREFIX: prefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=', ...extra }
}

export function wine(prefix, args, options = {}) {
  return spawnSync('wine', args, { env: { ...process.env, ...wineEnv(prefix) }, encoding: 'utf8', timeout: 180_000, ...options })
}

// A new prefix in the world's folder, booted, with its server kept until the test ends. The boot
// starts the prefix's own processes, which live as long as that server: they get no output pipe
// of ours to hold open. At the end the server goes first, while the prefix that names it is still
// there, then the world.
export function newPrefix(t, world) {
  const prefix = path.join(world.dir, 'wine-prefix')
  t.after(() => {
    spawnSync('wineserver', ['--kill'], { env: { ...process.env, ...wineEnv(prefix) }, timeout: 60_000 })
    return world.stop()
  })
  mkdirSync(prefix, { recursive: true })
  execFileSync('wineserver', ['-p600'], { env: { ...process.env, ...wineEnv(prefix) }, stdio: 'ignore', timeout: 60_000 })
  execFileSync('wineboot', ['--init'], { env: { ...process.env, ...wineEnv(prefix) }, stdio: 'ignore', timeout: 300_000 })
  return prefix
}

// Each step on stderr with its time, so that a run stopped from outside shows where it stood.
const began = Date.now()
export function step(what) {
  console.error(`[${((Date.now() - began) / 1000).toFixed(1)} s] ${what}`)
}
