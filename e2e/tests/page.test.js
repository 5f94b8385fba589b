// The page in Chromium over the dev host, in a fresh fake world per test: the player's paths.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { launchChromium, query, screenshotPath, startDevhost, startWorld } from '../lib/world.js'

// A count as the cards write it, thousands grouped: 1,400.
const grouped = (n) => Number(n).toLocaleString('en-US')

const typeNames = {
  1: 'Standard Procurement',
  3: 'Targeted Procurement',
  4: 'Military Upgrade',
  5: 'Beginner Procurement',
  6: 'Custom Procurement - Dolls',
  7: 'Custom Procurement - Weapon',
  8: 'Mystery Box',
}

// Notices and overlays come and go on their own (notices close after 4.5 s); the page records
// every one the moment it appears, so a slow step cannot make a test miss one.
function recordSightings() {
  window.__notices = []
  window.__overlays = []
  window.__overlayTexts = [] // every text the overlay showed, in order
  window.__calls = [] // the bound methods the page called, in order
  const fetchOriginal = window.fetch
  window.fetch = (url, init) => {
    if (/\/(call|import)$/.test(String(url)) && init?.body) window.__calls.push(JSON.parse(init.body).name)
    return fetchOriginal(url, init)
  }
  new MutationObserver(() => {
    const text = document.querySelector('.el-loading-mask .el-loading-text')?.textContent?.trim()
    if (text && window.__overlayTexts.at(-1) !== text) window.__overlayTexts.push(text)
  }).observe(document, { childList: true, subtree: true, characterData: true })
  new MutationObserver((mutations) => {
    for (const m of mutations) {
      for (const node of m.addedNodes) {
        if (!(node instanceof HTMLElement)) continue
        if (node.classList.contains('el-notification')) {
          window.__notices.push({
            type: ['success', 'error', 'info'].find((k) => node.querySelector(`.el-notification--${k}`)) ?? 'other',
            title: node.querySelector('.el-notification__title')?.textContent?.trim() ?? '',
            lines: [...node.querySelectorAll('.el-notification__content p')].map((p) => p.textContent.trim()),
          })
        }
        const mask = node.classList.contains('el-loading-mask') ? node : null
        if (mask) window.__overlays.push(mask.querySelector('.el-loading-text')?.textContent?.trim() ?? '')
      }
    }
  }).observe(document, { childList: true, subtree: true })
}

// One world, one dev host, one browser page; everything ends with the test.
async function withPage(t, worldOptions, body) {
  const world = await startWorld(worldOptions)
  t.after(() => world.stop())
  const host = await startDevhost(world)
  t.after(() => host.stop())
  const browser = await launchChromium()
  t.after(() => browser.close())
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } })
  const pageErrors = []
  page.on('pageerror', (e) => pageErrors.push(e.message))
  await page.addInitScript(recordSightings)
  await page.goto(host.url)
  await page.getByRole('button', { name: /Synchronize Records|同步/ }).waitFor()
  await body({ page, world })
  assert.deepEqual(pageErrors, [], 'the page threw')
}

const cards = (page) => page.locator('main div.w-64')
const chips = (page) => page.locator('main div.w-52')
const headerDropdowns = (page) => page.locator('header .el-dropdown')
const notices = (page) => page.evaluate(() => window.__notices)

async function synchronise(page) {
  const before = (await notices(page)).length
  await page.getByRole('button', { name: 'Synchronize Records' }).click()
  await page.waitForFunction((n) => window.__notices.length >= n + 2, before, { timeout: 120_000 })
  await page.locator('.el-loading-mask').waitFor({ state: 'detached', timeout: 60_000 })
  return (await notices(page)).slice(before)
}

// The pulls of each pool type in a client's history, in pool type order.
function historyCounts(world, client) {
  const history = JSON.parse(readFileSync(path.join(world.dir, `servers/${client}-history.json`), 'utf8'))
  return Object.entries(history.pools)
    .map(([type, pulls]) => [Number(type), pulls.length])
    .sort((a, b) => a[0] - b[0])
}

