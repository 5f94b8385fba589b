import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { beforeAll, describe, expect, it, vi } from 'vitest'
import App from '@/App.vue'
import { i18n } from '@/i18n'
import type { LocaleId } from '@/i18n'
import { en } from '@/i18n/messages'
import { dialogAnswers, dialogClose, dialogText, notices, openDialog, overlayText } from '@/test/dom'
import { type FakeBackend, installRuntime } from '@/test/fakeRuntime'
import ButtonVersion from './ButtonVersion.vue'

type Answer = string | (() => string | Promise<string>)

// The running and latest versions as the backend answers them; a function may throw a text
// to make the call reject with it, or hand back a promise to hold the answer.
function backend(running: Answer, latest: Answer, more: FakeBackend['handlers'] = {}) {
  const answer = (a: Answer) => (typeof a === 'string' ? () => a : a)
  return installRuntime({
    handlers: { GetVersion: answer(running), GetLatestVersion: answer(latest), ...more },
  })
}

async function settle() {
  await flushPromises()
  // The kit's dialog and overlay leave through a transition before they are gone.
  await new Promise((r) => setTimeout(r, 50))
  await flushPromises()
}

// The tag draws through a transition; the real one, not a stub, so that it renders as it
// does in the page.
const globals = () => ({ plugins: [getActivePinia()!, i18n], stubs: { transition: false } })

async function mountTag() {
  const wrapper = mount(ButtonVersion, { global: globals() })
  await settle()
  return wrapper
}

function dialog() {
  const box = openDialog()
  if (!box) return null
  const { cancel, confirm } = dialogAnswers(box)
  return {
    title: box.getAttribute('aria-label')?.trim() ?? '',
    message: dialogText(box),
    confirm: confirm?.textContent?.trim() ?? '',
    cancel: cancel?.textContent?.trim() ?? '',
    // The info glyph and the dimmed window behind are looks with no role or name of their own;
    // the kit's classes for them are all that says they are there.
    infoIcon: box.querySelector('.el-message-box-icon--info') !== null,
    dimmed: box.closest('.el-overlay.is-message-box') !== null,
  }
}

// The dialog's buttons: its two answers and its close glyph.
const clickCancel = () => dialogAnswers(openDialog()!).cancel!.click()
const clickConfirm = () => dialogAnswers(openDialog()!).confirm!.click()
const clickClose = () => dialogClose(openDialog()!)!.click()

const english = {
  notify: 'There is a new version available, do you want to update?',
  confirm: 'Yes',
  cancel: 'No',
}

// The prompt is a chunk of its own, loaded when an update is first offered; loaded here once, the
// first dialog does not come later than a test's settling on a busy machine (and then inside the
// next test).
beforeAll(async () => {
  await import('@/versionPrompt')
})

describe('version check at start', () => {
  it('equal versions give one success notice and no dialog', async () => {
    backend('v0.5.4', 'v0.5.4')
    await mountTag()
    expect(notices()).toEqual([{ kind: 'success', title: 'v0.5.4', lines: ['Already the latest version.'] }])
    expect(dialog()).toBeNull()
  })

  it.each([
    ['newer', 'v0.6.0'],
    ['older', 'v0.5.3'],
    ['differently written', 'v0.5.4\n'],
  ])('a %s latest version opens the dialog', async (_, latest) => {
    backend('v0.5.4', latest)
    const wrapper = await mountTag()
    expect(dialog()).toEqual({
      title: latest.trim(),
      message: english.notify,
      confirm: english.confirm,
      cancel: english.cancel,
      infoIcon: true,
      dimmed: true,
    })
    expect(notices()).toEqual([])
    expect(wrapper.text()).toBe('v0.5.4')
  })

  it('"dev" skips the check at start, but a click runs it', async () => {
    const fake = backend('', 'v0.5.4')
    const wrapper = await mountTag()
    expect(wrapper.text()).toBe('dev')
    expect(fake.callsOf('GetLatestVersion')).toEqual([])
    await wrapper.trigger('click')
    await settle()
    expect(fake.callsOf('GetLatestVersion')).toEqual([[]])
    expect(dialog()?.title).toBe('v0.5.4')
  })

  it('a failed check shows nothing and a click tries again', async () => {
    const fake = backend('v0.5.4', () => {
      throw '404 Not Found'
    })
    const wrapper = await mountTag()
    expect(notices()).toEqual([])
    expect(dialog()).toBeNull()
    expect(wrapper.text()).toBe('v0.5.4')
    await wrapper.trigger('click')
    await settle()
    expect(fake.callsOf('GetLatestVersion')).toHaveLength(2)
    expect(notices()).toEqual([])
  })
})

