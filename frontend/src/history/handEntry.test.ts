import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { i18n } from '@/i18n'
import { usePoolStore } from '@/stores/pool'
import { useUserStore } from '@/stores/user'
import { notices } from '@/test/dom'
import { countPity, installRuntime, makePoolInfo } from '@/test/fakeRuntime'
import type { ManualOptions, Pull } from '@/types'
import { matches } from './handEntry'
import { offsetLabel, placePulls, readTime, serverTime } from './manual'
import RecordsView from './RecordsView.vue'
import { callFailure } from '@/bridge'

// The kit's dialogs come and go through transitions.
vi.setConfig({ testTimeout: 30_000 })

describe('readTime', () => {
  const now = 1_800_000_000
  it.each<[string, number, ReturnType<typeof readTime>]>([
    // server time: 8 h east of UTC for the mainland server, UTC for the others
    ['2024-05-01 12:30:00', 8, { ok: true, unix: 1714537800 }],
    ['2024-05-01 12:30:00', 0, { ok: true, unix: 1714566600 }],
    ['2024-05-01T04:30:00', 0, { ok: true, unix: 1714537800 }],
    [' 2024-5-1 4:30:00 ', 0, { ok: true, unix: 1714537800 }],
    // its own offset wins over the server's
    ['2024-05-01 12:30:00+08:00', 0, { ok: true, unix: 1714537800 }],
    ['2024-05-01 04:30:00Z', 8, { ok: true, unix: 1714537800 }],
    ['2024-05-01 00:30:00 -0400', 8, { ok: true, unix: 1714537800 }],
    // Unix seconds, whatever the server
    ['1714537800', 8, { ok: true, unix: 1714537800 }],
    ['', 8, { ok: false, reason: 'empty' }],
    ['   ', 8, { ok: false, reason: 'empty' }],
    ['yesterday', 8, { ok: false, reason: 'format' }],
    ['2024-05-01', 8, { ok: false, reason: 'format' }],
    ['2024-05-01 12:30', 8, { ok: false, reason: 'format' }],
    ['1714537800.5', 8, { ok: false, reason: 'format' }],
    ['-5', 8, { ok: false, reason: 'format' }],
    ['2024-02-30 12:00:00', 8, { ok: false, reason: 'invalid' }],
    ['2023-02-29 12:00:00', 8, { ok: false, reason: 'invalid' }],
    ['2024-13-01 12:00:00', 8, { ok: false, reason: 'invalid' }],
    ['2024-05-01 24:00:00', 8, { ok: false, reason: 'invalid' }],
    ['2024-05-01 12:60:00', 8, { ok: false, reason: 'invalid' }],
    ['99999999999999999999', 8, { ok: false, reason: 'invalid' }],
    ['2030-01-01 00:00:00', 8, { ok: false, reason: 'future' }],
    ['1800000001', 8, { ok: false, reason: 'future' }],
  ])('%j at %d h', (text, offset, reading) => {
    expect(readTime(text, offset, now)).toEqual(reading)
  })

  it('writes a time back as it reads it, with its offset', () => {
    expect(serverTime(1714537800, 8)).toBe('2024-05-01 12:30:00')
    expect(serverTime(1714537800, 0)).toBe('2024-05-01 04:30:00')
    expect([offsetLabel(8), offsetLabel(0), offsetLabel(-5)]).toEqual(['UTC+08:00', 'UTC+00:00', 'UTC-05:00'])
  })
})

// A history of one pool type: eleven 3-stars, a 5-star after twelve pulls, three pulls after it.
const t0 = 1_733_000_000
let nextId = 1
function pull(Rank: Pull['Rank'], Name: string, Timestamp: number, over: Partial<Pull> = {}): Pull {
  return { Id: Timestamp * 1000 + (nextId++ % 900), Timestamp, ItemId: 3001, Name, Rank, Pity: 1, IsUp: null, Manual: false, ...over }
}
function history(): Pull[] {
  const oldestFirst = [
    ...Array.from({ length: 11 }, (_, i) => pull(3, 'Bottle', t0 + i)),
    pull(5, 'Qiongjiu', t0 + 11, { ItemId: 1027 }),
    pull(4, 'Nemesis', t0 + 12, { ItemId: 2001 }),
    pull(3, 'Bottle', t0 + 13),
    pull(3, 'Bottle', t0 + 13),
  ]
  return countPity(oldestFirst.reverse())
}

