import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import MenuMain from '@/components/MenuMain.vue'
import { i18n } from '@/i18n'
import { listenForHistoryChanges } from '@/start'
import { useUserStore } from '@/stores/user'
import { type FakeBackend, installRuntime } from '@/test/fakeRuntime'

vi.setConfig({ testTimeout: 30_000 })

const dialog = () => document.querySelector<HTMLElement>('[role=dialog]')

async function settle() {
  await flushPromises()
  await new Promise((r) => setTimeout(r, 30))
  await flushPromises()
  await nextTick()
}

function field(label: string): HTMLInputElement {
  const found = [...dialog()!.querySelectorAll('label')].find((l) => l.querySelector('span')?.textContent?.trim() === label)
  if (!found) throw new Error(`no field ${label}`)
  return found.querySelector('input')!
}
function button(name: string): HTMLElement {
  const found = [...dialog()!.querySelectorAll<HTMLElement>('button')].find(
    (b) => (b.getAttribute('aria-label') ?? b.textContent?.trim()) === name,
  )
  if (!found) throw new Error(`no button ${name}`)
  return found
}
const buttons = () => [...dialog()!.querySelectorAll('[data-test=share-panel] button')].map((b) => b.textContent?.trim())
async function type(input: HTMLInputElement, value: string) {
  input.value = value
  input.dispatchEvent(new Event('input'))
  await settle()
}
async function click(el: HTMLElement) {
  el.click()
  await settle()
}

/** The header's menu, then its "Shared folder" entry. */
async function openDialog(init: Partial<FakeBackend> = {}) {
  const fake = installRuntime({
    folders: ['/home/p/Sync'],
    hostName: 'desk',
    users: [{ id: 7, uid: 100200300, server: 'cn' }],
    ...init,
  })
  listenForHistoryChanges()
  const wrapper = mount(MenuMain, { global: { plugins: [getActivePinia()!, i18n] }, attachTo: document.body })
  await wrapper.find('[aria-label=Menu]').trigger('mouseenter')
  await new Promise((r) => setTimeout(r, 300))
  await flushPromises()
  const entry = [...document.querySelectorAll<HTMLElement>('[role=menuitem]')].find((e) => e.textContent?.trim() === 'Shared folder')
  entry!.click()
  await vi.waitFor(() => expect(dialog()?.querySelector('[data-test=share-state], [data-test=share-off]')).toBeTruthy())
  return fake
}

describe('Shared folder dialog', () => {
  it('turns sharing on, shares now, and turns it off', async () => {
    const fake = await openDialog()
    expect(dialog()!.textContent).toContain('Shared folder')
    expect(dialog()!.textContent).toContain('Sharing is off.')
    expect(buttons()).toEqual(['Turn on'])

    // The name left empty is the computer's.
    await type(field('Folder'), ' /home/p/Sync ')
    await click(button('Turn on'))
    expect(fake.callsOf('SetSharedFolder')).toEqual([['/home/p/Sync', '']])
    expect(field('Name of this machine').value).toBe('desk')
    expect(dialog()!.querySelector('[role=status]')?.textContent).toBe('Sharing through /home/p/Sync')
    expect(dialog()!.querySelector('[data-test=share-state]')?.textContent).toContain('/home/p/Sync/Tallyglass-desk.json')
    expect(buttons()).toEqual(['Save', 'Share now', 'Turn off'])

    // What the folder holds of the other machines, and the files it could not read.
    fake.backend.sharedFolder = {
      ...fake.backend.sharedFolder,
      others: [{ file: '/home/p/Sync/Tallyglass-deck.json', name: 'deck', modified: 1_767_000_050 }],
      warnings: ['/home/p/Sync/Tallyglass-old.json: the file is cut short; skipped'],
    }
    useUserStore().userId = 7
    fake.calls.length = 0
    await click(button('Share now'))
    expect(fake.callsOf('ShareNow')).toEqual([[]])
    const others = dialog()!.querySelector('[data-test=share-others]')!.textContent!
    expect(others).toContain('deck')
    expect(others).toContain('/home/p/Sync/Tallyglass-deck.json')
    expect(dialog()!.querySelector('[data-test=share-warnings]')?.textContent).toContain('the file is cut short; skipped')
    expect(dialog()!.querySelector('[data-test=share-state]')?.textContent).toContain('1 files')
    // What the other machines' files brought shows at once, on the program's word.
    await vi.waitFor(() => expect(fake.callsOf('GetPoolInfo')).toEqual([[7, 1]]))
    expect(fake.callsOf('GetUserList').length).toBe(1)

    await click(button('Turn off'))
    expect(fake.callsOf('SetSharedFolder').at(-1)).toEqual(['', ''])
    expect(dialog()!.textContent).toContain('Sharing is off.')
    expect(dialog()!.querySelector('[role=status]')?.textContent).toBe('Sharing turned off')
  })

  it('shows the reason a folder is refused, and keeps what was typed', async () => {
    const fake = await openDialog()
    await click(button('Turn on'))
    expect(dialog()!.querySelector('[role=alert]')?.textContent).toBe('Enter the full path of the folder.')
    expect(fake.callsOf('SetSharedFolder')).toEqual([])

    await type(field('Folder'), '/media/gone')
    await type(field('Name of this machine'), 'laptop')
    await click(button('Turn on'))
    expect(fake.callsOf('SetSharedFolder')[0]).toEqual(['/media/gone', 'laptop'])
    // The program's reason, and what to do about it, in the page's language.
    const said = () => [...dialog()!.querySelectorAll('[role=alert] span')].map((l) => l.textContent)
    expect(said()).toEqual([
      'the folder /media/gone does not exist',
      'Choose a folder on this computer that exists and that Tallyglass may write to, then turn sharing on again.',
    ])
    i18n.global.locale.value = 'zh-CN'
    await settle()
    await click(button('开启'))
    expect(said()).toEqual(['文件夹 /media/gone 不存在', '请选择本机上存在且 Tallyglass 可写入的文件夹，然后重新开启共享。'])
    i18n.global.locale.value = 'en'
    await settle()
    expect(field('Folder').value).toBe('/media/gone')
    expect(field('Name of this machine').value).toBe('laptop')
    expect(dialog()!.textContent).toContain('Sharing is off.')
  })

  it('opens on the folder set before', async () => {
    await openDialog({
      sharedFolder: {
        dir: '/home/p/Sync',
        name: 'deck',
        lastWritten: { time: 1_767_000_000, file: '/home/p/Sync/Tallyglass-deck.json' },
        lastRead: null,
        others: [],
        warnings: [],
      },
    })
    expect(field('Folder').value).toBe('/home/p/Sync')
    expect(field('Name of this machine').value).toBe('deck')
    const state = dialog()!.querySelector('[data-test=share-state]')!.textContent!
    expect(state).toContain('Last read')
    expect(state).toContain('not yet')
    expect(dialog()!.textContent).toContain('No file of another machine yet.')
    expect(dialog()!.textContent).toContain('Tallyglass-deck.json')
  })
})
