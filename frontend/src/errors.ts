// The program's failures as the page shows them: each failed call says what failed by its id
// (i18n/errorIds.ts), and the page shows a fixed one in the page's language with a second line
// that says what to do. The catalogue's errors.text in English is the program's text of each
// fixed id, placeholders where it fills in a value (an item's id, a path), which the page reads
// back from the text to fill them in its own language. A failure of another kind (a file's fault
// as the reader words it) is shown as it came.
import { type ErrorCause, errorCause, errorIdOf, errorText } from './bridge'
import { parseText } from './i18n/compile'
import { type FixedErrorId, isFixedErrorId } from './i18n/errorIds'
import { en } from './i18n/messages'
import { t } from './i18n'
import { type NoticeLine, notifyError } from './notify'

type ErrorId = FixedErrorId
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

const patterns = new Map<ErrorId, RegExp>()

/**
 * The fixed failure a rejected call answered, with the values the program filled in its text;
 * undefined for a failure of another kind, or a text that is not its id's (then shown as it
 * came).
 */
export function knownError(reason: unknown): { id: ErrorId; values: Record<string, string> } | undefined {
  const id = errorIdOf(reason)
  if (id === undefined || !isFixedErrorId(id)) return undefined
  let pattern = patterns.get(id)
  if (!pattern) {
    pattern = patternOf(en.errors.text[id])
    patterns.set(id, pattern)
  }
  const found = pattern.exec(errorText(reason))
  return found ? { id, values: { ...found.groups } } : undefined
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
  const known = knownError(reason)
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
