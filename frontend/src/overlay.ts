import { readonly, ref } from 'vue'
import { ElLoading } from '@/kit'

type Cover = { text: string }

// The kit keeps one full-window overlay and hands it to every caller while it is open, so two
// pieces of work that cover the page at once (a synchronisation and an update confirmed while
// it runs) share it here: it shows the newest text still wanted and closes with the last user.
let overlay: ReturnType<typeof ElLoading.service> | null = null
const covers: Cover[] = []
const covered = ref(false)

/**
 * True while the overlay is up. The page root turns inert with it: the overlay stops only the
 * pointer, and the keyboard would otherwise still reach every control underneath.
 */
export const pageCovered = readonly(covered)

/**
 * Covers the whole window, header and footer included, with a spinner and a text until the
 * returned handle is closed: nothing underneath can be clicked and the page cannot scroll.
 */
export function coverPage(text: string) {
  const cover: Cover = { text }
  covers.push(cover)
  covered.value = true
  if (overlay) {
    overlay.setText(text)
  } else {
    overlay = ElLoading.service({
      fullscreen: true,
      lock: true,
      text,
      background: 'rgba(0, 0, 0, 0.7)',
    })
    // Its text says what is being done and how far it got; a screen reader reads each change.
    overlay.$el?.setAttribute('role', 'status')
  }
  return {
    /** Changes this cover's text; it shows at once when this is the newest cover. */
    setText(newText: string) {
      cover.text = newText
      if (covers[covers.length - 1] === cover) overlay?.setText(newText)
    },
    close() {
      const at = covers.indexOf(cover)
      if (at < 0) return // closed already
      covers.splice(at, 1)
      if (covers.length > 0) {
        overlay?.setText(covers[covers.length - 1]!.text)
      } else {
        overlay?.close()
        overlay = null
        covered.value = false
      }
    },
  }
}