describe('placePulls', () => {
  it.each<[string, number, number[], object]>([
    [
      'a ten-pull before the oldest pull: counted from nothing, and the next 5-star takes the pulls after its 5-star',
      t0 - 3600,
      [3, 3, 4, 3, 3, 3, 3, 5, 3, 3],
      { older: 0, newer: 15, pities: [0, 0, 3, 0, 0, 0, 0, 8, 0, 0], nextFiveStar: { before: 12, after: 14 } },
    ],
    [
      'a ten-pull without a 5-star before the oldest adds all ten to the next 5-star',
      t0 - 3600,
      [3, 3, 3, 3, 3, 3, 3, 3, 3, 4],
      { older: 0, newer: 15, pities: [0, 0, 0, 0, 0, 0, 0, 0, 0, 10], nextFiveStar: { before: 12, after: 22 } },
    ],
    [
      'one pull in the second of stored pulls goes after them',
      t0 + 13,
      [5],
      { older: 15, newer: 0, pities: [4], nextFiveStar: undefined },
    ],
    [
      'one pull between the 5-star and the pulls before it',
      t0 + 5,
      [4],
      { older: 6, newer: 9, pities: [7], nextFiveStar: { before: 12, after: 13 } },
    ],
    [
      'an item of no known rank counts as a pull',
      t0 - 1,
      [0],
      { older: 0, newer: 15, pities: [0], nextFiveStar: { before: 12, after: 13 } },
    ],
  ])('%s', (_, timestamp, ranks, expected) => {
    const placed = placePulls(history(), timestamp, ranks)
    expect({
      older: placed.older,
      newer: placed.newer,
      pities: placed.pities,
      nextFiveStar: placed.nextFiveStar && { before: placed.nextFiveStar.before, after: placed.nextFiveStar.after },
    }).toEqual(expected)
  })

  it('names the pulls on either side', () => {
    const placed = placePulls(history(), t0 + 11, [3])
    expect([placed.previous?.Name, placed.previous?.Timestamp]).toEqual(['Qiongjiu', t0 + 11])
    expect([placed.following?.Name, placed.following?.Timestamp]).toEqual(['Nemesis', t0 + 12])
    expect(placePulls([], t0, [3])).toMatchObject({ older: 0, newer: 0, pities: [0], previous: undefined })
  })
})

const options: ManualOptions = {
  timezone: 8,
  pools: [
    {
      PoolId: 3001,
      Name: 'Frost Banner',
      Items: [
        { ItemId: 3001, Name: 'Bottle', Rank: 3 },
        { ItemId: 2001, Name: 'Nemesis', Rank: 4 },
        { ItemId: 1027, Name: 'Qiongjiu', Rank: 5 },
        { ItemId: 3002, Name: 'Ｃrate', Rank: 3 },
      ],
    },
    { PoolId: 3002, Name: 'Ember Banner', Items: [{ ItemId: 1026, Name: 'Suomi', Rank: 5 }] },
  ],
}

describe('matches', () => {
  it.each<[string, number[]]>([
    ['', [1027, 2001, 3001, 3002]],
    ['nem', [2001]],
    ['o', [1027, 3001]],
    // folded like the list's search: a full-width letter finds its half-width form
    ['cr', [3002]],
    ['2001', [2001]],
    // an id the tables lack is offered as itself
    ['4242', [4242]],
    ['zzz', []],
  ])('%j', (search, ids) => {
    expect(matches(options.pools[0]!.Items, search).map((i) => i.ItemId)).toEqual(ids)
  })
})

