// The header menus open on hover; from the keyboard, Enter, Space or Arrow Down on the trigger
// opens them, and then the focus goes into the menu, on the current entry, so that the arrows
// move through it and Enter picks. Escape closes the menu and gives the focus back to the trigger.
import { ref } from 'vue'
import type { ElDropdown } from '@/kit'

const openKeys = ['Enter', ' ', 'ArrowDown']

export function useMenuKeys() {
  const dropdown = ref<InstanceType<typeof ElDropdown>>()
  let trigger: HTMLElement | null = null
  let opener: HTMLElement | null = null

  function entries(from: HTMLElement) {
    const id = from.getAttribute('aria-controls')
    const menu = id ? document.getElementById(id) : null
    return [...(menu?.querySelectorAll<HTMLElement>('[role=menuitem]') ?? [])]
  }

  function onTriggerKeydown(event: KeyboardEvent) {
    if (openKeys.includes(event.key)) trigger = event.currentTarget as HTMLElement
  }

  // The menu is drawn a frame or two after it is asked for.
  function onVisibleChange(visible: boolean) {
    const from = trigger
    trigger = null
    if (!visible || !from) return
    opener = from
    let frames = 0
    const focusEntry = () => {
      const all = entries(from)
      const entry = all.find((e) => e.getAttribute('aria-current') === 'true') ?? all[0]
      if (entry && entry.offsetParent !== null) entry.focus()
      else if (++frames < 30) requestAnimationFrame(focusEntry)
    }
    requestAnimationFrame(focusEntry)
  }

  function onMenuEscape() {
    dropdown.value?.handleClose()
    opener?.focus()
    opener = null
  }

  // Enter on an entry picks it as a click does.
  function onMenuEnter(event: KeyboardEvent) {
    const entry = (event.target as HTMLElement).closest<HTMLElement>('[role=menuitem]')
    if (!entry) return
    event.preventDefault()
    entry.click()
    opener?.focus()
    opener = null
  }

  // One listener: the kit's menu takes a single keydown handler, not a list of them.
  function onMenuKeydown(event: KeyboardEvent) {
    if (event.key === 'Escape') onMenuEscape()
    else if (event.key === 'Enter') onMenuEnter(event)
  }

  return { dropdown, onTriggerKeydown, onVisibleChange, onMenuKeydown }
}
