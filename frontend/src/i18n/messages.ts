// The page's texts in its five languages. Traditional Chinese, Japanese and Korean have no
// help tip and no update prompt texts; those fall back to English (see index.ts).

export const localeIds = ['zh-CN', 'zh-TW', 'en', 'ja', 'kr'] as const
export type LocaleId = (typeof localeIds)[number]

export function isLocaleId(value: unknown): value is LocaleId {
  return (localeIds as readonly unknown[]).includes(value)
}

const en = {
  window: { title: 'Tallyglass' },
  // Names that screen readers speak for controls that show only a glyph or a short tag.
  a11y: {
    poolTypes: 'Pool types',
    version: 'Version {version}: check for updates',
    user: 'Switch user',
    language: 'Language',
    minimise: 'Minimize',
    maximise: 'Maximize',
    close: 'Close',
    help: 'About record names',
  },
  server: {
    cn: 'China',
    us: 'America',
    intl: 'Global',
    jp: 'Japan',
    kr: 'Korea',
    tw: 'Asia',
  },
  gacha: {
    type: {
      1: 'Standard Procurement',
      3: 'Targeted Procurement',
      4: 'Military Upgrade',
      5: 'Beginner Procurement',
      6: 'Custom Procurement - Dolls',
      7: 'Custom Procurement - Weapon',
      8: 'Mystery Box',
    },
    statistic: {
      totalCount: 'Total Counter',
      pityCount: 'Pity Counter',
      rank5Data: '5-star Data',
      rank4Data: '4-star Data',
      rank3Data: '3-star Data',
      rank5Avg: 'Avg Pulls per 5-star',
      upRank5Avg: 'Avg Pulls per Up 5-star',
      nonUpRate: 'NonUp 5-star Rate',
    },
    records: {
      title: 'Pull Records',
      tip: 'Record names are retrieved from the game client. Therefore, regardless of your language selection, the Chinese server will only display Simplified Chinese, while the international server cannot show Simplified Chinese (if you select Simplified Chinese, it will use Traditional Chinese as a substitute).',
    },
  },
  sync: {
    button: {
      title: 'Synchronize Records',
      tip: 'Pull records from the server and stops when it matches the latest record in the local database',
    },
    loading: 'Syncing...',
    result: {
      success: {
        title: '{server} {uid} Synchronization Success',
        changed: '{count} new records added for {poolType}',
        unchanged: 'No new records added',
      },
      error: {
        cn: 'Synchronization Error(CN)',
        os: 'Synchronization Error(OS)',
      },
    },
    progress: {
      page: '{server} · {poolType} · page {page} · {count} pulls',
      retry: '{server} · {poolType} · page {page} · retrying in {seconds} s',
      stored: '{poolType}: {count} new records stored',
    },
    cancel: {
      button: 'Cancel',
      pending: 'Cancelling...',
    },
    cancelled: {
      title: 'Synchronization Cancelled',
      body: 'Records stored before the cancel are kept; the next synchronization fetches the rest.',
    },
  },
  version: {
    update: {
      notify: 'There is a new version available, do you want to update?',
      latest: 'Already the latest version.',
      confirm: 'Yes',
      cancel: 'No',
    },
  },
  // The records view, the pity charts and the overview beside the pool view.
  history: {
    views: {
      label: 'Views',
      pool: 'Statistics',
      records: 'All Pulls',
      charts: 'Pity Charts',
      overview: 'Overview',
    },
    loading: 'Loading…',
    records: {
      list: 'Pulls',
      time: 'Time',
      name: 'Name',
      rank: 'Rank',
      pity: 'Pity',
      result: 'Up / Lost',
      up: 'Up',
      lost: 'Lost',
      ranks: 'Ranks',
      search: 'Search by name',
      count: '{shown} of {total} pulls',
      empty: 'No pull matches the filters',
    },
    charts: {
      rank5: '5-star pity distribution',
      rank4: '4-star pity distribution',
      pulls: 'Pulls it took',
      average: 'Average {value}',
      current: 'Current pity {value}',
      none: 'None yet',
      bar: '{range} pulls: {count}',
    },
    overview: {
      poolType: 'Pool Type',
      pulls: 'Pulls',
      rank5: '5-stars',
      avg: 'Avg Pulls per 5-star',
      lostRate: 'Lost 50/50 Rate',
      timeline: 'Pulls per week',
      fiveStar: '5-star',
      week: 'Week of {date}: {pulls} pulls, {count} 5-stars',
      empty: 'No pulls yet',
    },
  },
  // Export and import of the pull history.
  transfer: {
    export: {
      button: 'Export',
      json: 'JSON (interchange)',
      csv: 'CSV table',
      xlsx: 'XLSX workbook',
      done: 'History exported',
      failed: 'Export failed',
    },
    import: {
      button: 'Import',
      preview: 'Import {name}?',
      account: 'Account',
      inFile: 'In file',
      added: 'To be added',
      empty: 'The file holds no pulls.',
      done: '{server} {uid} Import Complete',
      counts: '{poolType}: {inFile} in file, {added} added',
      failed: 'Import failed',
    },
  },
}

