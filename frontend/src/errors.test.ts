// The program's error texts on the page: the catalogue's English first lines are the program's
// own texts, each known text shows in the page's language with what to do, and a text the page
// does not know shows as it came.
import { describe, expect, it } from 'vitest'
import { errorLines, matchError } from './errors'
import { parseText } from './i18n/compile'
import { i18n, type LocaleId } from './i18n'
import { en } from './i18n/messages'

// The program's C++ sources, as text.
const programSources = import.meta.glob<string>('../../src/**/*.{cpp,h}', {
  query: '?raw',
  import: 'default',
  eager: true,
})

describe('the catalogue’s error texts', () => {
  const program = Object.values(programSources).join('\n')

  it('reads the program’s sources', () => {
    expect(program).toContain('Failed to extract game user information')
  })

  // A page-side text (the page runtime missing) has no C++ source; every other is the program's.
  it.each(Object.entries(en.errors.text).filter(([id]) => id !== 'runtime'))(
    '%s is a text the program answers',
    (_, text) => {
      // The fixed part before the first value the program fills in, as it is written there.
      const fixed = parseText(text).find((part) => typeof part === 'string') as string
      expect(program).toContain(fixed.replace('; the update was refused', ''))
    },
  )

  it.each(Object.entries(en.errors.text))('%s is recognised in what the program answers', (id, text) => {
    const answered = text.replace(/\{(\w+)\}/g, (_, name) => (name === 'id' ? '1027' : '/x/y.json'))
    expect(matchError(answered)?.id).toBe(id)
  })
})

function inLocale(locale: LocaleId, reason: unknown, context?: Parameters<typeof errorLines>[1]) {
  i18n.global.locale.value = locale
  return errorLines(reason, context)
}

describe('errorLines', () => {
  it.each<[LocaleId, string, Parameters<typeof errorLines>[1], ReturnType<typeof errorLines>]>([
    [
      'en',
      'Failed to extract game user information',
      { values: { path: 'C:/Users/p/Player.log' } },
      [
        'Failed to extract game user information',
        'Tallyglass looked for the game’s log at C:/Users/p/Player.log. Open the pull history in the game, then click Synchronize Records.',
      ],
    ],
    [
      'ja',
      'Failed to extract game user information',
      { values: { path: '/p/Player.log' } },
      [
        'ゲームのアカウント情報を読み取れませんでした',
        'Tallyglass は /p/Player.log でゲームのログを探しました。ゲーム内で獲得記録を開いてから、「記録を同期」をクリックしてください。',
      ],
    ],
    [
      'kr',
      'error occurred when get item data by id:1027',
      {},
      [
        '게임의 아이템 표에 아이템 1027이(가) 없습니다',
        '게임의 데이터 파일이 아직 아이템 1027을(를) 모릅니다. 게임을 실행해 업데이트가 끝나기를 기다린 다음 「기록 동기화」를 클릭하세요.',
      ],
    ],
    ['zh-CN', 'error occurred when get lang map', {}, ['无法读取游戏的文本表', '该账号的游戏数据文件不在上次同步时的位置。请启动游戏，打开抽卡记录，然后点击「同步记录」。']],
    // The program's own words where it has no fixed text: shown as they came, marked as English,
    // with the line the caller gives for them (which files an import reads).
    [
      'zh-TW',
      'not JSON: parse error at line 1, column 1',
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
      'the file is a workbook (XLSX), which Tallyglass writes for reading only',
      { otherwise: 'importFormats' },
      [
        'このファイルはワークブック（XLSX）です。Tallyglass は閲覧用にのみ書き出します',
        'ワークブックは表計算ソフトで読むためのものです。代わりに JSON または CSV のエクスポートをインポートしてください。',
      ],
    ],
    ['en', 'database is locked', {}, [{ text: 'database is locked', lang: 'en' }]],
    // Markup in a text stays text: it is never read as a pattern either.
    ['en', '<b>x</b> (a|b)*', {}, [{ text: '<b>x</b> (a|b)*', lang: 'en' }]],
  ])('%s: %s', (locale, text, context, lines) => {
    expect(inLocale(locale, text, context)).toEqual(lines)
  })
})
