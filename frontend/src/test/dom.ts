import { vi } from 'vitest'

// The kit's pieces found as a screen reader finds them: by role and name, never by the classes
// that lay them out.

/** The notices on screen, oldest first: the kit puts each in the body as an alert of its own. */
export function noticeElements() {
  return [...document.querySelectorAll<HTMLElement>('body > [role=alert]')]
}

/** Kind, title and body lines of the notices on screen, oldest first. */
export function notices() {
  return noticeElements().map((el) => ({
    // A notice's kind is only drawn, as its glyph; the kit's class on the glyph is all that says it.
    kind: /el-notification--(\w+)/.exec(el.querySelector('i')?.className ?? '')?.[1] ?? '',
    title: el.querySelector('h2')?.textContent?.trim() ?? '',
    lines: [...el.querySelectorAll('h2 ~ div p')].map((p) => p.textContent ?? ''),
  }))
}

/** The open dialog, or null. */
export function openDialog() {
  return document.querySelector<HTMLElement>('[role=dialog]')
}

/** A dialog's text, as its description names it. */
export function dialogText(box: HTMLElement) {
  const id = box.getAttribute('aria-describedby')
  return (id ? document.getElementById(id)?.textContent?.trim() : undefined) ?? ''
}

/**
 * A dialog's answers, by what they say: the buttons other than its close glyph (the one with a
 * name of its own), cancel before confirm as the kit lays them out.
 */
export function dialogAnswers(box: HTMLElement) {
  const answers = [...box.querySelectorAll<HTMLElement>('button:not([aria-label])')]
  return { cancel: answers.length > 1 ? answers[0] : undefined, confirm: answers.at(-1) }
}

/** A dialog's close glyph. */
export function dialogClose(box: HTMLElement) {
  return box.querySelector<HTMLElement>('button[aria-label]')
}

/** The overlay that covers the whole window: the kit puts it in the body, a status that is read out. */
export function fullOverlay() {
  return document.querySelector<HTMLElement>('body > [role=status]')
}

/** The full-window overlay's text, or null while none shows. */
export function overlayText() {
  const mask = fullOverlay()
  if (!mask || mask.style.display === 'none') return null
  return mask.textContent ?? ''
}

/** The entries of the open menus, as a screen reader lists them. */
export function menuEntries() {
  return [...document.querySelectorAll<HTMLElement>('[role=menu] [role=menuitem]')]
}

/** The header's menus: each trigger says it opens one. */
export const headerMenus = '[aria-haspopup=menu]'

export function setBrowserLanguage(tag: string) {
  vi.spyOn(window.navigator, 'language', 'get').mockReturnValue(tag)
}

/**
 * Enter on a control, as a browser handles it: a control that is disabled or inside an inert
 * subtree can take neither focus nor keys; otherwise keydown, then, unless cancelled, a click.
 */
export function pressEnter(el: HTMLElement) {
  if (el.closest('[inert]') || (el instanceof HTMLButtonElement && el.disabled)) return
  el.focus()
  const down = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })
  if (el.dispatchEvent(down)) el.click()
}
