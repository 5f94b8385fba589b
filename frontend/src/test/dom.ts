import { vi } from 'vitest'

/** Kind, title and body lines of the notices on screen, oldest first. */
export function notices() {
  return [...document.querySelectorAll('.el-notification')].map((el) => ({
    kind: /el-notification--(\w+)/.exec(el.querySelector('.el-notification__icon')?.className ?? '')?.[1] ?? '',
    title: el.querySelector('.el-notification__title')?.textContent?.trim() ?? '',
    lines: [...el.querySelectorAll('.el-notification__content p')].map((p) => p.textContent ?? ''),
  }))
}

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
