// The page runtime that serves a browser (src/shell/runtime/devhost.js), run as the browser runs
// it, against a stand-in for the program's server: what it says holds the page, when it says the
// program turned the page away, that it opens the event stream as the page loads, and what it does
// once the program has gone.
import { describe, expect, it, vi } from 'vitest'
import type { PageRuntime } from './bridge'

// The program's page runtime, as text.
const source = Object.values(
  import.meta.glob<string>('../../src/shell/runtime/devhost.js', { query: '?raw', import: 'default', eager: true }),
)[0]!

class FakeEventSource {
  static made: FakeEventSource[] = []
  listeners = new Map<string, ((event: unknown) => void)[]>()
  closed = false
  constructor(public url: string) {
    FakeEventSource.made.push(this)
  }
  addEventListener(name: string, listener: (event: unknown) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), listener])
  }
  close() {
    this.closed = true
  }
  fire(name: string, event: unknown = {}) {
    for (const listener of this.listeners.get(name) ?? []) listener(event)
  }
}

type Answer = { status: number } | 'unreachable'

// Loads the runtime in a window of its own at address, with the server answering as told.
function load(address: string, answer: (url: string, init?: RequestInit) => Answer, stored: Record<string, string> = {}) {
  FakeEventSource.made = []
  const url = new URL(address, 'http://127.0.0.1:5000')
  const storage = new Map(Object.entries(stored))
  const page = Object.assign(new EventTarget(), {
    location: { search: url.search },
    sessionStorage: {
      getItem: (k: string) => storage.get(k) ?? null,
      setItem: (k: string, v: string) => void storage.set(k, v),
    },
    close: vi.fn(),
  }) as EventTarget & { location: { search: string }; close: () => void; tallyglass?: PageRuntime }
  const fetch = vi.fn(async (target: string, init?: RequestInit) => {
    const a = answer(target, init)
    if (a === 'unreachable') throw new TypeError('Failed to fetch')
    return { status: a.status, json: async () => ({ result: 'v0.5.4', error: null }) }
  })
  const events: string[] = []
  for (const name of ['tallyglass:refused', 'tallyglass:ended']) page.addEventListener(name, () => events.push(name))
  new Function('window', 'fetch', 'EventSource', source)(page, fetch, FakeEventSource)
  return { page, runtime: page.tallyglass!, fetch, events, storage }
}

const ok = () => ({ status: 200 })

describe('the page runtime in a browser', () => {
  it.each([
    ['/?token=ab&window=app', {}, 'app'],
    ['/?token=ab', {}, 'tab'],
    ['/?token=ab&window=tab', {}, 'tab'],
    // A reload of the app window, or a page it moved to within its address, keeps what it was.
    ['/', { 'tallyglass.token': 'ab', 'tallyglass.where': 'app' }, 'app'],
  ])('at %s (stored %j) the page is in an %s', (address, stored, where) => {
    expect(load(address, ok, stored).runtime.where).toBe(where)
  })

  it('opens the event stream as the page loads, with the token', () => {
    load('/?token=ab', ok)
    expect(FakeEventSource.made.map((s) => s.url)).toEqual(['/events?token=ab'])
  })

  it('without any token the page is refused at once and opens no stream', () => {
    const { runtime } = load('/', ok)
    expect(runtime.refused!()).toBe(true)
    expect(FakeEventSource.made).toEqual([])
  })

  it('a token the program turns away: refused, said once, the stream closed', async () => {
    const { runtime, events } = load('/?token=old', (target) => (target === '/call' ? { status: 403 } : ok()))
    expect(runtime.refused!()).toBe(false)
    await expect(runtime.call('handler.App.GetVersion', [])).rejects.toBe('dev host answered status 403')
    await expect(runtime.call('handler.App.GetSetting', ['lang'])).rejects.toBe('dev host answered status 403')
    expect(runtime.refused!()).toBe(true)
    expect(events).toEqual(['tallyglass:refused'])
    expect(FakeEventSource.made[0]!.closed).toBe(true)
  })

  it.each([
    [204, true],
    [200, false],
  ])('Close answered %i settles with ended=%s', async (status, ended) => {
    const { runtime } = load('/?token=ab', () => ({ status }))
    await expect(runtime.window.quit()).resolves.toBe(ended)
  })

  it.each([
    ['app', true],
    ['tab', false],
  ])('once the program has gone, in an %s: window closed=%s, and the page hears it ended', async (where, closes) => {
    let gone = false
    const { page, events } = load(`/?token=ab&window=${where}`, () => (gone ? 'unreachable' : ok()))
    // A stream's error while the program still answers is a reconnect.
    FakeEventSource.made[0]!.fire('error')
    await vi.waitFor(() => expect(events).toEqual([]))
    gone = true
    FakeEventSource.made[0]!.fire('error')
    await vi.waitFor(() => expect(events).toEqual(['tallyglass:ended']))
    expect(page.close).toHaveBeenCalledTimes(closes ? 1 : 0)
  })
})
