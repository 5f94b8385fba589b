import { describe, expect, it } from 'vitest'
import { ListPulls } from './bridge'
import { installRuntime } from './test/fakeRuntime'
import type { PullColumns } from './types'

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
