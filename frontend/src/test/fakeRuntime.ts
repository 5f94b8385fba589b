// A stand-in for the page runtime of the program's shell, with a small in-memory backend:
// settings, a user list, canned answers, and histories that pulls can be entered into by hand
// and removed from, with a shared folder setting. Handlers may throw a string to make the call
// reject with that text, as the real runtime does. Its handlers are typed by the page's table of
// bound methods, so that the backend answers every method the page can call, and only those, with
// the arguments and answer the table gives it.
import { vi } from 'vitest'
import type { PageRuntime } from '@/bridge'
import type {
  ManualOptions,
  MethodArgs,
  MethodName,
  MethodResult,
  PoolInfo,
  Pull,
  PullColumns,
  SharedFolder,
  SyncResult,
  User,
} from '@/types'

/** A fake's answer: the method's, except that ListPulls may answer the pulls as objects, which the
 * call sends on in columns as the program does. */
type FakeAnswer<M extends MethodName> = M extends 'ListPulls' ? MethodResult<M> | Pull[] : MethodResult<M>

/** What stands in for a bound method: its arguments in, its answer (or a promise of it) out. */
export type FakeHandler<M extends MethodName> = (...args: MethodArgs<M>) => FakeAnswer<M> | Promise<FakeAnswer<M>>

export type FakeHandlers = { [M in MethodName]: FakeHandler<M> }

/** The backend's own answers: every bound method is listed, those a test must answer itself with
 * `noDefault`. */
export type FakeDefaults = { [M in MethodName]: FakeHandler<M> | typeof noDefault }

/** A method without a default answer: a call rejects with "no fake answer for …" unless the test
 * sets a handler. */
export const noDefault = undefined

export interface FakeBackend {
  settings: Record<string, string>
  users: User[] | null
  poolInfo: PoolInfo
  /** What GetPoolTypes answers: by default, pulls of Standard Procurement. */
  poolTypes: number[] | null
  /** Each pool type's history, newest first, as ListPulls answers it unless a handler is set;
   * AddPulls and RemovePulls change it as the program would. */
  histories: Record<number, Pull[]>
  /** What GetManualOptions answers for every pool type. */
  manualOptions: ManualOptions
  sharedFolder: SharedFolder
  /** Folders SetSharedFolder takes; any other does not exist. */
  folders: string[]
  /** The computer's name, for a shared folder set without one. */
  hostName: string
  /** Per-method overrides of the default behaviour. A ListPulls handler answers the pulls as
   * objects (or null), and the call sends them on as the program does, in columns. */
  handlers: Partial<FakeHandlers>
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
  const c: PullColumns = {
    Names: names,
    Id: [],
    Timestamp: [],
    ItemId: [],
    Name: [],
    Rank: [],
    Pity: [],
    Up: [],
    Lost: [],
    Manual: [],
  }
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
    if (p.Manual) c.Manual!.push(i)
  })
  return c
}

/** The handler a table holds for a method named on the wire; none for a name it lacks. */
function handlerOf(table: Partial<FakeDefaults>, method: string): ((...args: unknown[]) => unknown) | undefined {
  if (!Object.hasOwn(table, method)) return undefined
  return table[method as MethodName] as ((...args: unknown[]) => unknown) | undefined
}

async function sent(method: string, answer: unknown): Promise<unknown> {
  const value = await answer
  return method === 'ListPulls' && Array.isArray(value) ? pullColumns(value as Pull[]) : value
}

/** The pity of every pull of a history, newest first, counted again from its oldest pull. */
export function countPity(newestFirst: Pull[]): Pull[] {
  let since5 = 0
  let since4 = 0
  for (let i = newestFirst.length - 1; i >= 0; i--) {
    const pull = newestFirst[i]!
    since5++
    since4++
    if (pull.Rank === 5) {
      pull.Pity = since5
      since5 = 0
      since4 = 0
    } else if (pull.Rank === 4) {
      pull.Pity = since4
      since4 = 0
    } else {
      pull.Pity = 1
    }
  }
  return newestFirst
}

export function sharedFolderOff(): SharedFolder {
  return { dir: '', name: '', lastWritten: null, lastRead: null, others: [], warnings: [] }
}