async function pickFromDropdown(page, dropdown, item) {
  await dropdown.hover()
  const entry = page.locator('.el-dropdown-menu__item:visible', { hasText: item })
  await entry.click()
  await entry.waitFor({ state: 'hidden' })
}

async function chooseLanguage(page, label) {
  await pickFromDropdown(page, headerDropdowns(page).last(), label)
}

test('first start on an empty database: English, no user selector, an empty pool view', async (t) => {
  await withPage(t, {}, async ({ page, world }) => {
    await assert.doesNotReject(page.getByText('Tallyglass', { exact: true }).waitFor())
    assert.equal(await page.locator('header [data-test=version]').textContent().then((s) => s.trim()), 'v0.5.4')
    assert.equal(await headerDropdowns(page).count(), 2, 'only the menu and the language selector')
    const radios = await page.locator('main > div').first().locator('> div').allTextContents()
    assert.deepEqual(radios.map((s) => s.trim()), Object.values(typeNames))
    assert.equal(await cards(page).count(), 0)
    assert.equal(await chips(page).count(), 0)
    assert.equal(await page.getByText('Pull Records').count(), 0)
    // The header and footer bars, with everything in them, are the window's drag regions; the
    // main area is not.
    const drag = (locator) =>
      locator.evaluate((el) => getComputedStyle(el).getPropertyValue('--tallyglass-drag').trim())
    assert.equal(await drag(page.locator('header')), 'drag')
    assert.equal(await drag(page.locator('header [data-test=version]')), 'drag')
    assert.equal(await drag(page.getByRole('button', { name: 'Synchronize Records' })), 'drag')
    assert.equal(await drag(page.locator('main > div').first().locator('> div').first()), '')
    // The detected language is stored as English.
    await page.waitForTimeout(300)
    assert.deepEqual(query(world.db, "SELECT value FROM setting WHERE key = 'lang'"), [['en']])
    await page.screenshot({ path: screenshotPath('page-first-start') })
  })
})

test('synchronise: overlay, two notices with the counts, user selector, cards and chips; again: nothing new', async (t) => {
  await withPage(t, {}, async ({ page, world }) => {
    const first = await synchronise(page)
    assert.deepEqual(await page.evaluate(() => window.__overlays), ['Syncing...'])
    const expected = (client, server, uid) => ({
      type: 'success',
      title: `${server} ${uid} Synchronization Success`,
      lines: historyCounts(world, client).map(([type, n]) => `${n} new records added for ${typeNames[type]}`),
    })
    assert.deepEqual(first, [expected('cn', 'China', 100200300), expected('os', 'America', 500600700)])

    // The first user found becomes current and its standard pool shows without a further click.
    assert.equal(await headerDropdowns(page).count(), 3, 'user selector, menu and language selector')
    assert.equal(await cards(page).count(), 6)
    const total = historyCounts(world, 'cn').find(([type]) => type === 1)[1]
    assert.match(await cards(page).first().innerText(), new RegExp(`Total Counter\\s+${grouped(total)}\\b`))
    assert.ok((await chips(page).count()) > 5, 'five-star chips')
    assert.match(await chips(page).first().innerText(), /「\d+」/)
    const stored = query(world.db, 'SELECT COUNT(*) FROM record')[0][0]
    const all = [...historyCounts(world, 'cn'), ...historyCounts(world, 'os')].reduce((s, [, n]) => s + n, 0)
    assert.equal(Number(stored), all)
    await page.screenshot({ path: screenshotPath('page-synchronised') })

    const again = await synchronise(page)
    assert.deepEqual(
      again.map((n) => [n.type, n.title, n.lines]),
      [
        ['success', 'China 100200300 Synchronization Success', ['No new records added']],
        ['success', 'America 500600700 Synchronization Success', ['No new records added']],
      ],
    )
    assert.equal(Number(query(world.db, 'SELECT COUNT(*) FROM record')[0][0]), all)
    await page.screenshot({ path: screenshotPath('page-synchronised-again') })
  })
})

