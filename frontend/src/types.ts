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
