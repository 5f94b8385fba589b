import { type ShallowRef, onScopeDispose, shallowRef, watch } from 'vue'
import { ListPulls } from '@/bridge'
import { notifyFailure } from '@/errors'
import { usePoolStore } from '@/stores/pool'
import { isUserId, useUserStore } from '@/stores/user'
import type { Pull } from '@/types'

/**
 * The whole histories of some pool types of the current user, newest first, each as ListPulls
 * answers it (an empty list for none); undefined until the first answer. Loaded when the view
 * opens and again whenever the statistics are reloaded: that happens after every change of
 * language, user or pool type and after a synchronisation, so the lists never lag behind the
 * cards. A failed call keeps the lists shown so far, as the pool view keeps its statistics (and
 * a failed statistics call keeps them too, like the cards).
 */
export function usePullLists(poolTypes: () => readonly number[]): ShallowRef<Pull[][] | undefined> {
  const user = useUserStore()
  const pool = usePoolStore()
  // Held shallowly: twenty thousand pulls made deeply reactive would cost more than drawing them.
  const lists = shallowRef<Pull[][]>()
  let latest = 0
  let disposed = false
  onScopeDispose(() => (disposed = true))

  async function load() {
    const userId = user.userId
    if (!isUserId(userId)) return
    const ticket = ++latest
    try {
      const answers = await Promise.all(poolTypes().map((type) => ListPulls(userId, type)))
      // On the browser's performance timeline, so a benchmark can time the drawing from here.
      performance.mark('tallyglass:pulls-answered')
      if (ticket === latest && !disposed) lists.value = answers.map((a) => a ?? [])
    } catch (e) {
      if (!disposed) notifyFailure(e)
    }
  }

  // The statistics answer is replaced on every reload, even by an equal one, so watching it
  // rather than the user, the language and the pool type it was asked for loads each list once
  // per change, and only once the statistics agree.
  watch(() => pool.poolInfo, () => void load())
  void load()
  return lists
}
