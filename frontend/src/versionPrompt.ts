// The update prompt and the update itself, fetched when a check finds a version to offer.
import { ElMessageBox } from '@/kit'
import { call } from './bridge'
import { notifyFailure } from './errors'
import { t } from './i18n'
import { coverPage } from './overlay'
import { declinedKey } from './version'

/** The update dialog for the latest version, and the update on consent. */
export async function offerUpdate(latest: string) {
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
    await call('SetSetting', declinedKey, latest).catch(() => {})
    return
  }
  await updateTo(latest)
}

// A successful update restarts the program, so the page ends with it; the overlay only ever
// closes on a failure, or if the backend answers before it goes.
async function updateTo(version: string) {
  const overlay = coverPage(t('version.update.progress', { version }))
  try {
    await call('UpdateTo', version)
  } catch (e) {
    // Whatever the failure, the second line says that nothing changed and what to do.
    notifyFailure(e, { otherwise: 'update' })
  } finally {
    overlay.close()
  }
}
