// A stand-in for the page runtime of the program's shell, with a small in-memory backend:
// settings, a user list and canned answers. Handlers may throw a string to make the call
// reject with that text, as the real runtime does.
import { vi } from 'vitest'
import type { PageRuntime, PullColumns } from '@/bridge'
import type { PoolInfo, Pull, SyncResult, User } from '@/types'

type Handler = (...args: never[]) => unknown

export interface FakeBackend {
  settings: Record<string, string>
  users: User[] | null
  poolInfo: PoolInfo
  /** What GetPoolTypes answers: by default, pulls of Standard Procurement. */
  poolTypes: number[] | null
  /** Per-method overrides of the default behaviour. A ListPulls handler answers the pulls as
   * objects (or null), and the call sends them on as the program does, in columns. */
  handlers: Record<string, Handler>
}

export interface Call {
  method: string
  args: unknown[]
}

export function makePoolInfo(over: Partial<PoolInfo> = {}): PoolInfo {
  return {
    storedCount: 7,
    recordList: [{ Name: 'Qiongjiu', Count: 62, Timestamp: 1733000000, IsMissing: false }],
    totalCount: 100,
    rank5Count: 2,
    rank4Count: 14,
    rank3Count: 84,
    rank5Rate: 0.02,
    rank4Rate: 0.14,
    rank3Rate: 0.84,
    rank5Avg: 50,
    rank5UpAvg: 100,
    missingCount: 1,
    missingRate: 0.5,
    ...over,
  }
}

export function syncResult(server: string, uid: number, diffs: SyncResult['DiffList']): SyncResult {
  return { Server: server, Uid: uid, DiffList: diffs }
}

/** Pulls, newest first, in the columns the program sends ListPulls's answer in. */
export function pullColumns(pulls: Pull[]): PullColumns {
  const names: string[] = []
  const index = new Map<string, number>()
  const c: PullColumns = { Names: names, Id: [], Timestamp: [], ItemId: [], Name: [], Rank: [], Pity: [], Up: [], Lost: [] }
  pulls.forEach((p, i) => {
    c.Id.push(i === 0 ? p.Id : p.Id - pulls[i - 1]!.Id)
    c.Timestamp.push(i === 0 ? p.Timestamp : p.Timestamp - pulls[i - 1]!.Timestamp)
    c.ItemId.push(p.ItemId)
    if (!index.has(p.Name)) index.set(p.Name, names.push(p.Name) - 1)
    c.Name.push(index.get(p.Name)!)
    c.Rank.push(p.Rank)
    c.Pity.push(p.Pity)
    if (p.IsUp === true) c.Up.push(i)
    if (p.IsUp === false) c.Lost.push(i)
  })
  return c
}

async function sent(method: string, answer: unknown): Promise<unknown> {
  const value = await answer
  return method === 'ListPulls' && Array.isArray(value) ? pullColumns(value as Pull[]) : value
}

export function installRuntime(init: Partial<FakeBackend> = {}) {
  const backend: FakeBackend = {
    settings: {},
    users: null,
    poolInfo: makePoolInfo(),
    poolTypes: [1],
    handlers: {},
    ...init,
  }
  const calls: Call[] = []
  const defaults: Record<string, Handler> = {
    GetSetting: (key: string) => backend.settings[key] ?? '',
    SetSetting: (key: string, value: string) => {
      backend.settings[key] = value
      return null
    },
    GetUserList: () => backend.users,
    GetPoolInfo: () => backend.poolInfo,
    GetPoolTypes: () => backend.poolTypes,
    GetGameLogPaths: () => ({ cn: '', os: '' }),
    GetVersion: () => 'v0.5.4',
    GetStoreState: () => ({ condition: 'sound', fault: '', backup: '', backupDir: '/data/backups' }),
  }
  const window_ = {
    minimise: vi.fn(),
    maximise: vi.fn(),
    unmaximise: vi.fn(),
    isMaximised: vi.fn(async () => false),
    quit: vi.fn(),
  }
  const listeners = new Map<string, Set<(data: unknown) => void>>()
  const runtime: PageRuntime = {
    on(name, listener) {
      if (!listeners.has(name)) listeners.set(name, new Set())
      const entry = (data: unknown) => listener(data)
      listeners.get(name)!.add(entry)
      return () => listeners.get(name)?.delete(entry)
    },
    async call(name, args) {
      const method = name.replace(/^handler\.App\./, '')
      if (method === name) throw `unqualified method name ${name}`
      calls.push({ method, args })
      const handler = backend.handlers[method] ?? defaults[method]
      if (!handler) throw `no fake answer for ${name}`
      return sent(method, handler(...(args as never[])))
    },
    window: window_,
  }
  window.tallyglass = runtime
  const callsOf = (method: string) => calls.filter((c) => c.method === method).map((c) => c.args)
  /** Delivers an event of the program to the page's listeners, as the runtime does. */
  const emit = (name: string, data: unknown) => {
    for (const listener of [...(listeners.get(name) ?? [])]) listener(data)
  }
  const listening = (name: string) => listeners.get(name)?.size ?? 0
  return { backend, calls, callsOf, window: window_, emit, listening }
}
