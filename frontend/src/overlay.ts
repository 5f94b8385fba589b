import { ElLoading } from '@/kit'

/**
 * Covers the whole window, header and footer included, with a spinner and a text until the
 * returned handle is closed: nothing underneath can be clicked and the page cannot scroll.
 */
export function coverPage(text: string) {
  return ElLoading.service({
    fullscreen: true,
    lock: true,
    text,
    background: 'rgba(0, 0, 0, 0.7)',
  })
}