test('under the synchronisation overlay the keyboard reaches nothing, and no second flow starts', async (t) => {
  await withPage(t, {}, async ({ page }) => {
    // The mainland side is held back, so the overlay stays up for as long as the test needs.
    const held = []
    await page.route('**/call', async (route) => {
      if (route.request().postDataJSON().name.endsWith('.SyncRecordsCN')) held.push(route)
      else await route.continue()
    })
    const button = page.getByRole('button', { name: 'Synchronize Records' })
    await button.click()
    await page.locator('.el-loading-mask').waitFor()
    while (held.length === 0) await page.waitForTimeout(50)

    for (let i = 1; i <= 12; i++) {
      await page.keyboard.press('Tab')
      const reached = await page.evaluate(() => document.activeElement?.closest('#app')?.tagName !== undefined)
      assert.equal(reached, false, `Tab ${i} reached a control under the overlay`)
      await page.keyboard.press('Enter')
    }
    assert.equal(await button.isDisabled(), true)
    assert.equal(held.length, 1, 'one synchronisation')

    for (const route of held) await route.continue()
    await page.locator('.el-loading-mask').waitFor({ state: 'detached', timeout: 120_000 })
    assert.equal(await button.isEnabled(), true)
    assert.equal(held.length, 1)
    assert.equal(await page.locator('#app > [inert]').count(), 0)
  })
})

test('switch language: texts and item names change; zh-TW has its own tooltip', async (t) => {
  await withPage(t, {}, async ({ page, world }) => {
    await synchronise(page)
    // The overseas account: its item names follow the language (the CN server's never do).
    await pickFromDropdown(page, headerDropdowns(page).first(), 'America 500600700')
    await page.waitForFunction(() => document.querySelectorAll('main div.w-52').length > 0)
    const os = historyCounts(world, 'os').find(([type]) => type === 1)[1]
    await page.locator('main div.w-64').first().filter({ hasText: String(os) }).waitFor()
    const englishNames = await chips(page).allInnerTexts()

    await chooseLanguage(page, '日本語')
    await page.getByText('常駐訪問').waitFor()
    await page.getByText('総回数').first().waitFor()
    await page.waitForFunction(
      (before) => [...document.querySelectorAll('main div.w-52')].map((c) => c.innerText).join() !== before.join(),
      englishNames,
    )
    const japaneseNames = await chips(page).allInnerTexts()
    assert.equal(japaneseNames.length, englishNames.length)
    assert.notDeepEqual(japaneseNames, englishNames)
    assert.deepEqual(query(world.db, "SELECT value FROM setting WHERE key = 'lang'"), [['ja']])
    await page.screenshot({ path: screenshotPath('page-language-ja') })

    await chooseLanguage(page, '繁體中文')
    await page.getByRole('button', { name: '同步記錄' }).waitFor()
    await page.getByText('常規採購').waitFor()
    await page.getByText('記錄總數').waitFor()
    await page.locator('main .el-tooltip__trigger').filter({ has: page.locator('svg') }).first().hover()
    const tip = page.locator('.el-popper.is-light:visible')
    await tip.waitFor()
    assert.match(await tip.innerText(), /^記錄名稱讀取自遊戲本體/)
    await page.screenshot({ path: screenshotPath('page-language-zh-TW-tooltip') })
  })
})

