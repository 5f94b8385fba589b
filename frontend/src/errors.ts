// The program's error texts as the page shows them: the program answers fixed English texts
// (the catalogue's errors.text in English is exactly those, placeholders where it fills in an id
// or a path), and the page shows each in the page's language with a second line that says what
// to do. A text the page does not know is shown as it came.
import { type ErrorCause, errorCause, errorText } from './bridge'
import { parseText } from './i18n/compile'
import { en } from './i18n/messages'
import { t } from './i18n'
import { type NoticeLine, notifyError } from './notify'

type ErrorId = keyof typeof en.errors.text
type HintId = keyof typeof en.errors.hint

// What to do, by the error. noGame's depends on whether a user profile was found at all.
const hints: Record<ErrorId, HintId> = {
  noGame: 'noGame',
  queryUser: 'database',
  updateUser: 'database',
  insertUser: 'database',
  poolTypeList: 'gameTables',
  latestRecord: 'database',
  fetch: 'fetch',
  insertRecords: 'database',
  diskFull: 'diskFull',
  langMap: 'accountTables',
  itemMap: 'accountTables',
  dollIconMap: 'accountTables',
  weaponIconMap: 'accountTables',
  poolMap: 'accountTables',
  recordList: 'database',
  itemData: 'item',
  itemName: 'item',
  dollIcon: 'item',
  weaponIcon: 'item',
  settingByKey: 'database',
  getSetting: 'database',
  setSetting: 'database',
  userList: 'database',
  poolTypes: 'database',
  storeDamaged: 'store',
  storeLocked: 'store',
  noBackup: 'noBackup',
  export: 'export',
  import: 'import',
  nothingToExport: 'nothingToExport',
  noFile: 'chooseAgain',
  folder: 'chooseAgain',
  unreadable: 'chooseAgain',
  fileDialogs: 'windowOnly',
  updates: 'windowOnly',
  runtime: 'runtime',
  signingKey: 'update',
  keyMalformed: 'update',
  signatureMalformed: 'update',
  signatureMismatch: 'update',
  manifestMalformed: 'update',
  otherPlatform: 'update',
  otherVersion: 'update',
  checksum: 'update',
  missingPart: 'update',
  folderMissing: 'shareFolder',
  notFolder: 'shareFolder',
  shareWrite: 'shareFolder',
  noShare: 'shareFolder',
  nameLong: 'machineName',
  nameEdges: 'machineName',
  nameChars: 'machineName',
  notHandEntered: 'handOnly',
  noSuchPull: 'handOnly',
  workbook: 'workbook',
}

type CauseId = keyof typeof en.errors.cause
// The second lines that a known cause replaces, by the cause.
const causeLines: Partial<Record<HintId, Partial<Record<ErrorCause, CauseId>>>> = {
  fetch: { unreachable: 'unreachable', refused: 'refused', other: 'other' },
  update: { unreachable: 'updateUnreachable' },
}

/** A program text as a pattern: the English text whole, each placeholder any run of text. */
function patternOf(text: string): RegExp {
  const source = parseText(text)
    .map((part) =>
      typeof part === 'string'
        ? part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
        : `(?<${part.name}>[\\s\\S]*)`,
    )
    .join('')
  return new RegExp(`^${source}$`)
}

const patterns = (Object.keys(en.errors.text) as ErrorId[]).map((id) => ({
  id,
  pattern: patternOf(en.errors.text[id]),
}))

/** Which of the program's fixed texts this is, with the values it filled in; undefined if none. */
export function matchError(text: string): { id: ErrorId; values: Record<string, string> } | undefined {
  for (const { id, pattern } of patterns) {
    const found = pattern.exec(text)
    if (found) return { id, values: { ...found.groups } }
  }
  return undefined
}

export interface ErrorContext {
  /** Values a second line may name beside those of the text: {path} of the game's log. */
  values?: Record<string, unknown>
  /** The second line of a text that is not one of the program's fixed ones (a file's fault). */
  otherwise?: HintId
}

/**
 * The lines a notice shows for a failed call: the text in the page's language, then what to do.
 * A text the page does not know (a file's fault as the reader words it) stays as the program
 * wrote it, in English, and says so.
 */
export function errorLines(reason: unknown, context: ErrorContext = {}): NoticeLine[] {
  const text = errorText(reason)
  const known = matchError(text)
  const cause = errorCause(reason)
  if (!known) {
    const own: NoticeLine = { text, lang: 'en' }
    if (!context.otherwise) return [own]
    // A file's fault as the reader words it: our own sentence first, the reader's place after.
    if (context.otherwise === 'importFormats') {
      return [t('errors.notExport'), own, t('errors.hint.importFormats')]
    }
    const line = cause && causeLines[context.otherwise]?.[cause]
    return [own, line ? t(`errors.cause.${line}`) : t(`errors.hint.${context.otherwise}`)]
  }
  const values = { ...known.values, ...context.values }
  let hint = hints[known.id]
  if (hint === 'noGame' && !values.path) hint = 'noProfile'
  // Where the program knows why the service failed, the second line says that rather than
  // guessing between a network down and a login expired.
  const line = cause && causeLines[hint]?.[cause]
  if (line) return [t(`errors.text.${known.id}`, values), t(`errors.cause.${line}`, values)]
  return [t(`errors.text.${known.id}`, values), t(`errors.hint.${hint}`, values)]
}

/** An error notice for a failed call, titled "Error" in the page's language unless told. */
export function notifyFailure(reason: unknown, context: ErrorContext & { title?: string } = {}) {
  notifyError(context.title ?? t('errors.title'), errorLines(reason, context))
}