// The page's own controls, found by their role and name as a person (or a screen reader) finds them.
function nameOf(el: Element): string {
  const labelledBy = el.getAttribute('aria-labelledby')
  const labelFor = el.id ? document.querySelector(`label[for="${el.id}"]`) : null
  return (
    el.getAttribute('aria-label') ??
    labelFor?.textContent?.trim() ??
    (labelledBy ? document.getElementById(labelledBy)?.textContent?.trim() : undefined) ??
    el.textContent?.trim() ??
    ''
  )
}
function byRole(role: string, name: string | RegExp, root: ParentNode = document): HTMLElement {
  const implicit: Record<string, string> = { button: 'button', textbox: 'input[type=text]', combobox: 'select', radio: 'input[type=radio]' }
  const all = [...root.querySelectorAll<HTMLElement>(`[role=${role}]${implicit[role] ? `, ${implicit[role]}` : ''}`)]
  const found = all.find((el) => {
    const n = el.closest('label') && !el.getAttribute('aria-label') ? labelText(el.closest('label')!) : nameOf(el)
    return typeof name === 'string' ? n === name : name.test(n)
  })
  if (!found) throw new Error(`no ${role} named ${name}: ${all.map((el) => nameOf(el)).join(' | ')}`)
  return found
}
function labelText(label: Element) {
  return label.querySelector('span')?.textContent?.trim() ?? label.textContent?.trim() ?? ''
}
const dialog = () => document.querySelector<HTMLElement>('[role=dialog]')
const alerts = () => [...(dialog()?.querySelectorAll('[role=alert]') ?? [])].map((el) => el.textContent?.trim())

async function settle() {
  await flushPromises()
  await new Promise((r) => setTimeout(r, 30))
  await flushPromises()
  await nextTick()
}
async function type(el: HTMLElement, value: string) {
  ;(el as HTMLInputElement).value = value
  el.dispatchEvent(new Event('input'))
  await settle()
}
async function click(el: HTMLElement) {
  el.click()
  await settle()
}
async function openForm() {
  await click(byRole('button', 'Add pulls'))
  await vi.waitFor(() => expect(dialog()?.querySelector('[data-test=hand-form]')).toBeTruthy())
}
async function chooseItem(name: string) {
  await type(byRole('combobox', 'Find an item by name or id'), name)
  await click(byRole('option', new RegExp(`^${name}`)))
}

