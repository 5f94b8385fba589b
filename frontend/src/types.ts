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

export interface SyncEvents {
  'sync.progress': SyncProgressEvent
  'sync.stored': SyncStoredEvent
  'sync.retry': SyncRetryEvent
}
