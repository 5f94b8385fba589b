import { readonly, ref } from 'vue'
import { SyncRecordsCN, SyncRecordsOS, errorText } from './bridge'
import { t } from './i18n'
import { notifyError, notifySuccess } from './notify'
import { coverPage } from './overlay'
import { usePoolStore } from './stores/pool'
import { useUserStore } from './stores/user'
import type { SyncResult } from './types'

function notifyResult(result: SyncResult) {
  const title = t('sync.result.success.title', {
    server: t(`server.${result.Server}`),
    uid: result.Uid,
  })
  const body =
    result.DiffList === null
      ? [t('sync.result.success.unchanged')]
      : result.DiffList.map((diff) =>
          t('sync.result.success.changed', {
            poolType: t(`gacha.type.${diff.PoolType}`),
            count: diff.Count,
          }),
        )
  notifySuccess(title, body)
}

async function syncSide(run: () => Promise<SyncResult>, errorTitleKey: string) {
  try {
    notifyResult(await run())
  } catch (e) {
    notifyError(t(errorTitleKey), errorText(e))
  }
}

const running = ref(false)

/** True from the start of a synchronisation until its overlay closes. */
export const syncing = readonly(running)

/**
 * Synchronises the mainland client, then the overseas one, behind a full-window overlay, then
 * takes in a new user and reloads the statistics. Each side's failure is reported and the flow
 * goes on, so the overlay always closes. A call while one runs does nothing: a second flow
 * would only queue behind the first in the backend and report the same accounts twice.
 */
export async function synchronise() {
  if (running.value) return
  running.value = true
  const overlay = coverPage(t('sync.loading'))
  try {
    await syncSide(SyncRecordsCN, 'sync.result.error.cn')
    await syncSide(SyncRecordsOS, 'sync.result.error.os')
    const user = useUserStore()
    const before = user.userId
    await user.updateUserList()
    // A changed user reloads through the refresh watch; the same one needs it done here.
    if (Object.is(user.userId, before)) await usePoolStore().updatePoolInfo()
  } finally {
    overlay.close()
    running.value = false
  }
}