test('switch pool type: six cards, eight for the featured pools', async (t) => {
  await withPage(t, {}, async ({ page }) => {
    await synchronise(page)
    for (const [type, count] of [[1, 6], [3, 8], [4, 8], [5, 6], [8, 6]]) {
      await page.locator('main > div').first().getByText(typeNames[type], { exact: true }).click()
      await page.waitForFunction((n) => document.querySelectorAll('main div.w-64').length === n, count)
      const selected = await page.locator('[data-selected=true]').innerText()
      assert.equal(selected.trim(), typeNames[type])
      // Drawn on white at 10 %, the others on nothing, once the colour transitions have run.
      const backgrounds = await page.locator('[data-selected]').evaluateAll(async (all) => {
        await Promise.all(all.flatMap((el) => el.getAnimations().map((a) => a.finished)))
        return all.map((el) => [el.dataset.selected, getComputedStyle(el).backgroundColor])
      })
      for (const [isSelected, background] of backgrounds) {
        assert.equal(background, isSelected === 'true' ? 'rgba(255, 255, 255, 0.1)' : 'rgba(0, 0, 0, 0)')
      }
      if (type === 3) {
        const titles = await cards(page).allInnerTexts()
        assert.match(titles[6], /Avg Pulls per Up 5-star/)
        assert.match(titles[7], /NonUp 5-star Rate\s+\d+(\.\d)?%/)
        await page.screenshot({ path: screenshotPath('page-pool-type-3') })
      }
    }
  })
})

test('only the overseas client installed: the CN error notice first, then the overseas success', async (t) => {
  await withPage(t, { clients: 'os' }, async ({ page }) => {
    const shown = await synchronise(page)
    assert.deepEqual(
      shown.map((n) => [n.type, n.title]),
      [
        ['error', 'Synchronization Error(CN)'],
        ['success', 'America 500600700 Synchronization Success'],
      ],
    )
    // What to do comes second: where the log was looked for, and how to get one written.
    assert.equal(shown[0].lines[0], 'Failed to extract game user information')
    assert.match(
      shown[0].lines[1],
      /^Tallyglass looked for the game’s log at \S*少女前线2：追放\/Player\.log\. Open the pull history in the game, then click Synchronize Records\.$/,
    )
    assert.equal(await headerDropdowns(page).count(), 3)
    assert.equal(await cards(page).count(), 6)
    // Overseas names can be long: each chip keeps to one line inside its box, the count showing.
    const overflowing = await chips(page).evaluateAll((all) =>
      all
        .filter((chip) => {
          const text = chip.querySelector('span')
          return chip.scrollWidth > chip.clientWidth || text.scrollHeight > chip.clientHeight
        })
        .map((chip) => chip.innerText),
    )
    assert.deepEqual(overflowing, [])
    const counts = await chips(page).evaluateAll((all) =>
      all.map((chip) => {
        const box = chip.getBoundingClientRect()
        const count = chip.querySelector('span > span:last-child').getBoundingClientRect()
        return count.left >= box.left && count.right <= box.right
      }),
    )
    assert.ok(counts.length > 5 && counts.every(Boolean), 'every count inside its chip')
    await page.screenshot({ path: screenshotPath('page-overseas-only') })
  })
})