describe('update dialog', () => {
  // Every way of declining: the cancel button, the close button, Escape and the backdrop.
  const declines: [string, () => void][] = [
    ['cancel button', () => clickCancel()],
    ['close button', () => clickClose()],
    [
      'Escape',
      () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape' })),
    ],
    [
      'backdrop',
      () => {
        // The dialog's own element spans the window: a click on it outside the box is on the backdrop.
        const backdrop = openDialog()!
        for (const type of ['mousedown', 'mouseup', 'click'])
          backdrop.dispatchEvent(new MouseEvent(type, { bubbles: true }))
      },
    ],
  ]

  it.each(declines)('declining with the %s does nothing more', async (_, decline) => {
    const fake = backend('v0.5.4', 'v0.6.0')
    await mountTag()
    expect(dialog()).not.toBeNull()
    decline()
    await settle()
    expect(dialog()).toBeNull()
    expect(fake.callsOf('UpdateTo')).toEqual([])
    expect(overlayText()).toBeNull()
    expect(notices()).toEqual([])
  })

  it('confirming covers the page until UpdateTo answers with the latest version text', async () => {
    let finish: () => void = () => {}
    const fake = backend('v0.5.4', 'v0.6.0', {
      UpdateTo: () => new Promise<null>((resolve) => (finish = () => resolve(null))),
    })
    // The overlay's text follows the language like every other.
    i18n.global.locale.value = 'zh-CN'
    await mountTag()
    clickConfirm()
    await settle()
    expect(fake.callsOf('UpdateTo')).toEqual([['v0.6.0']])
    expect(overlayText()).toBe('正在更新到 v0.6.0...')
    expect(dialog()).toBeNull()
    finish()
    await settle()
    expect(overlayText()).toBeNull()
    expect(notices()).toEqual([])
  })

  it('a failed UpdateTo shows the error notice and closes the overlay', async () => {
    backend('v0.5.4', 'v0.6.0', {
      UpdateTo: () => {
        throw 'signature check failed'
      },
    })
    await mountTag()
    clickConfirm()
    await settle()
    // A text the page does not know still gets the line that says nothing changed.
    expect(notices()).toEqual([
      { kind: 'error', title: 'Error', lines: ['signature check failed', en.errors.hint.update] },
    ])
    // An answer faster than the overlay's own fade-in leaves it to the kit's teardown timer.
    await new Promise((r) => setTimeout(r, 450))
    expect(overlayText()).toBeNull()
  })
})

describe('texts of the prompt', () => {
  it.each<[LocaleId, string, string, string, string]>([
    ['en', english.notify, 'Yes', 'No', 'Already the latest version.'],
    ['zh-CN', '有新的版本可用，是否更新？', '是', '否', '已是最新版本'],
    ['zh-TW', '有新的版本可用，是否更新？', '是', '否', '已是最新版本'],
    ['ja', '新しいバージョンがあります。更新しますか？', 'はい', 'いいえ', '最新バージョンです。'],
    ['kr', '새 버전이 있습니다. 업데이트할까요?', '예', '아니요', '최신 버전입니다.'],
  ])('in %s', async (locale, notify, confirm, cancel, latest) => {
    let answer = 'v0.6.0'
    const fake = backend('v0.5.4', () => answer)
    i18n.global.locale.value = locale
    const wrapper = await mountTag()
    expect(dialog()).toMatchObject({ message: notify, confirm, cancel })
    clickCancel()
    await settle()
    answer = 'v0.5.4'
    await wrapper.trigger('click')
    await settle()
    expect(notices()).toEqual([{ kind: 'success', title: 'v0.5.4', lines: [latest] }])
    expect(fake.callsOf('UpdateTo')).toEqual([])
  })

  it('are taken in the language current when they are shown', async () => {
    backend('v0.5.4', 'v0.6.0')
    const wrapper = await mountTag()
    expect(dialog()?.message).toBe(english.notify)
    clickClose()
    await settle()
    i18n.global.locale.value = 'zh-CN'
    await wrapper.trigger('click')
    await settle()
    expect(dialog()).toMatchObject({ message: '有新的版本可用，是否更新？', confirm: '是', cancel: '否' })
  })
})

