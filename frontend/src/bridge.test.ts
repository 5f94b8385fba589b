import { describe, expect, expectTypeOf, it, vi } from 'vitest'
import { call, ListPulls, type PageRuntime } from './bridge'
import { type FakeBackend, type FakeDefaults, type FakeHandler, installRuntime, makePoolInfo } from './test/fakeRuntime'
import type { MethodName, PoolInfo, PullColumns, SharedFolder } from './types'

// A runtime that records what crosses to the program and answers each call with its name.
function recordingRuntime() {
  const sent: [string, unknown[]][] = []
  const runtime: PageRuntime = {
    call: async (name, args) => {
      sent.push([name, args])
      return `answer of ${name}`
    },
    on: () => () => {},
    window: { minimise: vi.fn(), maximise: vi.fn(), unmaximise: vi.fn(), isMaximised: async () => false, quit: vi.fn() },
  }
  window.tallyglass = runtime
  return sent
}

describe('call', () => {
  it.each<[string, () => Promise<unknown>, string, unknown[]]>([
    ['no arguments', () => call('GetUserList'), 'handler.App.GetUserList', []],
    ['numbers', () => call('GetPoolInfo', 7, 3), 'handler.App.GetPoolInfo', [7, 3]],
    ['texts, an empty one kept', () => call('SetSharedFolder', '', 'desk'), 'handler.App.SetSharedFolder', ['', 'desk']],
    ['a list', () => call('RemovePulls', 7, 3, [1733000001002, 5]), 'handler.App.RemovePulls', [7, 3, [1733000001002, 5]]],
    ['five of them', () => call('AddPulls', 7, 3, 30001, 1733000000, [1027]), 'handler.App.AddPulls', [7, 3, 30001, 1733000000, [1027]]],
  ])('%s: sends the qualified name and the arguments in order, and answers what came back', async (_, made, name, args) => {
    const sent = recordingRuntime()
    expect(await made()).toBe(`answer of ${name}`)
    expect(sent).toEqual([[name, args]])
  })

  it('rejects without a runtime, sending nothing', async () => {
    await expect(call('GetVersion')).rejects.toBe('page runtime is not available')
  })

  it('answers the test runtime’s defaults, and rejects a method the test must answer itself', async () => {
    const info = makePoolInfo({ totalCount: 12 })
    installRuntime({ poolInfo: info, settings: { lang: 'ja' } })
    expect(await call('GetPoolInfo', 7, 1)).toEqual(info)
    expect(await call('GetSetting', 'lang')).toBe('ja')
    await expect(call('SyncRecordsCN')).rejects.toBe('no fake answer for handler.App.SyncRecordsCN')
  })

  it('finds no handler in what every object inherits', async () => {
    installRuntime()
    await expect(window.tallyglass!.call('handler.App.constructor', [])).rejects.toBe(
      'no fake answer for handler.App.constructor',
    )
  })
})