async function showRecords(pulls: Pull[]) {
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(720)
  const fake = installRuntime({ histories: { 3: pulls }, manualOptions: options })
  useUserStore().userId = 7
  const pool = usePoolStore()
  pool.poolType = 3
  pool.poolInfo = makePoolInfo()
  const wrapper = mount(RecordsView, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
  await settle()
  // every rank, so the list shows the three-stars entered too
  await wrapper.find('button[data-rank="3"]').trigger('click')
  return { fake, wrapper }
}

const rows = () =>
  [...document.querySelectorAll('[role=rowgroup] [role=row]')].map((row) => {
    const cells = [...row.querySelectorAll('[role=cell]')]
    return {
      name: cells[1]!.textContent!.trim(),
      pity: cells[3]!.textContent!.trim(),
      marked: cells[1]!.querySelector('[role=img]')?.getAttribute('aria-label') === 'Entered by hand',
      removable: cells[5]!.querySelector('button') !== null,
    }
  })

describe('Add pulls', () => {
  it('calls out every missing field and stores nothing until they are right', async () => {
    const { fake } = await showRecords(history())
    await openForm()
    expect(fake.callsOf('GetManualOptions')).toEqual([[7, 3]])
    expect(dialog()?.textContent).toContain('Add pulls by hand · Targeted Procurement')

    await click(byRole('button', 'Add'))
    expect(alerts()).toEqual(['Choose the banner of these pulls.', 'Enter the time of the pulls.', 'Choose the item of this pull.'])

    // A time is called out as it is written.
    const time = byRole('textbox', 'Time')
    for (const [text, said] of [
      ['12:30 yesterday', 'Write the time as 2024-05-01 12:30:00, or as a Unix time in seconds.'],
      ['2024-02-30 12:00:00', 'This date and time does not exist.'],
      ['2999-01-01 00:00:00', 'This time has not come yet.'],
    ]) {
      await type(time, text!)
      expect(alerts()).toContain(said)
      expect(time.getAttribute('aria-invalid')).toBe('true')
    }
    await click(byRole('button', 'Add'))
    expect(fake.callsOf('AddPulls')).toEqual([])
    expect(dialog()).not.toBeNull()

    // Written right, it reads back at the server's offset, and as a Unix time.
    await type(time, '2024-05-01 12:30:00')
    expect(dialog()!.querySelector('[data-test=time-read]')?.textContent?.trim()).toBe(
      '2024-05-01 12:30:00 (UTC+08:00) · Unix 1714537800',
    )
    expect(dialog()!.textContent).toContain('2024-05-01 12:30:00 at UTC+08:00, or a Unix time')
  })

  it('adds a ten-pull before the oldest pull: preview, pity, marks and the reload', async () => {
    const { fake } = await showRecords(history())
    await openForm()
    const banner = byRole('combobox', 'Banner') as HTMLSelectElement
    expect([...banner.options].map((o) => o.text)).toEqual(['Choose a banner', 'Frost Banner', 'Ember Banner'])
    banner.selectedIndex = 1
    banner.dispatchEvent(new Event('change'))
    await settle()
    await click(byRole('radio', 'Ten-pull'))
    await click(byRole('button', 'Add'))
    expect(alerts()).toEqual(['Enter the time of the pulls.', '10 of 10 pulls have no item yet.'])
    const before = t0 - 3600
    await type(byRole('textbox', 'Time'), serverTime(before, 8))

    // Pull 1 is the one filled first; each choice moves on to the next pull.
    for (const name of ['Bottle', 'Bottle', 'Nemesis', 'Bottle', 'Bottle', 'Bottle', 'Bottle', 'Qiongjiu', 'Bottle']) {
      await chooseItem(name)
    }
    // An item the tables lack goes by its id.
    await type(byRole('combobox', 'Find an item by name or id'), '4242')
    await click(byRole('option', 'Item id 4242, not in the game tables?'))
    expect(byRole('button', 'Pull 10: Item id 4242, not in the game tables')).toBeTruthy()
    // The options carry the rank colours of the list.
    await type(byRole('combobox', 'Find an item by name or id'), 'Qiong')
    expect(byRole('option', /^Qiongjiu/).style.color).toMatch(/^(#facc15|rgb\(250, 204, 21\))$/)

    const preview = dialog()!.querySelector('[aria-label=Preview]')!
    expect(preview.querySelector('[data-test=preview-place]')?.textContent).toBe('0 stored pulls before them, 15 after them.')
    // The oldest stored pull follows them; none comes before.
    expect(preview.querySelector('[data-test=preview-previous]')).toBeNull()
    expect(preview.querySelector('[data-test=preview-following]')?.textContent?.trim()).toBe(
      `Pull after them: Bottle · ${serverTime(t0, 8)}`,
    )
    expect([...preview.querySelectorAll('[data-test=preview-new]')].map((el) => el.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      '3. Nemesis: pity 3',
      '8. 8 Qiongjiu: pity 8',
    ])
    expect(preview.querySelector('[data-test=preview-next]')?.textContent?.trim()).toBe('Next 5-star Qiongjiu: pity 12 → 14')

    await click(byRole('button', 'Add'))
    expect(fake.callsOf('AddPulls')).toEqual([[7, 3, 3001, before, [3001, 3001, 2001, 3001, 3001, 3001, 3001, 1027, 3001, 4242]]])
    await vi.waitFor(() => expect(dialog()).toBeNull())
    expect(notices()).toEqual([{ kind: 'success', title: 'Pulls added', lines: ['10 pulls added to Targeted Procurement'] }])
    // The statistics reload, and the list with them: the ten at the bottom, marked, with their pity.
    expect(fake.callsOf('GetPoolInfo')).toEqual([[7, 3]])
    await vi.waitFor(() => expect(rows().length).toBe(25))
    const list = rows()
    expect(list.slice(15).map((r) => [r.name, r.marked, r.removable])).toEqual(
      ['Bottle', 'Bottle', 'Nemesis', 'Bottle', 'Bottle', 'Bottle', 'Bottle', 'Qiongjiu', 'Bottle', ''].reverse().map((n) => [n, true, true]),
    )
    expect(list.slice(0, 15).every((r) => !r.marked && !r.removable)).toBe(true)
    expect(list.find((r) => r.name === 'Qiongjiu' && !r.marked)?.pity).toBe('14')
    expect(list.find((r) => r.name === 'Qiongjiu' && r.marked)?.pity).toBe('8')
  })

  it('takes items from the keyboard: the arrows move through the list, Enter picks', async () => {
    await showRecords(history())
    await openForm()
    const banner = byRole('combobox', 'Banner') as HTMLSelectElement
    banner.selectedIndex = 1
    banner.dispatchEvent(new Event('change'))
    await settle()
    const search = byRole('combobox', 'Find an item by name or id')
    const key = async (k: string) => {
      search.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }))
      await settle()
    }
    // 5-stars first: Qiongjiu, then Nemesis, then the 3-stars.
    await key('ArrowDown')
    expect(search.getAttribute('aria-activedescendant')).toBe('hand-items-1')
    expect(document.getElementById('hand-items-1')?.getAttribute('aria-selected')).toBe('true')
    await key('Enter')
    expect(byRole('button', 'Pull 1: Nemesis')).toBeTruthy()
    // Enter chose an item and left the box open.
    expect(dialog()).not.toBeNull()
    // Picked again, the current pull takes the other item.
    await key('ArrowUp')
    await key('Enter')
    expect(byRole('button', 'Pull 1: Qiongjiu')).toBeTruthy()
    // A ten-pull keeps the first; a pull clicked is the one the next item goes to.
    await click(byRole('radio', 'Ten-pull'))
    await click(byRole('button', 'Pull 5: not chosen'))
    await key('ArrowDown')
    await key('Enter')
    expect(byRole('button', 'Pull 5: Nemesis')).toBeTruthy()
    expect(byRole('button', 'Pull 1: Qiongjiu')).toBeTruthy()
    // and the next goes to the pull after it still without one
    expect(byRole('button', 'Pull 6: not chosen').getAttribute('aria-pressed')).toBe('true')
  })

  it('keeps the form and what was entered when the program refuses, and says why', async () => {
    const { fake } = await showRecords(history())
    fake.backend.handlers.AddPulls = () => {
      throw 'pool type 3 has no pool 3001'
    }
    await openForm()
    const banner = byRole('combobox', 'Banner') as HTMLSelectElement
    banner.selectedIndex = 1
    banner.dispatchEvent(new Event('change'))
    await type(byRole('textbox', 'Time'), '1714537800')
    await chooseItem('Nemesis')
    await click(byRole('button', 'Add'))
    expect(alerts()).toEqual(['pool type 3 has no pool 3001'])
    expect((byRole('textbox', 'Time') as HTMLInputElement).value).toBe('1714537800')
    expect(byRole('button', 'Pull 1: Nemesis')).toBeTruthy()
    await click(byRole('button', 'Cancel'))
    await vi.waitFor(() => expect(dialog()).toBeNull())
    expect(notices()).toEqual([])
  })

  it('a form put away while the program stores still reports the pulls and reloads', async () => {
    const { fake } = await showRecords(history())
    // Stored only when the test says so, as a slow disk would.
    let answer = () => {}
    fake.backend.handlers.AddPulls = () =>
      new Promise((resolve) => {
        answer = () => {
          const entered = pull(4, 'Nemesis', 1714537800, { ItemId: 2001, Manual: true })
          fake.backend.histories[3] = countPity([...fake.backend.histories[3]!, entered])
          resolve({ Ids: [entered.Id] })
        }
      })
    await openForm()
    const banner = byRole('combobox', 'Banner') as HTMLSelectElement
    banner.selectedIndex = 1
    banner.dispatchEvent(new Event('change'))
    await type(byRole('textbox', 'Time'), '1714537800')
    await chooseItem('Nemesis')
    await click(byRole('button', 'Add'))
    // The button waits for the answer; a second press sends nothing more.
    await click(byRole('button', 'Add'))
    expect(fake.callsOf('AddPulls').length).toBe(1)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await vi.waitFor(() => expect(dialog()).toBeNull())
    answer()
    await vi.waitFor(() => expect(notices()).toEqual([{ kind: 'success', title: 'Pulls added', lines: ['One pull added to Targeted Procurement'] }]))
    await vi.waitFor(() => expect(rows().length).toBe(16))
  })

  it('says so when the banners cannot be read, and opens no form', async () => {
    const { fake } = await showRecords(history())
    fake.backend.handlers.GetManualOptions = () => {
      throw callFailure('error occurred when get gacha pool map', 'poolMap')
    }
    await click(byRole('button', 'Add pulls'))
    await vi.waitFor(() => expect(notices().length).toBe(1))
    expect(dialog()).toBeNull()
    expect(notices()[0]).toMatchObject({ kind: 'error', title: 'The pulls were not added' })
  })
})

