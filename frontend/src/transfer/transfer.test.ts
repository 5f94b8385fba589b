import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it, vi } from 'vitest'
import App from '@/App.vue'
import { i18n } from '@/i18n'
import { dialogAnswers, menuEntries, notices, openDialog } from '@/test/dom'
import { type FakeBackend, installRuntime } from '@/test/fakeRuntime'
import type { ImportCount } from '@/types'
import { exportBlob, exportFileName } from './transfer'
import { callFailure } from '@/bridge'

// Each test mounts the whole page and goes through the kit's transitions; on a busy machine that
// alone can pass the default limit.
vi.setConfig({ testTimeout: 30_000 })

const count = (uid: number, server: string, poolType: number, inFile: number, added: number): ImportCount => ({
  uid,
  server,
  poolType,
  inFile,
  added,
})

// Two accounts: the mainland one gains pulls in two pool types, the overseas one nothing.
const counts = [count(100200300, 'cn', 1, 30, 12), count(100200300, 'cn', 3, 5, 0), count(555, 'intl', 3, 9, 9)]
const afterImport = [count(100200300, 'cn', 1, 30, 12), count(100200300, 'cn', 3, 5, 0), count(555, 'intl', 3, 9, 9)]

async function settle() {
  await flushPromises()
  // The kit's dialog and overlay leave through a transition before they are gone.
  await new Promise((r) => setTimeout(r, 50))
  await flushPromises()
}

async function startPage(handlers: FakeBackend['handlers'], fileDialogs = false) {
  const fake = installRuntime({
    settings: { lang: 'en', lastUserId: '7' },
    users: [{ id: 7, uid: 100200300, server: 'cn' }],
    handlers,
  })
  if (fileDialogs) Object.assign(window.tallyglass!, { fileDialogs: true })
  const wrapper = mount(App, { global: { plugins: [getActivePinia()!, i18n] } })
  await flushPromises()
  // The controls load after the page has drawn.
  await vi.waitFor(() => expect(wrapper.find('[data-test=import]').exists()).toBe(true), { timeout: 10_000 })
  fake.calls.length = 0
  return { fake, wrapper }
}

// The file a person gives the page's file input.
async function pickFile(wrapper: Awaited<ReturnType<typeof startPage>>['wrapper'], name: string, content: string) {
  const input = wrapper.find<HTMLInputElement>('[data-test=import-file]')
  Object.defineProperty(input.element, 'files', { value: [new File([content], name)], configurable: true })
  await input.trigger('change')
  await settle()
}