export function installRuntime(init: Partial<FakeBackend> = {}) {
  const backend: FakeBackend = {
    settings: {},
    users: null,
    poolInfo: makePoolInfo(),
    poolTypes: [1],
    histories: {},
    manualOptions: { timezone: 8, pools: [] },
    sharedFolder: sharedFolderOff(),
    folders: [],
    hostName: 'desk',
    handlers: {},
    ...init,
  }
  const calls: Call[] = []
  const defaults: FakeDefaults = {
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
    ListPulls: (_userId: number, poolType: number) => {
      const pulls = backend.histories[poolType] ?? []
      return pulls.length === 0 ? null : pulls.map((p) => ({ ...p }))
    },
    GetManualOptions: () => backend.manualOptions,
    // As the program stores them: numbered after what that second already holds, the first
    // pulled first; a bad argument stores nothing.
    AddPulls: (_userId: number, poolType: number, poolId: number, timestamp: number, itemIds: number[]) => {
      const pool = backend.manualOptions.pools.find((p) => p.PoolId === poolId)
      if (!pool) throw `there is no pool ${poolId} of pool type ${poolType}`
      if (!Number.isSafeInteger(timestamp) || timestamp <= 0) throw `invalid time ${timestamp}`
      if (itemIds.length < 1 || itemIds.length > 10) throw 'enter 1 to 10 items'
      const pulls = backend.histories[poolType] ?? []
      let id = Math.max(timestamp * 1000, ...pulls.filter((p) => p.Timestamp === timestamp).map((p) => p.Id))
      const added = itemIds.map((itemId): Pull => {
        const item = pool.Items.find((i) => i.ItemId === itemId)
        return {
          Id: ++id,
          Timestamp: timestamp,
          ItemId: itemId,
          Name: item?.Name ?? '',
          Rank: (item?.Rank ?? 0) as Pull['Rank'],
          Pity: 1,
          IsUp: null,
          Manual: true,
        }
      })
      const all = [...pulls, ...added].sort((a, b) => b.Timestamp - a.Timestamp || b.Id - a.Id)
      backend.histories[poolType] = countPity(all)
      return { Ids: added.map((p) => p.Id) }
    },
    RemovePulls: (_userId: number, poolType: number, recordIds: number[]) => {
      const pulls = backend.histories[poolType] ?? []
      for (const id of recordIds) {
        const pull = pulls.find((p) => p.Id === id)
        if (!pull) throw `there is no record ${id}`
        if (!pull.Manual) throw `record ${id} was not entered by hand and cannot be removed`
      }
      backend.histories[poolType] = countPity(pulls.filter((p) => !recordIds.includes(p.Id)))
      return { Removed: recordIds.length }
    },
    GetSharedFolder: () => backend.sharedFolder,
    SetSharedFolder: (dir: string, name: string) => {
      if (dir === '') {
        backend.sharedFolder = sharedFolderOff()
        return backend.sharedFolder
      }
      if (!backend.folders.includes(dir)) throw `the folder ${dir} does not exist`
      const own = name === '' ? backend.hostName : name
      backend.sharedFolder = {
        ...backend.sharedFolder,
        dir,
        name: own,
        lastWritten: { time: 1_767_000_000, file: `${dir}/Tallyglass-${own}.json` },
      }
      return backend.sharedFolder
    },
    // Merging the others' files changes the history, as the program announces.
    ShareNow: () => {
      if (backend.sharedFolder.dir === '') throw 'no shared folder is set'
      const files = backend.sharedFolder.others.map((o) => o.file)
      if (files.length > 0) setTimeout(() => emit('history.changed', { Source: 'shared', Files: files }))
      backend.sharedFolder = {
        ...backend.sharedFolder,
        lastWritten: { time: 1_767_000_100, file: `${backend.sharedFolder.dir}/Tallyglass-${backend.sharedFolder.name}.json` },
        lastRead: { time: 1_767_000_100, files: backend.sharedFolder.others.map((o) => o.file) },
      }
      return backend.sharedFolder
    },
    // A test that calls these says what they answer.
    SyncRecordsCN: noDefault,
    SyncRecordsOS: noDefault,
    CancelSync: noDefault,
    GetLatestVersion: noDefault,
    UpdateTo: noDefault,
    RetryStore: noDefault,
    RestoreBackup: noDefault,
    ExportHistory: noDefault,
    PreviewImport: noDefault,
    ImportHistory: noDefault,
    ExportHistoryToFile: noDefault,
    PreviewImportFile: noDefault,
    ImportHistoryFile: noDefault,
    SaveImageFile: noDefault,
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
      const handler = handlerOf(backend.handlers, method) ?? handlerOf(defaults, method)
      if (!handler) throw `no fake answer for ${name}`
      return sent(method, handler(...args))
    },
    window: window_,
  }
  window.tallyglass = runtime
  const callsOf = (method: MethodName) => calls.filter((c) => c.method === method).map((c) => c.args)
  /** Delivers an event of the program to the page's listeners, as the runtime does. */
  const emit = (name: string, data: unknown) => {
    for (const listener of [...(listeners.get(name) ?? [])]) listener(data)
  }
  const listening = (name: string) => listeners.get(name)?.size ?? 0
  return { backend, calls, callsOf, window: window_, emit, listening }
}
