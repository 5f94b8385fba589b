import { ElNotification } from '@/kit'
import { h } from 'vue'

// Notices sit in the bottom-right corner, close themselves after 4.5 s (the timer pauses
// while the pointer rests on them), carry a close button and stack with 16 px between them.
// They are kept small (style.css, .tallyglass-notice) so that a few of them leave the page in
// sight, and a click on one, or Escape, puts them away at once.
// Body lines are text nodes, never HTML: an error text with markup in it shows literally.
function show(type: 'success' | 'error' | 'info', title: string, body: string | readonly string[]) {
  const lines = typeof body === 'string' ? [body] : body
  const notice = ElNotification({
    type,
    title,
    message: h(
      'div',
      lines.map((line) => h('p', line)),
    ),
    position: 'bottom-right',
    duration: 4500,
    showClose: true,
    customClass: 'tallyglass-notice',
    onClick: () => notice.close(),
  })
  listenForEscape()
}

let listening = false

// Escape closes every notice, unless something else on the page (a dialog, a tooltip) took it.
function listenForEscape() {
  if (listening) return
  listening = true
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !event.defaultPrevented) ElNotification.closeAll()
  })
}

export function notifySuccess(title: string, body: string | readonly string[]) {
  show('success', title, body)
}

export function notifyError(title: string, body: string | readonly string[]) {
  show('error', title, body)
}

export function notifyInfo(title: string, body: string | readonly string[]) {
  show('info', title, body)
}