describe('version tag in the header', () => {
  it('follows the title and does not toggle maximise on a double click', async () => {
    const fake = backend('v0.5.4', () => {
      throw 'offline'
    })
    fake.backend.settings = { lang: 'en' }
    const wrapper = mount(App, { global: globals() })
    await settle()
    const tag = wrapper.find('[data-test="title"] + [data-test="version"]')
    expect(tag.text()).toBe('v0.5.4')
    expect(tag.classes()).toEqual(expect.arrayContaining(['el-tag--small', 'el-tag--success', 'el-tag--light']))
    await tag.trigger('dblclick')
    await flushPromises()
    expect(fake.window.isMaximised).not.toHaveBeenCalled()
  })
})

describe('the second hour of the update prompt', () => {
  it.each<[LocaleId, string]>([
    ['ja', '新しいバージョンがあります。更新しますか？'],
    ['kr', '새 버전이 있습니다. 업데이트할까요?'],
  ])('waits for the stored language (%s) before it asks', async (lang, notify) => {
    const fake = backend('v0.5.4', 'v0.6.0')
    fake.backend.settings = { lang }
    mount(App, { global: globals() })
    await vi.waitFor(() => expect(dialog()).not.toBeNull())
    expect(dialog()).toMatchObject({ title: 'v0.6.0', message: notify })
  })

  it('does not offer again at start a version the player said No to; the tag shows it, a click asks', async () => {
    const fake = backend('v0.5.4', 'v0.6.0')
    const wrapper = await mountTag()
    clickCancel()
    await settle()
    expect(fake.backend.settings.declinedVersion).toBe('v0.6.0')
    expect(wrapper.find('[data-test=update-available]').exists()).toBe(true)
    wrapper.unmount()

    // The next start.
    const again = await mountTag()
    expect(dialog()).toBeNull()
    expect(again.classes()).toContain('el-tag--warning')
    expect(again.attributes('aria-label')).toBe('Version v0.5.4: check for updates')
    expect(again.attributes('title')).toBe('Version v0.5.4: v0.6.0 is available, click to update')
    // A screen reader hears it beside the tag's name.
    expect(again.attributes('aria-description')).toBe('Version v0.5.4: v0.6.0 is available, click to update')
    await again.trigger('click')
    await settle()
    expect(dialog()?.title).toBe('v0.6.0')

    // A version newer still is offered at start again.
    clickClose()
    await settle()
    fake.backend.handlers.GetLatestVersion = () => 'v0.7.0'
    await mountTag()
    expect(dialog()?.title).toBe('v0.7.0')
  })

  it.each<[LocaleId, unknown, string]>([
    ['en', '404 File not found', en.errors.hint.update],
    ['ja', new Error("Couldn't connect to server", { cause: 'unreachable' }), 'Tallyglass はリリースサーバーに接続できませんでした。接続またはプロキシを確認してから、バージョンタグをクリックしてもう一度お試しください。このバージョンはそのまま動作します。'],
    ['zh-CN', new Error('the release signature is malformed', { cause: 'other' }), '更新没有安装，当前版本继续运行。请稍后再试。'],
  ])('a failed update says what happened and what to do (%s)', async (locale, failure, second) => {
    backend('v0.5.4', 'v0.6.0', {
      UpdateTo: () => {
        throw failure
      },
    })
    i18n.global.locale.value = locale
    await mountTag()
    clickConfirm()
    await settle()
    expect(notices()[0]?.lines[1]).toBe(second)
  })
})
