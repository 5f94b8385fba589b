// The ids of the program's error replies (their "errorId"), read by the page (errors.ts) and by
// the build (tools/error-ids.mjs), which turns them into C++'s ErrorId, so that an id is written
// down once for both sides.

/**
 * The fixed texts the program sends, by their key in the catalogue's errors.text: the English
 * there is the program's own text byte for byte, {name} where it fills in a value. The build
 * fails when a language lacks one of these.
 */
export const fixedErrorIds = [
  'noGame',
  'queryUser',
  'updateUser',
  'insertUser',
  'poolTypeList',
  'latestRecord',
  'fetch',
  'insertRecords',
  'diskFull',
  'langMap',
  'itemMap',
  'dollIconMap',
  'weaponIconMap',
  'poolMap',
  'recordList',
  'itemData',
  'itemName',
  'dollIcon',
  'weaponIcon',
  'settingByKey',
  'getSetting',
  'setSetting',
  'userList',
  'poolTypes',
  'storeDamaged',
  'storeLocked',
  'noBackup',
  'export',
  'import',
  'nothingToExport',
  'noFile',
  'folder',
  'unreadable',
  'fileDialogs',
  'updates',
  'signingKey',
  'keyMalformed',
  'signatureMalformed',
  'signatureMismatch',
  'manifestMalformed',
  'otherPlatform',
  'otherVersion',
  'checksum',
  'missingPart',
  'folderMissing',
  'notFolder',
  'shareWrite',
  'noShare',
  'nameLong',
  'nameEdges',
  'nameChars',
  'notHandEntered',
  'noSuchPull',
  'workbook',
] as const

/**
 * The kinds of failure whose text the program words as it goes (a file's fault, where the reader
 * met it; an argument the page got wrong) or that the page shows as they came, in English. The
 * page keys nothing but its general second line on these.
 */
export const wordedErrorIds = [
  // A call that never reached its method: the method is not bound, the arguments do not fit its
  // parameters, or the dev host's request was not a call.
  'unknownMethod',
  'arguments',
  'request',
  // A fault of the program's own (an exception, no thread to be had).
  'internal',
  // The player (or the program's end) stopped a synchronisation.
  'cancelled',
  // A file to import that is not valid: the reader's place and cause.
  'file',
  // A store error passed on as the store worded it.
  'store',
  // Choices the page made that the program cannot follow.
  'noAccount',
  'exportFormat',
  'uid',
  'manualEntry',
  'picture',
  // Stored data that could not be read or written, in the words of the step that failed.
  'getUser',
  'addPulls',
  'removePulls',
  'manualPoolTypes',
  'sharedFolderSettings',
  'sharedFolder',
  'pictureWrite',
  // The store's restore.
  'storeOpen',
  'restore',
  'restoredUnopened',
  // The update: the version check, the download, and putting the new program in place.
  'latestVersion',
  'download',
  'signature',
  'replace',
  // An error no layer named: kept so that every reply carries an id.
  'other',
] as const

/** The page's own fixed failures, in the catalogue beside the program's: no runtime to call. */
export const pageErrorIds = ['runtime'] as const

export type FixedErrorId = (typeof fixedErrorIds)[number] | (typeof pageErrorIds)[number]
export type WordedErrorId = (typeof wordedErrorIds)[number]
export type ErrorId = FixedErrorId | WordedErrorId

const fixed: ReadonlySet<string> = new Set<string>([...fixedErrorIds, ...pageErrorIds])
const known: ReadonlySet<string> = new Set<string>([...fixed, ...wordedErrorIds])

export function isErrorId(value: string): value is ErrorId {
  return known.has(value)
}

export function isFixedErrorId(value: ErrorId): value is FixedErrorId {
  return fixed.has(value)
}