test('live progress over the event stream; Cancel while a page stalls; the next synchronisation completes, riding out a 503', async (t) => {
  // The mainland service holds its fifth page of Targeted Procurement for two minutes, once; the
  // overseas service answers its second page of Standard Procurement with a 503 once.
  const faults = { cnFault: 'stall:3:5:120000:1', osFault: 'unavailable:1:2:1:1' }
  await withPage(t, faults, async ({ page, world }) => {
    await page.getByRole('button', { name: 'Synchronize Records' }).click()
    const stalledAt = 'China · Targeted Procurement · page 4 · 40 pulls'
    await page.waitForFunction(
      (text) => document.querySelector('.el-loading-mask .el-loading-text')?.textContent?.trim() === text,
      stalledAt,
      { timeout: 120_000 },
    )
    const standard = historyCounts(world, 'cn').find(([type]) => type === 1)[1]
    const stored = page.locator('[data-test=sync-stored]')
    await stored.first().waitFor()
    assert.deepEqual(await stored.allInnerTexts(), [`Standard Procurement: ${standard} new records stored`])
    await page.screenshot({ path: screenshotPath('page-sync-progress') })

    // What the overlay showed on the way: pages of one pool type, then of the next, never back.
    const shown = await page.evaluate(() => window.__overlayTexts)
    assert.equal(shown[0], 'Syncing...')
    assert.equal(shown.at(-1), stalledAt)
    const order = ['Standard Procurement', 'Targeted Procurement']
    let before = [0, 0]
    for (const text of shown.slice(1)) {
      const m = text.match(/^China · (.+) · page (\d+) · (\d+) pulls$/)
      assert.ok(m, `overlay text ${text}`)
      const at = [order.indexOf(m[1]), Number(m[2])]
      assert.ok(at[0] >= 0 && (at[0] > before[0] || at[1] > before[1]), `${text} after ${before}`)
      assert.ok(Number(m[3]) <= at[1] * 10)
      before = at
    }

    await page.getByRole('button', { name: 'Cancel' }).click()
    await page.locator('.el-loading-mask').waitFor({ state: 'detached', timeout: 60_000 })
    assert.deepEqual(
      (await notices(page)).map((n) => [n.type, n.title, n.lines]),
      [['info', 'Synchronization Cancelled', ['Records stored before the cancel are kept; the next synchronization fetches the rest.']]],
    )
    const calls = await page.evaluate(() => window.__calls.map((name) => name.replace('handler.App.', '')))
    assert.ok(calls.includes('CancelSync'))
    assert.ok(!calls.includes('SyncRecordsOS'), 'the overseas side did not start')
    assert.deepEqual(query(world.db, 'SELECT pool_type, COUNT(*) FROM record GROUP BY pool_type'), [['1', String(standard)]])
    // The user it made is shown, with what was stored.
    assert.equal(await headerDropdowns(page).count(), 3)
    assert.match(await cards(page).first().innerText(), new RegExp(`Total Counter\\s+${grouped(standard)}\\b`))

    // Again: the mainland side fetches the rest, the overseas side waits out its 503.
    const again = await synchronise(page)
    const lines = (client, skip) =>
      historyCounts(world, client)
        .filter(([type]) => !skip.includes(type))
        .map(([type, n]) => `${n} new records added for ${typeNames[type]}`)
    assert.deepEqual(
      again.map((n) => [n.type, n.title, n.lines]),
      [
        ['success', 'China 100200300 Synchronization Success', lines('cn', [1])],
        ['success', 'America 500600700 Synchronization Success', lines('os', [])],
      ],
    )
    assert.ok(
      (await page.evaluate(() => window.__overlayTexts)).includes('America · Standard Procurement · page 2 · retrying in 1 s'),
      'the retry showed',
    )
    const all = [...historyCounts(world, 'cn'), ...historyCounts(world, 'os')].reduce((s, [, n]) => s + n, 0)
    assert.equal(Number(query(world.db, 'SELECT COUNT(*) FROM record')[0][0]), all)
  })
})

test('a newer version is offered in a dialog; No closes it and changes nothing', async (t) => {
  await withPage(t, { latest: 'v9.9.9' }, async ({ page }) => {
    const dialog = page.locator('.el-message-box')
    await dialog.waitFor()
    assert.equal((await dialog.locator('.el-message-box__title').innerText()).trim(), 'v9.9.9')
    assert.match(await dialog.innerText(), /There is a new version available, do you want to update\?/)
    await page.screenshot({ path: screenshotPath('page-version-prompt') })
    await dialog.getByRole('button', { name: 'No' }).click()
    await dialog.waitFor({ state: 'hidden' })
    assert.equal(await page.locator('.el-loading-mask').count(), 0, 'no update started')
    assert.deepEqual(await notices(page), [])
    await page.screenshot({ path: screenshotPath('page-version-cancelled') })
  })
})
