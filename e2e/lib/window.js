// The real program's window under an Xvfb of its own, driven through WebKitWebDriver: for the
// window's end-to-end test and the records view benchmark in it.
import { spawn } from 'node:child_process'
import { createServer } from 'node:net'
import path from 'node:path'
import { bin, stop, until, worldEnv } from './world.js'

// An Xvfb of our own: it writes the display number it took once it accepts clients.
export function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  })
  return new Promise((resolve, reject) => {
    let text = ''
    child.stdio[3].on('data', (d) => {
      text += d
      if (text.includes('\n')) resolve({ display: `:${text.trim()}`, pid: child.pid, stop: () => stop(child) })
    })
    child.once('exit', (code) => reject(new Error(`Xvfb ended (${code})`)))
  })
}

export function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

// A minimal W3C WebDriver client.
export function webdriver(base) {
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

/**
 * Clicks the button that says label the way a player does (a pointer click through the driver)
 * until began() answers truthy within waitMs, at most `tries` clicks; answers how many it took.
 * Now and then the first click on a window that has just opened is not heard (why is not known:
 * the button is there and enabled), so one more is given rather than waiting for what never comes.
 */
export async function clickUntil(win, label, began, { tries = 3, waitMs = 10_000 } = {}) {
  for (let attempt = 1; ; attempt++) {
    const button = await win.call('POST', '/element', { using: 'xpath', value: `//button[contains(., '${label}')]` })
    await win.call('POST', `/element/${Object.values(button)[0]}/click`, {})
    try {
      await until(`the click on ${label} to be heard`, began, waitMs)
      return attempt
    } catch (e) {
      if (attempt >= tries) throw e
    }
  }
}

// Whether a synchronisation began or already ended: its button disabled while it runs, a notice.
export async function synchronisationBegan(win) {
  return win.run(
    `return [...document.querySelectorAll('button')].some((b) => b.disabled && b.textContent.includes('Synchronize Records')) ||
       document.querySelectorAll('.el-notification').length > 0`,
  )
}

/**
 * The program's window in the world on a display, with a WebDriver session on it. extraEnv goes
 * into the program's environment (it runs with TALLYGLASS_AUTOMATION=1, the only way it lets a
 * driver in). Answers the session's calls: call(method, route, body) under the session, run(script)
 * and runAsync(script, args), the driver's pid, and stop().
 */
export async function openWindow(world, display, extraEnv = {}) {
  const port = await freePort()
  const env = worldEnv(world, {
    DISPLAY: display,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    TALLYGLASS_AUTOMATION: '1',
    ...extraEnv,
  })
  delete env.WAYLAND_DISPLAY
  // The driver starts the program with its own environment and working directory: the world's.
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { cwd: world.dir, env, stdio: 'ignore' })
  const wd = webdriver(`http://127.0.0.1:${port}`)
  try {
    await until('WebKitWebDriver', async () => (await wd.call('GET', '/status')).ready)
    const session = await wd.call('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: path.join(bin, 'tallyglass'), args: [] } },
      },
    })
    const s = `/session/${session.sessionId}`
    const call = (method, route, body) => wd.call(method, s + route, body)
    await call('POST', '/timeouts', { implicit: 30_000, script: 600_000 })
    return {
      driverPid: driver.pid,
      call,
      run: (script, args = []) => call('POST', '/execute/sync', { script, args }),
      runAsync: (script, args = []) => call('POST', '/execute/async', { script, args }),
      async stop() {
        await call('DELETE', '').catch(() => {})
        await stop(driver)
      },
    }
  } catch (e) {
    await stop(driver)
    throw e
  }
}