const zhCN = {
  window: { title: '塔利镜' },
  a11y: {
    poolTypes: '卡池类型',
    version: '版本 {version}：检查更新',
    user: '切换用户',
    language: '语言',
    minimise: '最小化',
    maximise: '最大化',
    close: '关闭',
    help: '关于记录名称',
  },
  server: {
    cn: '国服',
    us: '美服',
    intl: '全球服',
    jp: '日服',
    kr: '韩服',
    tw: '亚服',
  },
  gacha: {
    type: {
      1: '常规采购',
      3: '定向采购',
      4: '军备提升',
      5: '初始采购',
      6: '自选采购·人形',
      7: '自选采购·军备',
      8: '神秘箱',
    },
    statistic: {
      totalCount: '记录总数',
      pityCount: '保底进度',
      rank5Data: '五星数据',
      rank4Data: '四星数据',
      rank3Data: '三星数据',
      rank5Avg: '五星平均抽数',
      upRank5Avg: 'Up五星平均抽数',
      nonUpRate: '五星歪率',
    },
    records: {
      title: '抽卡记录',
      tip: '记录名称读取自游戏本体，因此不管你选择什么语言，国服只会显示简体中文，国际服无法显示简体中文(如果你选择了简体中文，将使用繁体中文代替)',
    },
  },
  sync: {
    button: {
      title: '同步记录',
      tip: '从服务器拉取抽卡记录，匹配到本地数据库最新记录后停止',
    },
    loading: '正在同步记录...',
    result: {
      success: {
        title: '{server} {uid} 同步成功',
        changed: '{poolType} 新增 {count} 条',
        unchanged: '无新增数据',
      },
      error: {
        cn: '国服同步出错',
        os: '国际服同步出错',
      },
    },
    progress: {
      page: '{server} · {poolType} · 第 {page} 页 · {count} 条',
      retry: '{server} · {poolType} · 第 {page} 页 · {seconds} 秒后重试',
      stored: '{poolType} 已保存 {count} 条新记录',
    },
    cancel: {
      button: '取消',
      pending: '正在取消...',
    },
    cancelled: {
      title: '同步已取消',
      body: '取消前已保存的记录会保留，下次同步会获取其余记录',
    },
  },
  version: {
    update: {
      notify: '有新的版本可用，是否更新？',
      latest: '已是最新版本',
      confirm: '是',
      cancel: '否',
    },
  },
  history: {
    views: {
      label: '视图',
      pool: '统计',
      records: '全部记录',
      charts: '保底分布',
      overview: '总览',
    },
    loading: '加载中…',
    records: {
      list: '抽卡记录列表',
      time: '时间',
      name: '名称',
      rank: '星级',
      pity: '保底',
      result: 'UP/歪',
      up: 'UP',
      lost: '歪',
      ranks: '星级',
      search: '按名称搜索',
      count: '显示 {shown} / {total} 条',
      empty: '没有符合筛选条件的记录',
    },
    charts: {
      rank5: '五星保底分布',
      rank4: '四星保底分布',
      pulls: '出货抽数',
      average: '平均 {value}',
      current: '当前保底 {value}',
      none: '暂无数据',
      bar: '{range} 抽：{count} 次',
    },
    overview: {
      poolType: '卡池',
      pulls: '抽数',
      rank5: '五星',
      avg: '五星平均抽数',
      lostRate: '五星歪率',
      timeline: '每周抽数',
      fiveStar: '五星',
      week: '{date} 当周：{pulls} 抽，{count} 个五星',
      empty: '暂无记录',
    },
  },
  transfer: {
    export: {
      button: '导出',
      json: 'JSON 交换文件',
      csv: 'CSV 表格',
      xlsx: 'XLSX 工作簿',
      done: '记录已导出',
      failed: '导出失败',
    },
    import: {
      button: '导入',
      preview: '导入 {name}？',
      account: '账号',
      inFile: '文件中',
      added: '将新增',
      empty: '文件中没有抽卡记录',
      done: '{server} {uid} 导入完成',
      counts: '{poolType}：文件中 {inFile} 条，新增 {added} 条',
      failed: '导入失败',
    },
  },
}

