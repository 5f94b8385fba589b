import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { describe, expect, it } from 'vitest'
import App from './App.vue'
import { i18n } from './i18n'
import { en } from './i18n/messages'
import { notifyError } from './notify'
import { useUserStore } from './stores/user'
import { synchronise } from './sync'
import { fullOverlay, headerMenus, noticeElements, notices, overlayText, pressEnter } from './test/dom'
import { type FakeBackend, installRuntime, syncResult } from './test/fakeRuntime'
import type { SyncResult } from './types'

async function startPage(backend: Partial<FakeBackend>) {
  const fake = installRuntime({ settings: { lang: 'en' }, ...backend })
  const wrapper = mount(App, { global: { plugins: [getActivePinia()!, i18n] } })
  await flushPromises()
  fake.calls.length = 0
  return { fake, wrapper }
}

async function clickSync(wrapper: Awaited<ReturnType<typeof startPage>>['wrapper']) {
  await wrapper.find('footer button').trigger('click')
  await flushPromises()
}

describe('synchronisation flow', () => {
  it('reports a failed mainland side, then the overseas result, then reloads', async () => {
    const { fake, wrapper } = await startPage({
      settings: { lang: 'en', lastUserId: '7' },
      users: [{ id: 7, uid: 777, server: 'intl' }],
      handlers: {
        SyncRecordsCN: () => {
          throw 'Failed to extract game user information'
        },
        GetGameLogPaths: () => ({
          cn: '/home/p/.wine/drive_c/users/p/AppData/LocalLow/SunBorn/少女前线2：追放/Player.log',
          os: '',
        }),
        SyncRecordsOS: () =>
          syncResult('intl', 777, [
            { PoolType: 1, Count: 3 },
            { PoolType: 3, Count: 1 },
          ]),
      },
    })
    await clickSync(wrapper)
    // Where the program looked for the log is asked for only when no game was found.
    expect(fake.calls.map((c) => c.method)).toEqual([
      'SyncRecordsCN',
      'GetGameLogPaths',
      'SyncRecordsOS',
      'GetUserList',
      'GetPoolInfo',
      'GetPoolTypes',
    ])
    expect(notices()).toEqual([
      {
        kind: 'error',
        title: 'Synchronization Error(CN)',
        lines: [
          'Failed to extract game user information',
          'Tallyglass looked for the game’s log at /home/p/.wine/drive_c/users/p/AppData/LocalLow/SunBorn/少女前线2：追放/Player.log. Open the pull history in the game, then click Synchronize Records.',
        ],
      },
      {
        kind: 'success',
        title: 'Global 777 Synchronization Success',
        lines: ['3 new records added for Standard Procurement', '1 new records added for Targeted Procurement'],
      },
    ])
  })

  it('says "No new records added" for each side that gained nothing', async () => {
    const { wrapper } = await startPage({
      handlers: {
        SyncRecordsCN: () => syncResult('cn', 1, null),
        SyncRecordsOS: () => syncResult('jp', 2, null),
      },
    })
    await clickSync(wrapper)
    expect(notices()).toEqual([
      { kind: 'success', title: 'China 1 Synchronization Success', lines: ['No new records added'] },
      { kind: 'success', title: 'Japan 2 Synchronization Success', lines: ['No new records added'] },
    ])
  })

  it('names a pool type without a label "Pool type N", and says where no profile was found', async () => {
    const { wrapper } = await startPage({
      handlers: {
        SyncRecordsCN: () => syncResult('cn', 1, [{ PoolType: 2, Count: 4 }]),
        SyncRecordsOS: () => {
          throw 'Failed to extract game user information'
        },
      },
    })
    await clickSync(wrapper)
    expect(notices().map((n) => n.lines)).toEqual([
      ['4 new records added for Pool type 2'],
      ['Failed to extract game user information', en.errors.hint.noProfile],
    ])
    expect(notices()[1]?.title).toBe('Synchronization Error(OS)')
  })

  it('first synchronisation takes in the new user without storing the choice', async () => {
    const { fake, wrapper } = await startPage({
      users: null,
      handlers: {
        SyncRecordsCN: () => {
          fake.backend.users = [{ id: 1, uid: 555, server: 'cn' }]
          return syncResult('cn', 555, [{ PoolType: 1, Count: 10 }])
        },
        SyncRecordsOS: () => {
          throw 'Failed to extract game user information'
        },
      },
    })
    // language and the menu; then the users too
    expect(wrapper.findAll(`header ${headerMenus}`)).toHaveLength(2)
    await clickSync(wrapper)
    expect(useUserStore().userId).toBe(1)
    expect(fake.callsOf('GetPoolInfo')).toEqual([[1, 1]])
    expect(fake.callsOf('SetSetting')).toEqual([])
    expect(wrapper.findAll(`header ${headerMenus}`)).toHaveLength(3)
    expect(wrapper.find('[data-test="value"]').exists()).toBe(true)
  })

  it('covers the page with the loading text of the current language until both sides answered', async () => {
    let finishCN: (r: SyncResult) => void = () => {}
    const { wrapper } = await startPage({
      settings: { lang: 'zh-CN' },
      handlers: {
        SyncRecordsCN: () => new Promise((resolve) => (finishCN = resolve)),
        SyncRecordsOS: () => syncResult('cn', 1, null),
      },
    })
    await clickSync(wrapper)
    expect(overlayText()).toBe('正在同步记录...')
    finishCN(syncResult('cn', 1, null))
    await flushPromises()
    await new Promise((r) => setTimeout(r, 50))
    await flushPromises()
    expect(overlayText()).toBeNull()
  })
})

