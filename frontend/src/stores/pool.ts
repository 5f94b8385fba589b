import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { call } from '@/bridge'
import { notifyFailure } from '@/errors'
import { t } from '@/i18n'
import { contestedPoolTypes } from '@/poolTypeRules'
import type { PoolInfo } from '@/types'
import { isUserId, useUserStore } from './user'

/** Pool types the page offers, in column order. Type 2 is never offered. */
export const poolTypes = [1, 3, 4, 5, 6, 7, 8] as const

/** Pool types that get the two extra cards about featured five-stars: the contested ones. */
export function hasUpCards(poolType: number): boolean {
  return contestedPoolTypes.includes(poolType)
}

/**
 * A pool type's name in the current language; one the page has no name for (a type the game's
 * table added, or one an imported file brought) is "Pool type N" in that language.
 */
export function poolTypeName(poolType: number): string {
  return (poolTypes as readonly number[]).includes(poolType)
    ? t(`gacha.type.${poolType}`)
    : t('gacha.type.other', { type: poolType })
}

export const usePoolStore = defineStore('pool', () => {
  const poolType = ref(1)
  const poolInfo = ref<PoolInfo>()
  /** The pool types the current user has pulls of, as the program last answered. */
  const storedTypes = ref<number[]>([])
  /** The current user has no stored pull at all (a synchronisation that failed before storing
   * any made the account, or its pulls were never fetched): the page shows the way to the first
   * pulls rather than figures of zero. */
  const accountEmpty = ref(false)
  /** The view beside the pool-type column: the statistics, All Pulls, the pity charts or the
   * overview, which covers every pool type, so the column lights none while it shows. */
  const view = ref<'pool' | 'records' | 'charts' | 'overview'>('pool')
  const user = useUserStore()

  /** The column: the page's own pool types, then any other the user has pulls of. */
  const shownTypes = computed<number[]>(() => [
    ...poolTypes,
    ...storedTypes.value.filter((type) => !(poolTypes as readonly number[]).includes(type)),
  ])

  // Answers can overtake each other; only the newest request may fill the view, so a slow
  // answer for the previous pool type never replaces the one just picked.
  let latest = 0

  async function updatePoolInfo() {
    const userId = user.userId
    if (!isUserId(userId)) return
    const ticket = ++latest
    try {
      const asked = call('GetPoolInfo', userId, poolType.value)
      // The column's extra pool types; a failure keeps the ones known (the statistics call
      // reports what is wrong with the store).
      const types = call('GetPoolTypes', userId).catch(() => undefined)
      const info = await asked
      const stored = await types
      if (ticket !== latest) return
      // The types first: views that follow the statistics read the column when these change.
      if (stored !== undefined) {
        storedTypes.value = stored ?? []
        accountEmpty.value = stored === null
        user.markPulls(userId, stored !== null)
      }
      poolInfo.value = info
    } catch (e) {
      notifyFailure(e)
    }
  }

  async function init() {
    await updatePoolInfo()
  }

  return { poolType, poolInfo, storedTypes, accountEmpty, view, shownTypes, updatePoolInfo, init }
})
