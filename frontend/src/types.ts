// The program's bound methods (BoundMethods, at the end) and the shapes of what they answer and
// send as events. Only the fields the page reads are listed.

export interface User {
  id: number
  uid: number
  server: string
}

export interface DisplayRecord {
  Name: string
  Count: number
  Timestamp: number
  IsMissing: boolean
}

export interface PoolInfo {
  storedCount: number
  recordList: DisplayRecord[] | null
  totalCount: number
  rank5Count: number
  rank4Count: number
  rank3Count: number
  rank5Rate: number
  rank4Rate: number
  rank3Rate: number
  rank5Avg: number
  rank5UpAvg: number
  missingCount: number
  missingRate: number
  /** Set when no game tables were found and the names and ranks are those an imported file
   * carried. */
  namesFromFile?: boolean
}

export interface SyncDiff {
  PoolType: number
  Count: number
}

export interface SyncResult {
  Server: string
  Uid: number
  DiffList: SyncDiff[] | null
}

// The program's events while a synchronisation runs, by name.
export interface SyncProgressEvent {
  Server: string
  PoolType: number
  Page: number
  /** New pulls fetched so far for this pool type. */
  Fetched: number
}

export interface SyncStoredEvent {
  Server: string
  PoolType: number
  Count: number
}

export interface SyncRetryEvent {
  Server: string
  PoolType: number
  Page: number
  Attempt: number
  /** The wait before the page is asked for again, in whole seconds. */
  Seconds: number
}

/** The history changed without the page asking: another machine's file in the shared folder
 * was merged. */
export interface HistoryChangedEvent {
  Source: string
  Files: string[]
}

export interface SyncEvents {
  'sync.progress': SyncProgressEvent
  'sync.stored': SyncStoredEvent
  'sync.retry': SyncRetryEvent
  'history.changed': HistoryChangedEvent
}

/** One pull of a pool type's whole history, as ListPulls answers it. */
export interface Pull {
  Id: number
  /** Seconds since the Unix epoch. */
  Timestamp: number
  ItemId: number
  /** In the language of the setting "lang"; may be empty for a three-star. */
  Name: string
  /** 5, 4 or 3; 0 when the item has no rarity in its pool. */
  Rank: 0 | 3 | 4 | 5
  /** Five- and four-stars: pulls since the previous pull of this rank or higher, this one
   * included. 1 for every other pull. */
  Pity: number
  /** Five-stars of pool types 3 and 4: won (true) or lost (false) against the featured item;
   * null otherwise. */
  IsUp: boolean | null
  /** Entered by hand, and not listed by the record service since: the only pulls that can be
   * removed. */
  Manual: boolean
}

// History in and out: per account and pool type, the file's pulls and those the store lacks.
export interface ImportCount {
  uid: number
  server: string
  poolType: number
  inFile: number
  added: number
}

export interface ImportResult {
  counts: ImportCount[]
  /** The backup taken before the import; empty for a preview. */
  backup: string
}

/** The window's import: a handle for the chosen file, its name, and the preview's counts. */
export interface ImportFilePreview {
  file: string
  name: string
  counts: ImportCount[]
}

/** How the database stands: "sound", or why the program did not open it. */
export type StoreCondition = 'sound' | 'damaged' | 'notDatabase' | 'unreadable' | 'locked'

export interface StoreStatus {
  condition: StoreCondition
  /** What SQLite or the check said, in English; empty when sound. */
  fault: string
  /** The newest backup, the one a restore puts in place; empty when there is none. */
  backup: string
  /** The folder backups are kept in. */
  backupDir: string
}

export interface RestoredStore {
  backup: string
  /** Where the file the backup replaced went. */
  setAside: string
}

// Pulls entered by hand.
export interface ManualItem {
  ItemId: number
  /** In the language of the setting "lang". */
  Name: string
  /** 5, 4 or 3. */
  Rank: number
}

export interface ManualPool {
  PoolId: number
  Name: string
  Items: ManualItem[]
}

export interface ManualOptions {
  /** Whole hours east of UTC of the account's server time. */
  timezone: number
  pools: ManualPool[]
}

// The folder the player's machines share their histories through.
export interface SharedFolder {
  /** '' while sharing is off. */
  dir: string
  /** This machine's name, as its file in the folder is named. */
  name: string
  lastWritten: { time: number; file: string } | null
  lastRead: { time: number; files: string[] } | null
  others: { file: string; name: string; modified: number }[]
  warnings: string[]
}

