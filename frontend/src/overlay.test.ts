import { flushPromises } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { coverPage } from './overlay'
import { overlayText } from './test/dom'

const shown = overlayText

// The kit draws and removes its overlay through transitions; wait for them.
async function settle() {
  await flushPromises()
  await new Promise((resolve) => setTimeout(resolve, 450))
  await flushPromises()
}

describe('coverPage', () => {
  afterEach(async () => {
    await settle()
  })

  it('shows its text until closed', async () => {
    const cover = coverPage('Syncing...')
    await settle()
    expect(shown()).toBe('Syncing...')
    cover.close()
    await settle()
    expect(shown()).toBeNull()
  })

  it('two covers at once: the newest text shows, and the page stays covered until both close', async () => {
    const sync = coverPage('Syncing...')
    const update = coverPage('Update to v0.6.0...')
    await settle()
    expect(shown()).toBe('Update to v0.6.0...')

    sync.close() // the synchronisation ends while the update still runs
    await settle()
    expect(shown()).toBe('Update to v0.6.0...')

    sync.close() // closing twice changes nothing
    await settle()
    expect(shown()).toBe('Update to v0.6.0...')

    update.close()
    await settle()
    expect(shown()).toBeNull()
  })

  it('the older cover outliving the newer one shows its own text again', async () => {
    const sync = coverPage('Syncing...')
    const update = coverPage('Update to v0.6.0...')
    update.close() // a failed update
    await settle()
    expect(shown()).toBe('Syncing...')
    sync.close()
    await settle()
    expect(shown()).toBeNull()
  })
})