// The type check (npm run typecheck) holds the page and the test runtime to the table of bound
// methods: each line marked @ts-expect-error must be refused by it, or the check fails.
describe('the table of bound methods', () => {
  it('types each call’s arguments and answer', async () => {
    const sent = recordingRuntime()
    expectTypeOf(call<'GetPoolInfo'>).parameters.toEqualTypeOf<['GetPoolInfo', number, number]>()
    expectTypeOf(call<'GetPoolInfo'>).returns.resolves.toEqualTypeOf<PoolInfo>()
    expectTypeOf(call<'ShareNow'>).returns.resolves.toEqualTypeOf<SharedFolder>()
    expectTypeOf(call<'UpdateTo'>).returns.resolves.toEqualTypeOf<null>()
    // @ts-expect-error a method the program does not bind
    await call('GetPoolInfos', 7, 3)
    // @ts-expect-error a text where the table has a number
    await call('GetPoolInfo', '7', 3)
    // @ts-expect-error an argument missing
    await call('GetPoolInfo', 7)
    // @ts-expect-error an argument too many
    await call('GetVersion', 'v0.5.4')
    // @ts-expect-error the answer is a text, not a number
    const version: number = await call('GetVersion')
    // What the type check refuses still goes out as written: the check, not the call, keeps it out.
    expect(sent.map(([name]) => name)).toEqual([
      'handler.App.GetPoolInfos',
      'handler.App.GetPoolInfo',
      'handler.App.GetPoolInfo',
      'handler.App.GetVersion',
      'handler.App.GetVersion',
    ])
    expect(version).toBe('answer of handler.App.GetVersion')
  })

  it('types the test runtime’s handlers: every method listed, none extra, each as the table has it', async () => {
    expectTypeOf<keyof FakeDefaults>().toEqualTypeOf<MethodName>()
    expectTypeOf<FakeHandler<'AddPulls'>>().parameters.toEqualTypeOf<[number, number, number, number, number[]]>()
    // @ts-expect-error every bound method needs its entry, if only to say it has no default
    const none: FakeDefaults = {}
    const refused: FakeBackend['handlers'][] = [
      // @ts-expect-error a method the program does not bind
      { GetPoolInfos: () => makePoolInfo() },
      // @ts-expect-error the key is a text
      { GetSetting: (key: number) => String(key) },
      // @ts-expect-error the answer is a text
      { GetVersion: () => 5 },
    ]
    // A ListPulls handler may answer the pulls as objects: the call sends them in columns.
    const fake = installRuntime({ handlers: { ListPulls: () => [] } })
    expect(refused).toHaveLength(3)
    expect(none).toEqual({})
    expect(await ListPulls(7, 1)).toEqual([])
    expect(fake.callsOf('ListPulls')).toEqual([[7, 1]])
  })
})

describe('ListPulls', () => {
  // The program's answer for five pulls, exactly as its own test pins it (PullListTest).
  const columns: PullColumns = {
    Names: ['Qiongjiu', '', 'Bottle', 'Suomi'],
    Id: [1733000002001, -999, -1, -1000, 3000],
    Timestamp: [1733000002, -1, 0, -1, 3],
    ItemId: [1027, 3002, 7, 1026, 7],
    Name: [0, 1, 2, 3, 2],
    Rank: [5, 4, 3, 5, 0],
    Pity: [62, 3, 1, 77, 1],
    Up: [0],
    Lost: [3],
  }

  it('turns the columns the program sends into pulls, newest first', async () => {
    const fake = installRuntime({ handlers: { ListPulls: () => columns } })
    expect(await ListPulls(7, 3)).toEqual([
      { Id: 1733000002001, Timestamp: 1733000002, ItemId: 1027, Name: 'Qiongjiu', Rank: 5, Pity: 62, IsUp: true, Manual: false },
      { Id: 1733000001002, Timestamp: 1733000001, ItemId: 3002, Name: '', Rank: 4, Pity: 3, IsUp: null, Manual: false },
      { Id: 1733000001001, Timestamp: 1733000001, ItemId: 7, Name: 'Bottle', Rank: 3, Pity: 1, IsUp: null, Manual: false },
      { Id: 1733000000001, Timestamp: 1733000000, ItemId: 1026, Name: 'Suomi', Rank: 5, Pity: 77, IsUp: false, Manual: false },
      { Id: 1733000003001, Timestamp: 1733000003, ItemId: 7, Name: 'Bottle', Rank: 0, Pity: 1, IsUp: null, Manual: false },
    ])
    expect(fake.callsOf('ListPulls')).toEqual([[7, 3]])
  })

  it('marks the pulls the Manual column names as entered by hand', async () => {
    installRuntime({ handlers: { ListPulls: () => ({ ...columns, Manual: [1, 4] }) } })
    const pulls = (await ListPulls(7, 3))!
    expect(pulls.map((p) => p.Manual)).toEqual([false, true, false, false, true])
    // The mark goes with its pull, beside the other columns.
    expect(pulls[1]).toMatchObject({ ItemId: 3002, Rank: 4, IsUp: null, Manual: true })
  })

  it('answers null for no pulls and rejects with the program’s error text', async () => {
    const fake = installRuntime({ handlers: { ListPulls: () => null } })
    expect(await ListPulls(7, 3)).toBeNull()
    fake.backend.handlers.ListPulls = () => {
      throw 'error occurred when get item map'
    }
    await expect(ListPulls(7, 3)).rejects.toBe('error occurred when get item map')
  })
})
