// Shapes of what the bound methods answer. Only the fields the page reads are listed.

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