const zhTW = {
  window: { title: '塔利鏡' },
  a11y: {
    poolTypes: '卡池類型',
    version: '版本 {version}：檢查更新',
    user: '切換用戶',
    language: '語言',
    minimise: '最小化',
    maximise: '最大化',
    close: '關閉',
    help: '關於記錄名稱',
  },
  server: {
    cn: '陸服',
    us: '美服',
    intl: '全球服',
    jp: '日服',
    kr: '韓服',
    tw: '亞服',
  },
  gacha: {
    type: {
      1: '常規採購',
      3: '定向採購',
      4: '軍備提升',
      5: '初始採購',
      6: '自選採購·人形',
      7: '自選採購·軍備',
      8: '神秘箱',
    },
    statistic: {
      totalCount: '記錄總數',
      pityCount: '保底進度',
      rank5Data: '五星數據',
      rank4Data: '四星數據',
      rank3Data: '三星數據',
      rank5Avg: '五星平均抽數',
      upRank5Avg: 'Up五星平均抽數',
      nonUpRate: '五星歪率',
    },
    records: {
      title: '抽卡記錄',
    },
  },
  sync: {
    button: {
      title: '同步記錄',
      tip: '從伺服器拉取抽卡記錄，匹配到本地數據庫最新記錄後停止',
    },
    loading: '正在同步記錄...',
    result: {
      success: {
        title: '{server} {uid} 同步成功',
        changed: '{poolType} 新增 {count} 條',
        unchanged: '無新增數據',
      },
      error: {
        cn: '陸服同步出錯',
        os: '國際服同步出錯',
      },
    },
    progress: {
      page: '{server} · {poolType} · 第 {page} 頁 · {count} 條',
      retry: '{server} · {poolType} · 第 {page} 頁 · {seconds} 秒後重試',
      stored: '{poolType} 已保存 {count} 條新記錄',
    },
    cancel: {
      button: '取消',
      pending: '正在取消...',
    },
    cancelled: {
      title: '同步已取消',
      body: '取消前已保存的記錄會保留，下次同步會獲取其餘記錄',
    },
  },
  history: {
    views: {
      label: '視圖',
      pool: '統計',
      records: '全部記錄',
      charts: '保底分佈',
      overview: '總覽',
    },
    loading: '載入中…',
    records: {
      list: '抽卡記錄列表',
      time: '時間',
      name: '名稱',
      rank: '星級',
      pity: '保底',
      result: 'UP/歪',
      up: 'UP',
      lost: '歪',
      ranks: '星級',
      search: '按名稱搜尋',
      count: '顯示 {shown} / {total} 條',
      empty: '沒有符合篩選條件的記錄',
    },
    charts: {
      rank5: '五星保底分佈',
      rank4: '四星保底分佈',
      pulls: '出貨抽數',
      average: '平均 {value}',
      current: '目前保底 {value}',
      none: '暫無資料',
      bar: '{range} 抽：{count} 次',
    },
    overview: {
      poolType: '卡池',
      pulls: '抽數',
      rank5: '五星',
      avg: '五星平均抽數',
      lostRate: '五星歪率',
      timeline: '每週抽數',
      fiveStar: '五星',
      week: '{date} 當週：{pulls} 抽，{count} 個五星',
      empty: '暫無記錄',
    },
  },
  transfer: {
    export: {
      button: '匯出',
      json: 'JSON 交換檔案',
      csv: 'CSV 表格',
      xlsx: 'XLSX 活頁簿',
      done: '記錄已匯出',
      failed: '匯出失敗',
    },
    import: {
      button: '匯入',
      preview: '匯入 {name}？',
      account: '帳號',
      inFile: '檔案中',
      added: '將新增',
      empty: '檔案中沒有抽卡記錄',
      done: '{server} {uid} 匯入完成',
      counts: '{poolType}：檔案中 {inFile} 條，新增 {added} 條',
      failed: '匯入失敗',
    },
  },
}

