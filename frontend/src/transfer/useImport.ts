// Export and import from a control: the footer's buttons, or the empty start's Import. An import
// asks with the program's open dialog in the window and with the browser's file picker over the
// dev host. The work itself (and the preview) loads on first use. One piece of work at a time
// per control.
import { type Ref, ref } from 'vue'
import { hasFileDialogs } from '@/bridge'

const transferWork = () => import('./transfer')

/** What a file input of type "file" accepts: the files an import reads. */
export const importAccept = '.json,.csv,application/json,text/csv'

/**
 * picker is a hidden file input whose change event calls picked(); startImport() opens the dialog
 * or clicks it.
 */
export function useTransfer(picker: Readonly<Ref<HTMLInputElement | null>>) {
  const busy = ref(false)

  async function run(work: (module: Awaited<ReturnType<typeof transferWork>>) => Promise<void>) {
    if (busy.value) return
    busy.value = true
    try {
      await work(await transferWork())
    } finally {
      busy.value = false
    }
  }

  function startImport() {
    // A browser has no dialog of the program's: its own file input asks instead.
    if (!hasFileDialogs()) {
      picker.value?.click()
      return
    }
    void run((m) => m.importWithDialog())
  }

  function picked() {
    const input = picker.value
    const file = input?.files?.[0]
    if (!input || !file) return
    // Cleared, so that the same file can be picked again.
    input.value = ''
    void run((m) => m.importFile(file))
  }

  return { busy, run, startImport, picked }
}