describe('Pulls entered by hand in the list', () => {
  function marked(): Pull[] {
    const pulls = history()
    pulls[0]!.Manual = true
    pulls[14]!.Manual = true
    return pulls
  }

  it('carry a mark with its tooltip and a Remove action; the others neither', async () => {
    await showRecords(marked())
    const list = rows()
    expect(list.map((r) => [r.marked, r.removable])).toEqual(list.map((_, i) => [i === 0 || i === 14, i === 0 || i === 14]))
    const mark = byRole('img', 'Entered by hand')
    mark.dispatchEvent(new FocusEvent('focus'))
    mark.dispatchEvent(new FocusEvent('focusin', { bubbles: true }))
    await vi.waitFor(() =>
      expect(document.body.textContent).toContain('Entered by hand. It stays marked until the record service lists the same pull'),
    )
  })

  it('removes one only once confirmed, then reloads', async () => {
    const pulls = marked()
    const { fake } = await showRecords(pulls)
    const [oldest] = [...document.querySelectorAll<HTMLElement>('[data-test=hand-remove]')].slice(-1)
    await click(oldest!)
    await vi.waitFor(() => expect(dialog()?.textContent).toContain('Remove a pull'))
    expect(dialog()?.textContent).toMatch(/Remove Bottle of .+, entered by hand\?/)
    await click(byRole('button', 'Cancel'))
    await vi.waitFor(() => expect(dialog()).toBeNull())
    expect(fake.callsOf('RemovePulls')).toEqual([])

    await click(oldest!)
    await vi.waitFor(() => expect(dialog()).not.toBeNull())
    await click(byRole('button', 'Remove'))
    const removedId = pulls[14]!.Id
    expect(fake.callsOf('RemovePulls')).toEqual([[7, 3, [removedId]]])
    await vi.waitFor(() => expect(rows().length).toBe(14))
    expect(notices()[0]).toMatchObject({ kind: 'success', title: 'Pull removed' })
    expect(rows().filter((r) => r.marked).length).toBe(1)
  })

  it('shows the refusal when the program will not remove it', async () => {
    const { fake } = await showRecords(marked())
    fake.backend.handlers.RemovePulls = () => {
      throw 'record 5 was not entered by hand and cannot be removed'
    }
    await click(document.querySelector<HTMLElement>('[data-test=hand-remove]')!)
    await vi.waitFor(() => expect(dialog()).not.toBeNull())
    await click(byRole('button', 'Remove'))
    await vi.waitFor(() => expect(notices().length).toBe(1))
    expect(notices()[0]).toEqual({
      kind: 'error',
      title: 'The pull was not removed',
      lines: ['record 5 was not entered by hand and cannot be removed'],
    })
    expect(rows().length).toBe(15)
  })
})
