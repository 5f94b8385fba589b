import { watch } from 'vue'
import { onEvent } from './bridge'
import { useDatabaseStore } from './stores/database'
import { useLangStore } from './stores/lang'
import { usePoolStore } from './stores/pool'
import { useUserStore } from './stores/user'

let languageSettled: Promise<void> | undefined

/**
 * Settles once the page speaks the stored (or detected) language, so that what shows itself
 * unasked (the update prompt) is in it; at once when the page is not starting.
 */
export function languageReady(): Promise<void> {
  return languageSettled ?? Promise.resolve()
}

/**
 * Fills the page in: language, then user, then statistics, each step after the previous one.
 * The page is drawn in English with no data before any of it answers. A database the program
 * could not open stops it after the language, which is then detected and not stored: the page
 * shows what is wrong instead (StoreProblem), and runs this again once the database is open.
 */
export async function startPage() {
  let settle = () => {}
  languageSettled = new Promise<void>((resolve) => (settle = resolve))
  try {
    if (!(await useDatabaseStore().check())) {
      await useLangStore().detect()
      return
    }
    await useLangStore().init()
  } finally {
    settle()
  }
  await useUserStore().init()
  await usePoolStore().init()
}

/**
 * Reloads the statistics whenever the language (item names come in it), the current user or
 * the pool type changes. Not fired when set up: the start sequence loads them itself.
 */
export function watchForRefresh() {
  const lang = useLangStore()
  const user = useUserStore()
  const pool = usePoolStore()
  return watch(
    [() => lang.lang, () => user.userId, () => pool.poolType],
    () => void pool.updatePoolInfo(),
  )
}

/**
 * Reloads what the page shows of the history: the user list (a merged file can bring an account)
 * and the statistics, and with them the lists and charts that follow them.
 */
export async function reloadHistory() {
  const user = useUserStore()
  const before = user.userId
  await user.updateUserList()
  // A changed user reloads through the refresh watch; the same one needs it done here.
  if (Object.is(user.userId, before)) await usePoolStore().updatePoolInfo()
}

/** Reloads whenever the program merged another machine's file from the shared folder. */
export function listenForHistoryChanges() {
  return onEvent('history.changed', () => void reloadHistory())
}
