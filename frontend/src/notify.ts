import { ElNotification } from '@/kit'
import { h } from 'vue'

// Notices sit in the bottom-right corner, close themselves after 4.5 s (the timer pauses
// while the pointer rests on them), carry a close button and stack with 16 px between them.
// Body lines are text nodes, never HTML: an error text with markup in it shows literally.
function show(type: 'success' | 'error' | 'info', title: string, body: string | readonly string[]) {
  const lines = typeof body === 'string' ? [body] : body
  ElNotification({
    type,
    title,
    message: h(
      'div',
      lines.map((line) => h('p', line)),
    ),
    position: 'bottom-right',
    duration: 4500,
    showClose: true,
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
