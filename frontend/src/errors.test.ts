// The program's failures on the page, by their id: each fixed one shows in the page's language
// with what to do, its values read back from the program's text; a failure of another kind shows
// as it came.
import { describe, expect, it } from 'vitest'
import { callFailure } from './bridge'
import { errorLines, knownError } from './errors'
import { type ErrorId, fixedErrorIds, pageErrorIds, wordedErrorIds } from './i18n/errorIds'
import { i18n, type LocaleId } from './i18n'
import { en } from './i18n/messages'

describe('the ids of the program’s failures', () => {
  it('name every fixed text of the catalogue, and none twice', () => {
    const fixed = [...fixedErrorIds, ...pageErrorIds]
    expect([...fixed].sort()).toEqual(Object.keys(en.errors.text).sort())
    const all = [...fixed, ...wordedErrorIds]
    expect(new Set(all).size).toBe(all.length)
  })

  it.each(fixedErrorIds.map((id) => [id, en.errors.text[id]] as const))(
    '%s is known by its id, with the values the program filled in',
    (id, text) => {
      const answered = text.replace(/\{(\w+)\}/g, (_, name) => (name === 'id' ? '1027' : '/x/y.json'))
      const known = knownError(callFailure(answered, id))
      expect(known?.id).toBe(id)
      for (const [, name] of text.matchAll(/\{(\w+)\}/g)) {
        expect(known?.values[name!]).toBe(name === 'id' ? '1027' : '/x/y.json')
      }
    },
  )

  it.each<[string, unknown]>([
    ['a fixed text under another id', callFailure('Failed to fetch gacha record list', 'file')],
    ['a text that is not its id’s', callFailure('the disk caught fire', 'diskFull')],
    ['a plain text (a call that never reached the program)', 'Failed to fetch gacha record list'],
    ['an id this page does not know', callFailure('Failed to fetch gacha record list', 'fetch2' as ErrorId)],
  ])('%s is no fixed failure', (_, reason) => {
    expect(knownError(reason)).toBeUndefined()
  })
})

function inLocale(locale: LocaleId, reason: unknown, context?: Parameters<typeof errorLines>[1]) {
  i18n.global.locale.value = locale
  return errorLines(reason, context)
}

const failed = (text: string, id: ErrorId, cause?: 'unreachable' | 'refused' | 'other') =>
  callFailure(text, id, cause)

describe('errorLines', () => {
  it.each<[LocaleId, unknown, Parameters<typeof errorLines>[1], ReturnType<typeof errorLines>]>([
    [
      'en',
      failed('Failed to extract game user information', 'noGame'),
      { values: { path: 'C:/Users/p/Player.log' } },
      [
        'Failed to extract game user information',
        'Tallyglass looked for the game’s log at C:/Users/p/Player.log. Open the pull history in the game, then click Synchronize Records.',
      ],
    ],
    [
      'ja',
      failed('Failed to extract game user information', 'noGame'),
      { values: { path: '/p/Player.log' } },
      [
        'ゲームのアカウント情報を読み取れませんでした',
        'Tallyglass は /p/Player.log でゲームのログを探しました。ゲーム内で獲得記録を開いてから、「記録を同期」をクリックしてください。',
      ],
    ],
    [
      'kr',
      failed('error occurred when get item data by id:1027', 'itemData'),
      {},
      [
        '게임의 아이템 표에 아이템 1027이(가) 없습니다',
        '게임의 데이터 파일이 아직 아이템 1027을(를) 모릅니다. 게임을 실행해 업데이트가 끝나기를 기다린 다음 「기록 동기화」를 클릭하세요.',
      ],
    ],
    ['zh-CN', failed('error occurred when get lang map', 'langMap'), {}, ['无法读取游戏的文本表', '该账号的游戏数据文件不在上次同步时的位置。请启动游戏，打开抽卡记录，然后点击「同步记录」。']],
    // The program's own words where it has no fixed text: shown as they came, marked as English,
    // with the line the caller gives for them (which files an import reads).
    [
      'zh-TW',
      failed('not JSON: parse error at line 1, column 1', 'file'),
      { otherwise: 'importFormats' },
      [
        // Our own sentence first, in the page's language; the reader's place after it.
        '這個檔案不是塔利鏡的匯出檔案：',
        { text: 'not JSON: parse error at line 1, column 1', lang: 'en' },
        '塔利鏡可以匯入它匯出的檔案：交換檔案（.json）和 CSV 表格（.csv）。',
      ],
    ],
    // The program's own XLSX, refused as a workbook rather than as a JSON fault.
    [
      'ja',
      failed('the file is a workbook (XLSX), which Tallyglass writes for reading only', 'workbook'),
      { otherwise: 'importFormats' },
      [
        'このファイルはワークブック（XLSX）です。Tallyglass は閲覧用にのみ書き出します',
        'ワークブックは表計算ソフトで読むためのものです。代わりに JSON または CSV のエクスポートをインポートしてください。',
      ],
    ],
    ['en', failed('database is locked', 'store'), {}, [{ text: 'database is locked', lang: 'en' }]],
    // Markup in a text stays text: it is never read as a pattern either.
    ['en', failed('<b>x</b> (a|b)*', 'other'), {}, [{ text: '<b>x</b> (a|b)*', lang: 'en' }]],
    // A fixed text is known by its id alone: the same words under a kind of their own stay as
    // they came.
    [
      'ja',
      failed('Failed to fetch gacha record list', 'file'),
      {},
      [{ text: 'Failed to fetch gacha record list', lang: 'en' }],
    ],
    // Where the program names the cause, the second line says it instead of the general hint.
    [
      'en',
      failed('Failed to fetch gacha record list', 'fetch', 'refused'),
      {},
      [
        'Failed to fetch gacha record list',
        'The record service refused the login in the game’s log: it has expired. Open the pull history in the game again, then click Synchronize Records.',
      ],
    ],
    // A call that never reached the program.
    ['en', 'dev host answered status 502', {}, [{ text: 'dev host answered status 502', lang: 'en' }]],
  ])('%s: %o', (locale, reason, context, lines) => {
    expect(inLocale(locale, reason, context)).toEqual(lines)
  })
})
