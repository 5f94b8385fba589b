import { ended, refused } from '@/pageState'
import { ElNotification } from '@/kit'
import { h, nextTick } from 'vue'

// Notices sit in the bottom-right corner, carry a close button and stack with 16 px between
// them. Success and information close themselves after 4.5 s (the timer pauses while the
// pointer rests on them); an error stays until the player closes it, since it says what to do
// and a player who looked away must still find it.
// They are kept small (style.css, .tallyglass-notice) so that a few of them leave the page in
// sight, and a click on one, or Escape, puts them away at once.
// Body lines are text nodes, never HTML: an error text with markup in it shows literally.
// A line may say which language it is in (the program's own words, which stay English, in a
// notice in another language), for screen readers to speak it as such.

export type NoticeLine = string | { text: string; lang: string }
type Body = NoticeLine | readonly NoticeLine[]

function show(type: 'success' | 'error' | 'info', title: string, body: Body) {
  // A page the program turned away, or one whose program has ended, says that alone: every call
  // it makes from then on fails the same way.
  if (refused.value || ended.value) return
  const lines = Array.isArray(body) ? (body as readonly NoticeLine[]) : [body as NoticeLine]
  const notice = ElNotification({
    type,
    title,
    message: h(
      'div',
      lines.map((line) => (typeof line === 'string' ? h('p', line) : h('p', { lang: line.lang }, line.text))),
    ),
    position: 'bottom-right',
    duration: type === 'error' ? 0 : 4500,
    showClose: true,
    customClass: 'tallyglass-notice',
    onClick: () => notice.close(),
  })
  listenForEscape()
  restack()
}

// The kit places a notice above those already shown by their heights, but a notice shown in the
// same tick as another is not drawn yet and counts as 0 px high, so the two overlap. Once they
// are drawn, the stack is laid out again from the heights they have.
let restacking = false
function restack() {
  if (restacking) return
  restacking = true
  void nextTick(() => {
    restacking = false
    ElNotification.updateOffsets('bottom-right')
  })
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

export function notifySuccess(title: string, body: Body) {
  show('success', title, body)
}

export function notifyError(title: string, body: Body) {
  show('error', title, body)
}

export function notifyInfo(title: string, body: Body) {
  show('info', title, body)
}
