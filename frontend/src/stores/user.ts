import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { call } from '@/bridge'
import { notifyFailure } from '@/errors'
import type { User } from '@/types'

/** Unset, 0 and NaN all mean "no current user". */
export function isUserId(id: number | undefined): id is number {
  return typeof id === 'number' && !Number.isNaN(id) && id !== 0
}

/** The number the leading decimal digits give: "" -> 0, "7x" -> 7, "x7" -> NaN. */
export function parseUserId(text: string): number {
  if (text === '') return 0
  const digits = /^\d+/.exec(text)
  return digits ? Number(digits[0]) : Number.NaN
}

export const useUserStore = defineStore('user', () => {
  const userId = ref<number>()
  const userList = ref<User[]>([])
  const hasUser = computed(() => isUserId(userId.value))
  /** Users known to have no stored pull, for the user menu to mark. */
  const emptyUsers = ref<ReadonlySet<number>>(new Set())

  function markPulls(id: number, hasPulls: boolean) {
    if (emptyUsers.value.has(id) !== hasPulls) return
    const next = new Set(emptyUsers.value)
    if (hasPulls) next.delete(id)
    else next.add(id)
    emptyUsers.value = next
  }

  /** Asks which users have pulls, when the menu that marks them opens. A failed answer leaves
   * the mark as it was. */
  async function checkPulls() {
    await Promise.all(
      userList.value.map(async (u) => {
        try {
          markPulls(u.id, (await call('GetPoolTypes', u.id)) !== null)
        } catch {
          // The statistics call reports what is wrong with the store.
        }
      }),
    )
  }

  // The list decides which id becomes current: `wanted` when the list names it, else the first
  // user (picked for the player, not by them, so "lastUserId" stays as it is), else none. An id
  // that names nobody (its row removed, or the database replaced) counts as absent; made current,
  // it would fail every statistics call. A failed call leaves the list as it was and takes
  // `wanted` unchecked.
  async function loadUserList(wanted: number | undefined) {
    let list: User[] | null
    try {
      list = await call('GetUserList')
    } catch (e) {
      notifyFailure(e)
      userId.value = wanted
      return
    }
    if (list !== null) userList.value = list
    const first = list?.[0]
    if (isUserId(wanted) && list?.some((u) => u.id === wanted)) userId.value = wanted
    else if (first) userId.value = first.id
    else userId.value = 0
  }

  async function updateUserList() {
    await loadUserList(userId.value)
  }

  async function updateUserId(id: number) {
    try {
      await call('SetSetting', 'lastUserId', String(id))
    } catch (e) {
      notifyFailure(e)
      return
    }
    userId.value = id
  }

  // The stored id becomes current only once the list has confirmed it, so the statistics are
  // never asked for a user that no longer exists.
  async function init() {
    let stored = 0
    try {
      stored = parseUserId(await call('GetSetting', 'lastUserId'))
    } catch (e) {
      notifyFailure(e)
    }
    await loadUserList(stored)
  }

  return { userId, userList, hasUser, emptyUsers, markPulls, checkPulls, updateUserList, updateUserId, init }
})
