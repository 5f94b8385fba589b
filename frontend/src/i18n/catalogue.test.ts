import { describe, expect, it } from 'vitest'
import { compileText, parseText } from './compile'
import { i18n, type LocaleId, localeIds, t } from './index'

function inLocale(locale: LocaleId, key: string, named?: Record<string, unknown>) {
  i18n.global.locale.value = locale
  return t(key, named)
}

describe('catalogue lookup', () => {
  it.each<[LocaleId, string, string]>([
    // a locale's own entry
    ['zh-CN', 'window.title', '塔利镜'],
    ['zh-TW', 'server.cn', '陸服'],
    ['ja', 'gacha.type.1', '常駐訪問'],
    ['ja', 'gacha.type.5', 'スタートダッシュ訪問'],
    ['kr', 'gacha.type.8', '미스터리 박스'],
    // Japanese and Korean cards, servers and prompts read in their own language
    ['ja', 'gacha.statistic.totalCount', '総回数'],
    ['kr', 'server.intl', '글로벌'],
    ['zh-TW', 'gacha.records.tip', '記錄名稱讀取自遊戲本體'],
    ['zh-TW', 'version.update.notify', '有新的版本可用，是否更新？'],
    ['ja', 'version.update.latest', '最新バージョンです。'],
    ['kr', 'version.update.confirm', '예'],
    ['zh-CN', 'version.update.cancel', '否'],
    // the name of a pool type the page has no name for
    ['ja', 'gacha.type.other', '訪問の種類 '],
    // a key no locale holds is shown as itself
    ['zh-TW', 'gacha.type.2', 'gacha.type.2'],
    ['en', 'server.xx', 'server.xx'],
  ])('%s %s', (locale, key, text) => {
    expect(inLocale(locale, key).startsWith(text)).toBe(true)
  })

  it('a key a locale lacks falls back to English, never to Simplified Chinese', () => {
    i18n.global.mergeLocaleMessage('en', { probe: { only: compileText('in English') } })
    i18n.global.mergeLocaleMessage('zh-CN', { probe: { only: compileText('简体中文') } })
    expect(inLocale('zh-TW', 'probe.only')).toBe('in English')
    expect(inLocale('kr', 'probe.only')).toBe('in English')
    expect(inLocale('zh-CN', 'probe.only')).toBe('简体中文')
  })

  it('writes "無新增數據" for no new records in Traditional Chinese', () => {
    expect(inLocale('zh-TW', 'sync.result.success.unchanged')).toBe('無新增數據')
  })

  it('fills named values', () => {
    const poolType = inLocale('zh-CN', 'gacha.type.1')
    expect(inLocale('zh-CN', 'sync.result.success.changed', { poolType, count: 5 })).toBe(
      '常规采购 新增 5 条',
    )
    expect(inLocale('en', 'sync.result.success.title', { server: 'Global', uid: 42 })).toBe(
      'Global 42 Synchronization Success',
    )
  })

  it('switches every text when the locale changes', () => {
    expect(inLocale('en', 'sync.button.title')).toBe('Synchronize Records')
    expect(inLocale('zh-TW', 'sync.button.title')).toBe('同步記錄')
  })
})

describe('synchronisation progress texts', () => {
  const keys = [
    'sync.progress.page',
    'sync.progress.retry',
    'sync.progress.stored',
    'sync.cancel.button',
    'sync.cancel.pending',
    'sync.cancelled.title',
    'sync.cancelled.body',
  ]
  const named = { server: 'S', poolType: 'P', page: 12, count: 118, seconds: 3 }

  it.each(['zh-CN', 'zh-TW', 'ja', 'kr'] as const)('%s has its own text for each', (locale) => {
    for (const key of keys) {
      const own = inLocale(locale, key, named)
      expect(own, key).not.toBe(inLocale('en', key, named))
      expect(own, key).not.toBe(key)
    }
  })

  it.each(localeIds)('%s fills every value a text names', (locale) => {
    expect(inLocale(locale, 'sync.progress.page', named)).toMatch(/^S · P · .*12.*118/)
    expect(inLocale(locale, 'sync.progress.retry', named)).toMatch(/^S · P · .*12.*3/)
    expect(inLocale(locale, 'sync.progress.stored', named)).toMatch(/P.*118|118.*P/)
  })
})

describe('parseText', () => {
  it.each([
    ['plain', ['plain']],
    ['{a}', [{ name: 'a' }]],
    ['{a} b {c}', [{ name: 'a' }, ' b ', { name: 'c' }]],
    // only a name between braces is a placeholder; everything else is literal
    ['a@b | c % {', ['a@b | c % {']],
  ])('%s', (text, parts) => {
    expect(parseText(text)).toEqual(parts)
  })
})