type SyncProgressTexts = Pick<typeof en.sync, 'progress' | 'cancel' | 'cancelled'>

// Japanese and Korean carry their own names of controls, pool-type names, synchronisation
// progress texts, the texts of the views beside the pool view and those of export and import,
// and the English text everywhere else, with the same gaps as Traditional Chinese.
function englishExceptPoolTypes(
  a11y: typeof en.a11y,
  type: typeof en.gacha.type,
  syncProgress: SyncProgressTexts,
  history: typeof en.history,
  transfer: typeof en.transfer,
) {
  return {
    window: en.window,
    a11y,
    server: en.server,
    gacha: {
      type,
      statistic: en.gacha.statistic,
      records: { title: en.gacha.records.title },
    },
    sync: { ...en.sync, ...syncProgress },
    history,
    transfer,
  }
}

const ja = englishExceptPoolTypes({
  poolTypes: '訪問の種類',
  version: 'バージョン {version}：更新を確認',
  user: 'ユーザーを切り替え',
  language: '言語',
  minimise: '最小化',
  maximise: '最大化',
  close: '閉じる',
  help: '記録名について',
}, {
  1: '常駐訪問',
  3: '限定訪問',
  4: '軍備拡張',
  5: 'スタートダッシュ訪問',
  6: '選択訪問・人形',
  7: '選択訪問・装備',
  8: 'ミステリーボックス',
}, {
  progress: {
    page: '{server} · {poolType} · {page} ページ目 · {count} 件',
    retry: '{server} · {poolType} · {page} ページ目 · {seconds} 秒後に再試行',
    stored: '{poolType}：{count} 件の新しい記録を保存',
  },
  cancel: {
    button: 'キャンセル',
    pending: 'キャンセル中...',
  },
  cancelled: {
    title: '同期をキャンセルしました',
    body: 'キャンセル前に保存した記録は残ります。次回の同期で残りを取得します。',
  },
}, {
  views: {
    label: '表示',
    pool: '統計',
    records: '全履歴',
    charts: '天井分布',
    overview: '概要',
  },
  loading: '読み込み中…',
  records: {
    list: '履歴一覧',
    time: '日時',
    name: '名前',
    rank: 'レア度',
    pity: '天井',
    result: 'PU/すり抜け',
    up: 'PU',
    lost: 'すり抜け',
    ranks: 'レア度',
    search: '名前で検索',
    count: '{total} 件中 {shown} 件',
    empty: '条件に合う履歴がありません',
  },
  charts: {
    rank5: '★5 天井分布',
    rank4: '★4 天井分布',
    pulls: '排出までの回数',
    average: '平均 {value}',
    current: '現在の天井 {value}',
    none: 'まだありません',
    bar: '{range} 回：{count} 件',
  },
  overview: {
    poolType: '種類',
    pulls: '回数',
    rank5: '★5',
    avg: '★5 平均回数',
    lostRate: 'すり抜け率',
    timeline: '週ごとの回数',
    fiveStar: '★5',
    week: '{date} の週：{pulls} 回、★5 {count} 件',
    empty: '履歴がありません',
  },
}, {
  export: {
    button: 'エクスポート',
    json: 'JSON 交換ファイル',
    csv: 'CSV 表',
    xlsx: 'XLSX ブック',
    done: 'エクスポート完了',
    failed: 'エクスポート失敗',
  },
  import: {
    button: 'インポート',
    preview: '{name} をインポートしますか？',
    account: 'アカウント',
    inFile: 'ファイル内',
    added: '追加予定',
    empty: 'ファイルに履歴がありません',
    done: '{server} {uid} インポート完了',
    counts: '{poolType}：ファイル内 {inFile} 件、追加 {added} 件',
    failed: 'インポート失敗',
  },
})

