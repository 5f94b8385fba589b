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
