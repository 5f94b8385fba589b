import { defineStore } from 'pinia'
import { ref } from 'vue'
import { GetPoolInfo, errorText } from '@/bridge'
import { notifyError } from '@/notify'
import type { PoolInfo } from '@/types'
import { isUserId, useUserStore } from './user'

/** Pool types the page offers, in column order. Type 2 is never offered. */
export const poolTypes = [1, 3, 4, 5, 6, 7, 8] as const

/** Pool types that get the two extra cards about featured five-stars. */
export function hasUpCards(poolType: number): boolean {
  return poolType === 3 || poolType === 4
}

export const usePoolStore = defineStore('pool', () => {
  const poolType = ref(1)
  const poolInfo = ref<PoolInfo>()
  const user = useUserStore()

  // Answers can overtake each other; only the newest request may fill the view, so a slow
  // answer for the previous pool type never replaces the one just picked.
  let latest = 0

  async function updatePoolInfo() {
    const userId = user.userId
    if (!isUserId(userId)) return
    const ticket = ++latest
    try {
      const info = await GetPoolInfo(userId, poolType.value)
      if (ticket === latest) poolInfo.value = info
    } catch (e) {
      notifyError('Error', errorText(e))
    }
  }

  async function init() {
    await updatePoolInfo()
  }

  return { poolType, poolInfo, updatePoolInfo, init }
})
