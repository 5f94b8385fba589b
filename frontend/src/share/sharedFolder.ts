// The shared folder: the dialog that sets it. Loaded on first use.
//
// Every machine of the player writes its own history into the folder, whole, and merges the
// others' files from it; a sync tool of the player's choice carries the folder between them.
import type { NoticeLine } from '@/notify'
import { h, reactive } from 'vue'
import { t } from '@/i18n'
import { ElMessageBox } from '@/kit'
import type { SharedFolder } from '@/types'
import SharedFolderPanel from './SharedFolderPanel.vue'

export interface SharePanelState {
  folder: SharedFolder | undefined
  dir: string
  name: string
  busy: boolean
  /** The refusal or failure of the last action, as lines. */
  failure: NoticeLine[]
  /** What the last action did. */
  done: string
}

export function panelState(): SharePanelState {
  return { folder: undefined, dir: '', name: '', busy: false, failure: [], done: '' }
}

/** Opens the dialog; it loads the folder's state itself. */
export async function openSharedFolder() {
  const state = reactive(panelState())
  await ElMessageBox.alert(() => h(SharedFolderPanel, { state }), t('share.title'), {
    confirmButtonText: t('share.close'),
    customClass: 'tallyglass-box !max-w-[44rem]',
    closeOnClickModal: true,
    closeOnPressEscape: true,
  }).catch(() => {})
}