/**
 * ListPulls's answer as the program sends it: a column per field rather than an object per pull,
 * each name once, so that twenty thousand pulls are a fraction of the text to carry and parse.
 * Every column is as long as the list, newest first; Id and Timestamp are each the difference
 * from the pull before (the first as it is); Name indexes Names; Up and Lost are the positions
 * of the pulls won and lost against the featured item (the others' IsUp is null); Manual the
 * positions of the pulls entered by hand that the record service has not listed since. A program
 * from before hand entry sends no Manual column.
 */
export interface PullColumns {
  Names: string[]
  Id: number[]
  Timestamp: number[]
  ItemId: number[]
  Name: number[]
  Rank: Pull['Rank'][]
  Pity: number[]
  Up: number[]
  Lost: number[]
  Manual?: number[]
}

/** Where each client's log is looked for; '' where there is no user profile to look in. */
export interface GameLogPaths {
  cn: string
  os: string
}

/**
 * Every method the program binds for the page, as "handler.App.<name>": its arguments and what it
 * answers (a method that answers nothing answers null). A method is declared here and nowhere else
 * on the page: `call` in bridge.ts takes its name, arguments and answer from this table, and so
 * does the test runtime's backend, so a method missing from either, or called with the wrong
 * arguments, fails the type check.
 */
export interface BoundMethods {
  // Settings.
  GetSetting(key: string): string
  SetSetting(key: string, value: string): null

  // Statistics and pulls.
  /** The accounts the store holds; null for none. */
  GetUserList(): User[] | null
  GetPoolInfo(userId: number, poolType: number): PoolInfo
  /** The pool types a user has pulls of, ascending; null for none. */
  GetPoolTypes(userId: number): number[] | null
  /** Every pull of the user and pool type, in columns (bridge.ts's ListPulls makes them pulls);
   * null when there is none. */
  ListPulls(userId: number, poolType: number): PullColumns | null

  // Synchronisation.
  GetGameLogPaths(): GameLogPaths
  SyncRecordsCN(): SyncResult
  SyncRecordsOS(): SyncResult
  CancelSync(): null

  // Update.
  GetVersion(): string
  GetLatestVersion(): string
  UpdateTo(version: string): null

  // The store's state.
  /** Whether the database could be opened, and which backup could take its place. */
  GetStoreState(): StoreStatus
  /** Tries to open the database again; answers its state after. */
  RetryStore(): StoreStatus
  /** Puts the newest backup in the place of a database that could not be opened, and opens it. */
  RestoreBackup(): RestoredStore

  // History in and out. In the window, files are chosen with the desktop's dialogs and the page
  // sees only what the person chose; in a browser, the content travels in the call.
  /** The export's content: JSON and CSV as text, XLSX in base64. uid '' exports every account. */
  ExportHistory(format: string, lang: string, uid: string): string
  PreviewImport(content: string): ImportResult
  ImportHistory(content: string): ImportResult
  /** The path written, or null when the save dialog was closed without a choice. */
  ExportHistoryToFile(format: string, lang: string, uid: string, title: string): string | null
  /** The chosen file and what importing it would add; null when the dialog was closed. */
  PreviewImportFile(title: string): ImportFilePreview | null
  ImportHistoryFile(file: string): ImportResult
  /** Saves a PNG (in base64) where the person chooses in the save dialog: the path written, or
   * null when the dialog was closed. */
  SaveImageFile(pngBase64: string, title: string): string | null

  // Pulls entered by hand.
  /** The banners of a pool type from the account's game tables, and the account's server time. */
  GetManualOptions(userId: number, poolType: number): ManualOptions
  /** Stores the pulls, the first pulled first, all at that second; answers their record ids. */
  AddPulls(userId: number, poolType: number, poolId: number, timestamp: number, itemIds: number[]): { Ids: number[] }
  /** Removes pulls entered by hand; refuses, removing nothing, when any of them was not. */
  RemovePulls(userId: number, poolType: number, recordIds: number[]): { Removed: number }

  // The shared folder.
  GetSharedFolder(): SharedFolder
  /** dir '' turns sharing off; name '' is the computer's name. Refuses a folder that does not
   * exist or cannot be written, with the reason. */
  SetSharedFolder(dir: string, name: string): SharedFolder
  /** Merges the other machines' files, then writes this machine's. */
  ShareNow(): SharedFolder
}

export type MethodName = keyof BoundMethods
/** A bound method's arguments, in order. */
export type MethodArgs<M extends MethodName> = Parameters<BoundMethods[M]>
/** What a bound method answers. */
export type MethodResult<M extends MethodName> = ReturnType<BoundMethods[M]>
