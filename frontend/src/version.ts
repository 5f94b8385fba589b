import { ElMessageBox } from '@/kit'
import { GetLatestVersion, UpdateTo } from './bridge'
import { notifyFailure } from './errors'
import { t } from './i18n'
import { notifySuccess } from './notify'
import { coverPage } from './overlay'

/**
 * Asks for the latest published version and offers it when it is not the running one.
 * Versions are compared as plain text: there is no ordering, so an older or differently
 * written answer is offered too. A failed check stays silent; the player can click the tag
 * again. Texts are looked up when shown, so they follow the language current at that moment.
 */
export async function checkVersion(running: string) {
  let latest: string
  try {
    latest = await GetLatestVersion()
  } catch {
    return
  }
  if (latest === running) {
    notifySuccess(latest, t('version.update.latest'))
    return
  }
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
    // Declined: the cancel button, the close button, Escape or a click on the backdrop.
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
    notifyFailure(e)
  } finally {
    overlay.close()
  }
}
