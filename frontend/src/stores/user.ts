import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { GetSetting, GetUserList, SetSetting, errorText } from '@/bridge'
import { notifyError } from '@/notify'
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

  async function updateUserList() {
    let list: User[] | null
    try {
      list = await GetUserList()
    } catch (e) {
      notifyError('Error', errorText(e))
      return
    }
    if (list === null) return
    userList.value = list
    // Picked for the player, not by them: "lastUserId" stays as it is.
    const first = list[0]
    if (!isUserId(userId.value) && first) userId.value = first.id
  }

  async function updateUserId(id: number) {
    try {
      await SetSetting('lastUserId', String(id))
    } catch (e) {
      notifyError('Error', errorText(e))
      return
    }
    userId.value = id
  }

  async function init() {
    try {
      userId.value = parseUserId(await GetSetting('lastUserId'))
    } catch (e) {
      notifyError('Error', errorText(e))
      userId.value = 0
    }
    await updateUserList()
  }

  return { userId, userList, hasUser, updateUserList, updateUserId, init }
})
