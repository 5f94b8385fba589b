// The page runtime that serves a browser (src/shell/runtime/devhost.js), run as the browser runs
// it, against a stand-in for the program's server: what it says holds the page, when it says the
// program turned the page away, that it opens the event stream as the page loads, and what it does
// once the program has gone.
import { describe, expect, it, vi } from 'vitest'
import type { PageRuntime } from './bridge'

// The program's page runtime, as text: what both runtimes share, served first, then its own.
const runtimeFiles = import.meta.glob<string>(['../../src/shell/runtime/common.js', '../../src/shell/runtime/devhost.js'], {
  query: '?raw',
  import: 'default',
  eager: true,
})
const common = runtimeFiles['../../src/shell/runtime/common.js']!
const source = runtimeFiles['../../src/shell/runtime/devhost.js']!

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

type Answer = { status: number; reply?: unknown } | 'unreachable'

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
    return { status: a.status, json: async () => a.reply ?? { result: 'v0.5.4', error: null } }
  })
  const events: string[] = []
  for (const name of ['tallyglass:refused', 'tallyglass:ended']) page.addEventListener(name, () => events.push(name))
  new Function('window', common)(page)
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

  it('leaves window.tallyglass alone on the page, the shared part taken', () => {
    const { page } = load('/?token=ab', ok)
    expect(Object.keys(page).filter((k) => k.includes('tallyglass'))).toEqual(['tallyglass'])
    expect('__tallyglassCommon' in page).toBe(false)
  })

  it.each([
    [{ result: null, error: 'Failed to fetch gacha record list', errorId: 'fetch', cause: 'unreachable' }, 'fetch', 'unreachable'],
    [{ result: null, error: 'unknown method: handler.App.X', errorId: 'unknownMethod' }, 'unknownMethod', undefined],
  ])('a failed reply rejects with its text, its id and its cause: %j', async (reply, errorId, cause) => {
    const { runtime } = load('/?token=ab', () => ({ status: 200, reply }))
    const failure = await runtime.call('handler.App.SyncRecordsCN', []).then(
      () => undefined,
      (e: unknown) => e,
    )
    expect(failure).toBeInstanceOf(Error)
    const { message, errorId: id, cause: why } = failure as Error & { errorId: string }
    expect({ message, id, why }).toEqual({ message: reply.error, id: errorId, why: cause })
  })

  it('hands each event to every listener of its name until it leaves, one fault kept from the others', async () => {
    const { runtime } = load('/?token=ab', ok)
    const heard: unknown[] = []
    runtime.on('sync.progress', () => {
      throw new Error('a listener of the page failed')
    })
    const leave = runtime.on('sync.progress', (data) => heard.push(data))
    runtime.on('history.changed', (data) => heard.push(['other', data]))
    const stream = FakeEventSource.made[0]!
    const thrown: unknown[] = []
    const timers = vi.spyOn(globalThis, 'setTimeout').mockImplementation(((fn: () => void) => {
      try {
        fn()
      } catch (e) {
        thrown.push(e)
      }
      return 0
    }) as typeof setTimeout)
    stream.fire('message', { data: JSON.stringify({ name: 'sync.progress', data: { Page: 1 } }) })
    stream.fire('message', { data: 'not json' })
    leave()
    stream.fire('message', { data: JSON.stringify({ name: 'sync.progress', data: { Page: 2 } }) })
    timers.mockRestore()
    expect(heard).toEqual([{ Page: 1 }])
    expect(thrown).toHaveLength(2)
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
