// Export and import from the page. Loaded on first use of either control.
//
// In the window the program shows the desktop's save and open dialogs and reads and writes the
// file itself; in a browser (the dev host) an export is a download and an import reads the file
// the person gave the file input and sends its content. Either way an import shows what it would
// add first, imports only once confirmed, then says per account what it added and reloads the
// user list and the statistics.
import { h } from 'vue'
import { call, errorIdOf, hasFileDialogs } from '@/bridge'
import { download } from '@/download'
import { errorLines, notifyFailure } from '@/errors'
import { t } from '@/i18n'
import { ElMessageBox } from '@/kit'
import { notifyInfo, notifySuccess } from '@/notify'
import { coverPage } from '@/overlay'
import { useLangStore } from '@/stores/lang'
import { poolTypeName, usePoolStore } from '@/stores/pool'
import { useUserStore } from '@/stores/user'
import type { ImportCount, ImportResult } from '@/types'
import ImportPreview from './ImportPreview.vue'

export const exportFormats = ['json', 'csv', 'xlsx'] as const
export type ExportFormat = (typeof exportFormats)[number]

const mimeTypes: Record<ExportFormat, string> = {
  json: 'application/json',
  csv: 'text/csv;charset=utf-8',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
}

/** Tallyglass-YYYYMMDD-HHMMSS.<format> at local time, as the program names its exports. */
export function exportFileName(format: ExportFormat, now = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0')
  const date = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`
  const time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`
  return `Tallyglass-${date}-${time}.${format}`
}

/** The bytes of an export's content: a workbook comes in base64, the others as text. */
export function exportBlob(format: ExportFormat, content: string): Blob {
  if (format !== 'xlsx') return new Blob([content], { type: mimeTypes[format] })
  const binary = atob(content)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return new Blob([bytes], { type: mimeTypes[format] })
}

/** Exports every account's history in the current language. */
export async function exportHistory(format: ExportFormat) {
  const lang = useLangStore().lang || 'en'
  try {
    if (hasFileDialogs()) {
      const path = await call('ExportHistoryToFile', format, lang, '', t('transfer.export.button'))
      if (path !== null) notifySuccess(t('transfer.export.done'), path)
      return
    }
    const name = exportFileName(format)
    download(exportBlob(format, await call('ExportHistory', format, lang, '')), name)
    notifySuccess(t('transfer.export.done'), name)
  } catch (e) {
    // An empty history is no failure: the person is told there is nothing, and how to get some.
    if (errorIdOf(e) === 'nothingToExport') {
      notifyInfo(t('transfer.export.nothing'), errorLines(e))
    } else {
      notifyFailure(e, { title: t('transfer.export.failed') })
    }
  }
}

async function confirmImport(name: string, counts: readonly ImportCount[]): Promise<boolean> {
  // Nothing to add: the preview says so and offers only to close; an import would only take a
  // backup.
  if (counts.every((c) => c.added === 0)) {
    await ElMessageBox.alert(() => h(ImportPreview, { counts, nothingNew: true }), t('transfer.import.preview', { name }), {
      confirmButtonText: t('transfer.import.close'),
      closeOnClickModal: true,
      closeOnPressEscape: true,
      customClass: '!max-w-[44rem]',
    }).catch(() => {})
    return false
  }
  try {
    await ElMessageBox.confirm(
      () => h(ImportPreview, { counts }),
      t('transfer.import.preview', { name }),
      {
        confirmButtonText: t('transfer.import.button'),
        cancelButtonText: t('sync.cancel.button'),
        modal: true,
        closeOnClickModal: true,
        closeOnPressEscape: true,
        // Room for the four columns; the kit's box is made for a sentence.
        customClass: '!max-w-[44rem]',
      },
    )
    return true
  } catch {
    // Declined: the cancel button, the close button, Escape or a click on the backdrop.
    return false
  }
}

/** One success notice per account, a line per pool type. */
function announce(result: ImportResult) {
  const accounts = new Map<string, ImportCount[]>()
  for (const c of result.counts) {
    const key = `${c.server}/${c.uid}`
    accounts.set(key, [...(accounts.get(key) ?? []), c])
  }
  for (const counts of accounts.values()) {
    const { server, uid } = counts[0]!
    notifySuccess(
      t('transfer.import.done', { server: t(`server.${server}`), uid }),
      counts.map((c) =>
        t('transfer.import.counts', {
          poolType: poolTypeName(c.poolType),
          inFile: c.inFile,
          added: c.added,
        }),
      ),
    )
  }
}

async function refresh() {
  const user = useUserStore()
  const before = user.userId
  await user.updateUserList()
  // A changed user reloads through the refresh watch; the same one needs it done here.
  if (Object.is(user.userId, before)) await usePoolStore().updatePoolInfo()
}

// Preview, confirmation, then the import behind the page's overlay.
// A preview of null is a dialog closed without a choice.
async function previewThenImport(
  preview: () => Promise<{ name: string; counts: ImportCount[] } | null>,
  store: () => Promise<ImportResult>,
) {
  let previewed: { name: string; counts: ImportCount[] } | null
  try {
    previewed = await preview()
  } catch (e) {
    notifyFailure(e, { title: t('transfer.import.failed'), otherwise: 'importFormats' })
    return
  }
  if (previewed === null || !(await confirmImport(previewed.name, previewed.counts))) return
  const overlay = coverPage(`${t('transfer.import.button')}…`)
  try {
    announce(await store())
  } catch (e) {
    notifyFailure(e, { title: t('transfer.import.failed'), otherwise: 'importFormats' })
    return
  } finally {
    overlay.close()
  }
  await refresh()
}

/** The window's import: the program's open dialog, then preview and confirmation. */
export async function importWithDialog() {
  let file = ''
  await previewThenImport(
    async () => {
      const chosen = await call('PreviewImportFile', t('transfer.import.button'))
      file = chosen?.file ?? ''
      return chosen
    },
    () => call('ImportHistoryFile', file),
  )
}

/** A browser's import of the file the person gave the file input. */
export async function importFile(file: File) {
  let content: string
  try {
    content = await file.text()
  } catch (e) {
    notifyFailure(e, { title: t('transfer.import.failed'), otherwise: 'importFormats' })
    return
  }
  await previewThenImport(
    async () => ({ name: file.name, counts: (await call('PreviewImport', content)).counts }),
    () => call('ImportHistory', content),
  )
}