describe('one flow at a time', () => {
  // A page whose mainland side answers only when the test says so.
  async function pendingSync() {
    const answers: (() => void)[] = []
    const { fake, wrapper } = await startPage({
      handlers: {
        SyncRecordsCN: () =>
          new Promise((resolve) => answers.push(() => resolve(syncResult('cn', 1, null)))),
        SyncRecordsOS: () => syncResult('jp', 2, null),
      },
    })
    const button = wrapper.find<HTMLButtonElement>('footer button').element
    const finish = async () => {
      answers.forEach((answer) => answer())
      await flushPromises()
    }
    return { fake, wrapper, button, finish }
  }

  it.each([
    ['a second call', () => void synchronise()],
    // What Enter or an assistive tool delivers to a focused button.
    ['a click reaching the sync button', (button: HTMLElement) => button.click()],
  ])('%s while a flow runs starts nothing', async (_, again) => {
    const { fake, button, finish } = await pendingSync()
    button.click()
    await flushPromises()
    again(button)
    await flushPromises()
    expect(fake.callsOf('SyncRecordsCN')).toHaveLength(1)

    await finish()
    expect(fake.callsOf('SyncRecordsOS')).toHaveLength(1)
    // Over: the next one runs.
    button.click()
    await flushPromises()
    expect(fake.callsOf('SyncRecordsCN')).toHaveLength(2)
    await finish()
  })

  it('the button is disabled while the flow runs', async () => {
    const { button, finish } = await pendingSync()
    expect(button.disabled).toBe(false)
    button.click()
    await flushPromises()
    expect(button.disabled).toBe(true)
    await finish()
    expect(button.disabled).toBe(false)
  })

  it('the page behind the overlay is inert while it is up, and only then', async () => {
    const { wrapper, button, finish } = await pendingSync()
    const root = wrapper.element as HTMLElement
    expect(root.inert).toBe(false)
    button.click()
    await flushPromises()
    expect(root.inert).toBe(true)
    const mask = fullOverlay()
    expect(mask).not.toBeNull()
    expect(mask!.closest('[inert]')).toBeNull() // the overlay itself stays live
    await finish()
    expect(root.inert).toBe(false)
  })

  it('the keyboard reaches no control under the overlay', async () => {
    const { fake, wrapper, button, finish } = await pendingSync()
    button.click()
    await flushPromises()
    fake.calls.length = 0
    // Tab walks the header's controls even while the overlay covers them; Enter on each.
    for (const control of wrapper.findAll<HTMLElement>('button, [tabindex]')) {
      pressEnter(control.element)
    }
    await flushPromises()
    expect(fake.calls).toEqual([])
    expect(fake.window.minimise).not.toHaveBeenCalled()
    expect(fake.window.quit).not.toHaveBeenCalled()
    await finish()
  })
})

describe('notices', () => {
  it('show markup in an error text literally', () => {
    notifyError('Error', '<b>bold</b> & <img src=x onerror=alert(1)>')
    const content = noticeElements()[0]!.querySelector('h2 ~ div')!
    expect(content.textContent).toBe('<b>bold</b> & <img src=x onerror=alert(1)>')
    expect(content.querySelector('b, img')).toBeNull()
  })
})
