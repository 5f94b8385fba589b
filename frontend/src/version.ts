import { ElMessageBox } from '@/kit'
import { GetLatestVersion, GetSetting, SetSetting, UpdateTo } from './bridge'
import { notifyFailure } from './errors'
import { t } from './i18n'
import { notifySuccess } from './notify'
import { coverPage } from './overlay'

/** The setting that keeps the version the player said No to. */
const declinedKey = 'declinedVersion'

async function declinedVersion(): Promise<string> {
  try {
    return await GetSetting(declinedKey)
  } catch {
    return ''
  }
}

/**
 * Asks for the latest published version and offers it when it is not the running one. At start,
 * a version the player said No to before is not offered again: the tag shows that it exists, and
 * a click on it asks again. Answers the latest version when it is not the running one, '' when
 * it is, and undefined when the check failed.
 * Versions are compared as plain text: there is no ordering, so an older or differently
 * written answer is offered too. A failed check stays silent; the player can click the tag
 * again. Texts are looked up when shown, so they follow the language current at that moment.
 */
export async function checkVersion(running: string, atStart = false): Promise<string | undefined> {
  let latest: string
  try {
    latest = await GetLatestVersion()
  } catch {
    return undefined
  }
  if (latest === running) {
    notifySuccess(latest, t('version.update.latest'))
    return ''
  }
  if (atStart && (await declinedVersion()) === latest) return latest
  void offer(latest)
  return latest
}

// The prompt, and the update on consent.
async function offer(latest: string) {
  try {
    await ElMessageBox.confirm(t('version.update.notify'), latest, {
      type: 'info',
      confirmButtonText: t('version.update.confirm'),
      cancelButtonText: t('version.update.cancel'),
      modal: true,
      closeOnClickModal: true,
      closeOnPressEscape: true,
    })
  } catch {
    // Declined: the cancel button, the close button, Escape or a click on the backdrop. Kept, so
    // the next start does not ask again; a failed write only means it will.
    await SetSetting(declinedKey, latest).catch(() => {})
    return
  }
  await updateTo(latest)
}

// A successful update restarts the program, so the page ends with it; the overlay only ever
// closes on a failure, or if the backend answers before it goes.
async function updateTo(version: string) {
  const overlay = coverPage(t('version.update.progress', { version }))
  try {
    await UpdateTo(version)
  } catch (e) {
    // Whatever the failure, the second line says that nothing changed and what to do.
    notifyFailure(e, { otherwise: 'update' })
  } finally {
    overlay.close()
  }
}