const kr = englishExceptPoolTypes({
  poolTypes: '발주 종류',
  version: '버전 {version}: 업데이트 확인',
  user: '사용자 전환',
  language: '언어',
  minimise: '최소화',
  maximise: '최대화',
  close: '닫기',
  help: '기록 이름 안내',
}, {
  1: '일반 발주',
  3: '지정 발주',
  4: '군비 강화',
  5: '시작 발주',
  6: '선택 발주·인형',
  7: '선택 발주·군비',
  8: '미스터리 박스',
}, {
  progress: {
    page: '{server} · {poolType} · {page}페이지 · {count}건',
    retry: '{server} · {poolType} · {page}페이지 · {seconds}초 후 재시도',
    stored: '{poolType}: 새 기록 {count}건 저장됨',
  },
  cancel: {
    button: '취소',
    pending: '취소 중...',
  },
  cancelled: {
    title: '동기화 취소됨',
    body: '취소 전에 저장된 기록은 유지되며, 다음 동기화에서 나머지를 가져옵니다.',
  },
}, {
  views: {
    label: '보기',
    pool: '통계',
    records: '전체 기록',
    charts: '천장 분포',
    overview: '개요',
  },
  loading: '불러오는 중…',
  records: {
    list: '기록 목록',
    time: '시간',
    name: '이름',
    rank: '등급',
    pity: '천장',
    result: '픽업/픽뚫',
    up: '픽업',
    lost: '픽뚫',
    ranks: '등급',
    search: '이름으로 검색',
    count: '{total}개 중 {shown}개',
    empty: '조건에 맞는 기록이 없습니다',
  },
  charts: {
    rank5: '5성 천장 분포',
    rank4: '4성 천장 분포',
    pulls: '획득까지 뽑기 수',
    average: '평균 {value}',
    current: '현재 천장 {value}',
    none: '아직 없음',
    bar: '{range}회: {count}번',
  },
  overview: {
    poolType: '발주 종류',
    pulls: '뽑기 수',
    rank5: '5성',
    avg: '5성당 평균 뽑기 수',
    lostRate: '픽뚫 확률',
    timeline: '주간 뽑기 수',
    fiveStar: '5성',
    week: '{date} 주: {pulls}회, 5성 {count}개',
    empty: '기록이 없습니다',
  },
}, {
  export: {
    button: '내보내기',
    json: 'JSON 교환 파일',
    csv: 'CSV 표',
    xlsx: 'XLSX 통합 문서',
    done: '내보내기 완료',
    failed: '내보내기 실패',
  },
  import: {
    button: '가져오기',
    preview: '{name} 파일을 가져올까요?',
    account: '계정',
    inFile: '파일 내',
    added: '추가 예정',
    empty: '파일에 기록이 없습니다',
    done: '{server} {uid} 가져오기 완료',
    counts: '{poolType}: 파일 내 {inFile}건, {added}건 추가',
    failed: '가져오기 실패',
  },
})

export type TextSchema = typeof en

// Every locale but English and Simplified Chinese is partial; missing entries fall back to
// English.
type TextTree<T> = { [K in keyof T]?: T[K] extends string ? string : TextTree<T[K]> }

export const texts: Record<LocaleId, TextTree<TextSchema>> = {
  'zh-CN': zhCN,
  'zh-TW': zhTW,
  en,
  ja,
  kr,
}
