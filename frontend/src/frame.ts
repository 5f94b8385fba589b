// What holds the page, and the two states in which the page shows one message instead of itself:
// the program has ended after Close in a browser tab, or the program turned the page's token
// away (an old address or bookmark: only the address a start opens carries the running one's).
import { isRefused, pageHolder, Quit } from './bridge'
import { setLocale } from './i18n'
import { ended, refused } from './pageState'
import { detectLocale } from './stores/lang'

export { ended, refused }

/** The window buttons the page draws: the system's frame draws them in an app window. */
export function windowButtons(): { minimise: boolean; maximise: boolean; close: boolean } {
  switch (pageHolder()) {
    case 'window':
      return { minimise: true, maximise: true, close: true }
    case 'app':
      return { minimise: false, maximise: false, close: false }
    case 'tab':
      // A page can neither minimise nor maximise the browser it is in.
      return { minimise: false, maximise: false, close: true }
  }
}

// The program's answers never come, so its stored language cannot either: the browser's is the
// player's best guess.
function refuse() {
  if (refused.value) return
  // Set before anything else runs, so the failing call that brought this shows no notice.
  refused.value = true
  void setLocale(detectLocale(navigator.language)).catch(() => {})
}

/**
 * Listens for the runtime's refusal and for the program's end (the runtime notices a program
 * that has gone away); call once, before the first call goes out.
 */
export function watchForRefusal() {
  if (isRefused()) refuse()
  window.addEventListener('tallyglass:refused', refuse)
  window.addEventListener('tallyglass:ended', () => (ended.value = true))
}

/** The page's Close: the program ends. An app window then closes too; a tab says it is over. */
export async function closeProgram() {
  const holder = pageHolder()
  if (!(await Quit())) return
  if (holder === 'app') window.close()
  ended.value = true
}
