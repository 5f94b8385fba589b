import { reactive, readonly, ref } from 'vue'
import { call, errorText, onEvent } from './bridge'
import { errorLines, matchError, notifyFailure } from './errors'
import { t } from './i18n'
import { type NoticeLine, notifyError, notifyInfo, notifySuccess } from './notify'
import { coverPage } from './overlay'
import { poolTypeName, usePoolStore } from './stores/pool'
import { useUserStore } from './stores/user'
import type { SyncResult } from './types'

/** What the program answers a synchronisation that was cancelled. */
export const cancelledText = 'Synchronisation cancelled'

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
            poolType: poolTypeName(diff.PoolType),
            count: diff.Count,
          }),
        )
  notifySuccess(title, body)
}

/** Where the program looked for a client's log, for a player whose game was not found. */
async function logPath(client: 'cn' | 'os'): Promise<string> {
  try {
    return (await call('GetGameLogPaths'))[client]
  } catch {
    return ''
  }
}

export interface SyncFailure {
  title: string
  lines: NoticeLine[]
}

const failures = ref<SyncFailure[]>([])

/**
 * What failed in the last synchronisation, side by side, as its error notices said it: the
 * empty start repeats it, so a player whose first synchronisation failed still sees what to do
 * after closing the notices.
 */
export const lastFailures = readonly(failures)

/** Runs one side and reports it; true when the program answered that it was cancelled. */
async function syncSide(run: () => Promise<SyncResult>, client: 'cn' | 'os') {
  try {
    notifyResult(await run())
    return false
  } catch (e) {
    const text = errorText(e)
    if (text === cancelledText) return true
    const path = matchError(text)?.id === 'noGame' ? await logPath(client) : ''
    const failure = { title: t(`sync.result.error.${client}`), lines: errorLines(e, { values: { path } }) }
    failures.value.push(failure)
    notifyError(failure.title, failure.lines)
    return false
  }
}

const running = ref(false)

/** True from the start of a synchronisation until its overlay closes. */
export const syncing = readonly(running)

const status = reactive({
  /** "Targeted Procurement: 118 new records stored", for each pool type of the current client. */
  stored: [] as string[],
  /** The player asked to cancel the running flow. */
  cancelling: false,
})

/** What the overlay shows beside its live text, for the overlay's own controls. */
export const syncStatus = readonly(status)

/**
 * Shows the program's progress events on the overlay until the returned function is called:
 * "China · Targeted Procurement · page 12 · 118 pulls", and "retrying in N s" counting down
 * while the program waits to ask for a page again. The program sends a few events a second at
 * most, so each one is shown as it comes.
 */
function followProgress(overlay: ReturnType<typeof coverPage>) {
  let countdown: ReturnType<typeof setInterval> | undefined
  let server = ''
  const stopCountdown = () => {
    clearInterval(countdown)
    countdown = undefined
  }
  const names = (e: { Server: string; PoolType: number }) => {
    // The list of stored pool types belongs to one client.
    if (e.Server !== server) {
      server = e.Server
      status.stored = []
    }
    return { server: t(`server.${e.Server}`), poolType: poolTypeName(e.PoolType) }
  }
  const unsubscribe = [
    onEvent('sync.progress', (e) => {
      stopCountdown()
      overlay.setText(t('sync.progress.page', { ...names(e), page: e.Page, count: e.Fetched }))
    }),
    onEvent('sync.retry', (e) => {
      stopCountdown()
      const shown = names(e)
      let seconds = Math.max(1, Math.round(e.Seconds))
      const show = () =>
        overlay.setText(t('sync.progress.retry', { ...shown, page: e.Page, seconds }))
      show()
      countdown = setInterval(() => {
        if (seconds > 1) seconds -= 1
        show()
      }, 1000)
    }),
    onEvent('sync.stored', (e) => {
      const { poolType } = names(e)
      status.stored.push(t('sync.progress.stored', { poolType, count: e.Count }))
    }),
  ]
  return () => {
    stopCountdown()
    unsubscribe.forEach((off) => off())
  }
}

/**
 * Asks the program to cancel the running synchronisation. It stops at its next page, or at once
 * while it waits on the network; the flow then starts no further side and says it was cancelled.
 */
export async function cancelSync() {
  if (!running.value || status.cancelling) return
  status.cancelling = true
  try {
    await call('CancelSync')
  } catch (e) {
    notifyFailure(e)
  }
}

/**
 * Synchronises the mainland client, then the overseas one, behind a full-window overlay that
 * shows the progress and offers to cancel, then takes in a new user and reloads the statistics.
 * Each side's failure is reported and the flow goes on, so the overlay always closes; a
 * cancelled side ends the flow with a notice of its own, and what was stored until then is
 * shown. A call while one runs does nothing: a second flow would only queue behind the first in
 * the backend and report the same accounts twice.
 */
export async function synchronise() {
  if (running.value) return
  running.value = true
  status.stored = []
  status.cancelling = false
  failures.value = []
  const overlay = coverPage(t('sync.loading'))
  const stopFollowing = followProgress(overlay)
  try {
    let cancelled = await syncSide(() => call('SyncRecordsCN'), 'cn')
    // A cancel that came too late to stop the mainland side still keeps the overseas one from
    // starting.
    cancelled ||= status.cancelling
    if (!cancelled) cancelled = await syncSide(() => call('SyncRecordsOS'), 'os')
    if (cancelled) notifyInfo(t('sync.cancelled.title'), t('sync.cancelled.body'))
    const user = useUserStore()
    const before = user.userId
    await user.updateUserList()
    // A changed user reloads through the refresh watch; the same one needs it done here.
    if (Object.is(user.userId, before)) await usePoolStore().updatePoolInfo()
  } finally {
    stopFollowing()
    overlay.close()
    status.stored = []
    status.cancelling = false
    running.value = false
  }
}
