import { call } from './bridge'
import { t } from './i18n'
import { notifySuccess } from './notify'

/** The setting that keeps the version the player said No to. */
export const declinedKey = 'declinedVersion'

async function declinedVersion(): Promise<string> {
  try {
    return await call('GetSetting', declinedKey)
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
    latest = await call('GetLatestVersion')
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

// The prompt, and the update on consent: the dialog is a chunk of its own, fetched when there is
// a version to offer.
async function offer(latest: string) {
  await (await import('./versionPrompt')).offerUpdate(latest)
}
