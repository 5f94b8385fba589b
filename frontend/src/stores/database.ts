import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { call } from '@/bridge'
import type { RestoredStore, StoreStatus } from '@/types'

// Whether the program could open its database. When it could not (damaged, not a database,
// unreadable, or locked by another program), the program still runs but keeps every method off
// the file, and the page shows what is wrong and the way back instead of the statistics.
export const useDatabaseStore = defineStore('database', () => {
  const status = ref<StoreStatus>()
  /** True while the database cannot be used: nothing may be read from or written to it. */
  const unusable = computed(() => status.value !== undefined && status.value.condition !== 'sound')

  /**
   * Asks how the database stands; true when it can be used. A program that cannot tell (an older
   * one, or a failed call) is taken as sound: its own calls then say what is wrong.
   */
  async function check(): Promise<boolean> {
    try {
      status.value = await call('GetStoreState')
    } catch {
      status.value = undefined
    }
    return !unusable.value
  }

  // Both leave the state as it was once the database opens: the page's start asks for it anew
  // (check), so the panel that called them is still there to say so.

  /** Opens the database again (another program may have let go of it); true when it opened. */
  async function retry(): Promise<boolean> {
    const after = await call('RetryStore')
    if (after.condition === 'sound') return true
    status.value = after
    return false
  }

  /** Puts the newest backup in place; rejects with the program's text when it cannot. */
  async function restore(): Promise<RestoredStore> {
    return call('RestoreBackup')
  }

  return { status, unusable, check, retry, restore }
})