function preview() {
  const box = openDialog()
  if (!box) return null
  const text = (el: Element | null | undefined) => el?.textContent?.trim() ?? ''
  const { cancel, confirm } = dialogAnswers(box)
  return {
    title: box.getAttribute('aria-label')?.trim() ?? '',
    header: [...box.querySelectorAll('th')].map(text),
    rows: [...box.querySelectorAll('tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map(text)),
    message: text(box.querySelector('[data-test=import-preview]')),
    confirm: text(confirm),
    cancel: text(cancel),
  }
}

async function answerPreview(confirm: boolean) {
  const answers = dialogAnswers(openDialog()!)
  const answer = confirm ? answers.confirm : answers.cancel
  answer!.click()
  await settle()
  await settle()
}

const importNotices = [
  {
    kind: 'success',
    title: 'China 100200300 Import Complete',
    lines: ['Standard Procurement: 30 in file, 12 added', 'Targeted Procurement: 5 in file, 0 added'],
  },
  { kind: 'success', title: 'Global 555 Import Complete', lines: ['Targeted Procurement: 9 in file, 9 added'] },
]

describe('import in a browser', () => {
  it('previews the file, imports it once confirmed, says per account what it added, then reloads', async () => {
    const content = '{"info": {}, "gfl2": []}'
    const { fake, wrapper } = await startPage({
      PreviewImport: () => ({ counts, backup: '' }),
      ImportHistory: () => ({ counts: afterImport, backup: '/x/backups/Tallyglass-1.db' }),
    })
    await pickFile(wrapper, 'history.json', content)

    expect(fake.calls.map((c) => c.method)).toEqual(['PreviewImport'])
    expect(fake.callsOf('PreviewImport')).toEqual([[content]])
    expect(preview()).toMatchObject({
      title: 'Import history.json?',
      header: ['Account', 'Pool Type', 'In file', 'To be added'],
      rows: [
        ['China 100200300', 'Standard Procurement', '30', '12'],
        ['China 100200300', 'Targeted Procurement', '5', '0'],
        ['Global 555', 'Targeted Procurement', '9', '9'],
      ],
      confirm: 'Import',
      cancel: 'Cancel',
    })
    expect(notices()).toEqual([])

    await answerPreview(true)
    expect(fake.calls.map((c) => c.method)).toEqual([
      'PreviewImport',
      'ImportHistory',
      'GetUserList',
      'GetPoolInfo',
      'GetPoolTypes',
    ])
    expect(fake.callsOf('ImportHistory')).toEqual([[content]])
    expect(preview()).toBeNull()
    expect(notices()).toEqual(importNotices)
  })

  it('imports nothing when the preview is declined', async () => {
    const { fake, wrapper } = await startPage({ PreviewImport: () => ({ counts, backup: '' }) })
    await pickFile(wrapper, 'history.json', '{}')
    await answerPreview(false)
    expect(fake.calls.map((c) => c.method)).toEqual(['PreviewImport'])
    expect(notices()).toEqual([])
  })

  it('offers no import when the file adds nothing', async () => {
    const nothing = [count(100200300, 'cn', 1, 30, 0)]
    const { fake, wrapper } = await startPage({ PreviewImport: () => ({ counts: nothing, backup: '' }) })
    await pickFile(wrapper, 'history.json', '{}')
    const box = preview()
    expect(box).toMatchObject({ rows: [['China 100200300', 'Standard Procurement', '30', '0']], confirm: 'Close', cancel: '' })
    expect(document.querySelector('[data-test=import-nothing-new]')?.textContent).toBe(
      'Every pull in the file is already stored: there is nothing to add.',
    )
    await answerPreview(true)
    expect(fake.calls.map((c) => c.method)).toEqual(['PreviewImport'])
  })

  it('says so when the file holds no pulls', async () => {
    const { wrapper } = await startPage({ PreviewImport: () => ({ counts: [], backup: '' }) })
    await pickFile(wrapper, 'empty.json', '{}')
    expect(preview()).toMatchObject({ rows: [], message: 'The file holds no pulls.' })
  })

  // Each with a second line that says what to do: which files an import reads, or that nothing
  // was imported and how to try again.
  it.each([
    [
      'an invalid file, by place and cause',
      'PreviewImport',
      'gfl2[0].list[17].item_id: not a decimal number',
      'file',
      'Tallyglass imports the files it exports: the interchange file (.json) and the CSV table (.csv).',
    ],
    [
      'a failed import',
      'ImportHistory',
      'error occurred when import records to db',
      'import',
      'Nothing was imported; the history is as it was. Close other Tallyglass windows and commands, then import again; Tallyglass.log has the details.',
    ],
  ] as const)('reports %s in one error notice and reloads nothing', async (_, failing, text, id, hint) => {
    const { fake, wrapper } = await startPage({
      PreviewImport: () => ({ counts, backup: '' }),
      [failing]: () => {
        throw callFailure(text, id)
      },
    })
    await pickFile(wrapper, 'history.json', '{}')
    if (preview()) await answerPreview(true)
    // A file's fault starts with our own sentence; the reader's place follows it.
    const own = failing === 'PreviewImport' ? ['This file is not a Tallyglass export:'] : []
    expect(notices()).toEqual([{ kind: 'error', title: 'Import failed', lines: [...own, text, hint] }])
    expect(fake.callsOf('GetUserList')).toEqual([])
    // The overlay the import ran under is gone again.
    expect(document.querySelector('[inert]')).toBeNull()
  })

  it('shows the preview and the notices in the page language', async () => {
    const { wrapper } = await startPage({
      PreviewImport: () => ({ counts: [counts[0]!], backup: '' }),
      ImportHistory: () => ({ counts: [counts[0]!], backup: '' }),
    })
    i18n.global.locale.value = 'zh-TW'
    await pickFile(wrapper, 'h.json', '{}')
    expect(preview()).toMatchObject({ title: '匯入 h.json？', rows: [['陸服 100200300', '常規採購', '30', '12']] })
    await answerPreview(true)
    expect(notices()).toEqual([
      { kind: 'success', title: '陸服 100200300 匯入完成', lines: ['常規採購：檔案中 30 條，新增 12 條'] },
    ])
  })
})

describe('import in the window', () => {
  it('previews the file the dialog chose and imports it by its handle', async () => {
    const { fake, wrapper } = await startPage(
      {
        PreviewImportFile: () => ({ file: '4', name: 'old-pc.json', counts }),
        ImportHistoryFile: () => ({ counts: afterImport, backup: '/x/backups/Tallyglass-1.db' }),
      },
      true,
    )
    await wrapper.find('[data-test=import]').trigger('click')
    await settle()
    expect(fake.callsOf('PreviewImportFile')).toEqual([['Import']])
    expect(preview()?.title).toBe('Import old-pc.json?')
    await answerPreview(true)
    expect(fake.calls.map((c) => c.method)).toEqual([
      'PreviewImportFile',
      'ImportHistoryFile',
      'GetUserList',
      'GetPoolInfo',
      'GetPoolTypes',
    ])
    expect(fake.callsOf('ImportHistoryFile')).toEqual([['4']])
    expect(notices()).toEqual(importNotices)
  })

  it('does nothing more when the dialog is closed without a choice', async () => {
    const { fake, wrapper } = await startPage({ PreviewImportFile: () => null }, true)
    await wrapper.find('[data-test=import]').trigger('click')
    await settle()
    expect(fake.calls.map((c) => c.method)).toEqual(['PreviewImportFile'])
    expect(preview()).toBeNull()
    expect(notices()).toEqual([])
  })
})

describe('export', () => {
  async function chooseFormat(wrapper: Awaited<ReturnType<typeof startPage>>['wrapper'], label: string) {
    await wrapper.find('[data-test=export]').trigger('click')
    await settle()
    const item = menuEntries().find(
      (el) => el.textContent?.trim() === label,
    )
    expect(item, label).toBeDefined()
    item!.click()
    await settle()
  }

  it('downloads the content in a browser under a dated name', async () => {
    const blobs: Blob[] = []
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      blobs.push(blob as Blob)
      return 'blob:export'
    })
    const names: string[] = []
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download)
    })
    const csv = '\uFEFFuid,server,pool_type\n100200300,cn,1\n'
    const { fake, wrapper } = await startPage({ ExportHistory: () => csv })
    await chooseFormat(wrapper, 'CSV table')
    expect(fake.callsOf('ExportHistory')).toEqual([['csv', 'en', '']])
    expect(names).toHaveLength(1)
    expect(names[0]).toMatch(/^Tallyglass-\d{8}-\d{6}\.csv$/)
    expect(await blobs[0]!.text()).toBe(csv)
    expect(notices()).toEqual([{ kind: 'success', title: 'History exported', lines: [names[0]] }])
  })

  it.each([
    ['a path', '/home/player/Tallyglass-20261217-140000.json', [{ kind: 'success', title: 'History exported', lines: ['/home/player/Tallyglass-20261217-140000.json'] }]],
    ['null for a closed dialog', null, []],
  ])('writes through the save dialog in the window: %s', async (_, answer, shown) => {
    const { fake, wrapper } = await startPage({ ExportHistoryToFile: () => answer }, true)
    await chooseFormat(wrapper, 'JSON (interchange)')
    expect(fake.callsOf('ExportHistoryToFile')).toEqual([['json', 'en', '', 'Export']])
    expect(fake.callsOf('ExportHistory')).toEqual([])
    expect(notices()).toEqual(shown)
  })

  it('reports a failed export', async () => {
    const { wrapper } = await startPage({
      ExportHistory: () => {
        throw callFailure('error occurred when export records from db', 'export')
      },
    })
    await chooseFormat(wrapper, 'XLSX workbook')
    expect(notices()).toEqual([
      {
        kind: 'error',
        title: 'Export failed',
        lines: [
          'error occurred when export records from db',
          'Nothing was written. Choose a folder you can write to, then export again; Tallyglass.log has the details.',
        ],
      },
    ])
  })

  // As the program's runtime rejects, without a cause and with one.
  it.each([
    ['its id', callFailure('there is nothing to export: no pulls are stored', 'nothingToExport')],
    ['its id and cause', callFailure('there is nothing to export: no pulls are stored', 'nothingToExport', 'other')],
  ])('says there is nothing to export when no pull is stored (%s)', async (_, rejection) => {
    const { wrapper } = await startPage({
      ExportHistory: () => {
        throw rejection
      },
    })
    await chooseFormat(wrapper, 'CSV table')
    expect(notices()).toEqual([
      {
        kind: 'info',
        title: 'Nothing to export',
        lines: ['there is nothing to export: no pulls are stored', 'Click Synchronize Records or Import first.'],
      },
    ])
  })

  it('turns a workbook from base64 into its bytes, and leaves text as it is', async () => {
    const bytes = [0x50, 0x4b, 0x03, 0x04, 0x00, 0xff, 0x80, 0x7f]
    const workbook = exportBlob('xlsx', btoa(String.fromCharCode(...bytes)))
    expect([...new Uint8Array(await workbook.arrayBuffer())]).toEqual(bytes)
    const text = exportBlob('json', '{"名":"✓"}')
    expect(await text.text()).toBe('{"名":"✓"}')
  })

  it('names a file by the local date and time', () => {
    expect(exportFileName('xlsx', new Date(2026, 0, 5, 7, 8, 9))).toBe('Tallyglass-20260105-070809.xlsx')
  })
})
