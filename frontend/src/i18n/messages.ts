// The page's texts. English is here, in the page's start script: it is the first locale the page
// draws and the fallback of every other. The other four locales each hold every key of English
// (locales/*.ts) and load with their locale, so a page in one language never carries the others.

export const localeIds = ['zh-CN', 'zh-TW', 'en', 'ja', 'kr'] as const
export type LocaleId = (typeof localeIds)[number]

export function isLocaleId(value: unknown): value is LocaleId {
  return (localeIds as readonly unknown[]).includes(value)
}

export const en = {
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
    versionUpdate: 'Version {version}: {latest} is available, click to update',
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
      // A pool type the game's table lists but this page has no name for.
      other: 'Pool type {type}',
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
      fromFile: 'Names and ranks come from the imported file: the game’s data files are not on this computer. Synchronize once the game is installed to name them from the game.',
    },
  },
  // What each figure counts, from which pulls: shown on hover and on focus wherever it is shown.
  figure: {
    totalCount: 'Every stored pull of this pool type.',
    pityCount: 'Pulls since the last 5-star of this pool type; before the first 5-star, all of its pulls.',
    rank5Data: '5-star pulls of this pool type, and their share of all its pulls.',
    rank4Data: '4-star pulls of this pool type, and their share of all its pulls.',
    rank3Data: '3-star pulls of this pool type, and their share of all its pulls.',
    rank5Count: '5-star pulls of this pool type.',
    rank5Avg: 'All pulls of this pool type divided by its 5-stars, the pulls since the last 5-star included.',
    upRank5Avg: 'All pulls of this pool type divided by its 5-stars that were the featured (Up) item.',
    nonUpRate: '5-stars that were not the featured item, out of the 5-stars that could be: one right after a lost 5-star is always the featured item and is not counted.',
    nonUpCounts: '{lost} of {contested}.',
    rank5Pity: 'The mean of the pulls each 5-star took (its Pity in All Pulls).',
    rank4Pity: 'The mean of the pulls each 4-star took, counted since the previous 4-star or 5-star.',
    rank4Counter: 'Pulls since the last 4-star or 5-star of this pool type.',
    pity: 'The pulls this pull took: since the previous pull of its rank or higher, this one included.',
    upLost: '5-stars of Targeted Procurement and Military Upgrade: the featured item (Up) or another (Lost).',
    weekPulls: 'Pulls of every pool type in that week, Monday to Sunday.',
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
      progress: 'Update to {version}...',
    },
  },
  // The main area before any pull is stored.
  start: {
    title: 'Welcome to Tallyglass',
    about: 'Tallyglass keeps the pull history of your GFL2 (EXILIUM) account on this computer and shows what it adds up to: pulls, pity and 5-stars for every pool type.',
    first: 'To get your first pulls: start the game, open the pull history in the game, then click {sync} below.',
    import: 'Or import a history that Tallyglass exported before:',
    emptyAccount: 'No pulls are stored for {account} yet.',
    failed: 'What went wrong in the last synchronization:',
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
      rank5Average: 'Avg 5-star Pity {value}',
      rank4Average: 'Avg 4-star Pity {value}',
      rank5Current: 'Pity Counter {value}',
      rank4Current: '4-star Pity Counter {value}',
      bar: '{range} pulls: {count}',
    },
    overview: {
      poolType: 'Pool Type',
      rank5: '5-stars',
      timeline: 'Pulls per week',
      pulls: 'Pulls',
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
      nothing: 'Nothing to export',
    },
    import: {
      button: 'Import',
      preview: 'Import {name}?',
      account: 'Account',
      inFile: 'In file',
      added: 'To be added',
      empty: 'The file holds no pulls.',
      nothingNew: 'Every pull in the file is already stored: there is nothing to add.',
      close: 'Close',
      done: '{server} {uid} Import Complete',
      counts: '{poolType}: {inFile} in file, {added} added',
      failed: 'Import failed',
    },
  },
  // A database the program could not open, and the way back through a backup.
  store: {
    title: 'Tallyglass cannot use its database',
    damaged: 'The database file Tallyglass.db is damaged. Tallyglass has not opened it and writes nothing to it, so it stays as it is.',
    notDatabase: 'Tallyglass.db is not a database. Tallyglass has not opened it and writes nothing to it, so it stays as it is.',
    unreadable: 'Tallyglass cannot open or read its database file Tallyglass.db. It writes nothing to it.',
    locked: 'Another program (another Tallyglass window or command) holds the database Tallyglass.db. Close it, then click Try again.',
    detail: 'Details: {fault}',
    backup: 'The newest backup is {backup}. Restoring it moves the damaged file aside (nothing is deleted) and puts the backup in its place; pulls stored after the backup was taken are not in it.',
    noBackup: 'There is no backup to restore: {dir} holds none. Tallyglass.db is kept as it is; move it elsewhere to start afresh with an empty history, then click Try again.',
    restore: 'Restore the newest backup',
    retry: 'Try again',
    restoring: 'Restoring the backup...',
    restored: {
      title: 'Backup restored',
      body: '{backup} is in place. The file it replaced is kept as {setAside}.',
    },
  },
  // The program's fixed error texts (English, as it answers them; the page matches them and shows
  // them in the page's language) and what to do about each.
  errors: {
    title: 'Error',
    text: {
      noGame: 'Failed to extract game user information',
      queryUser: 'Failed to query user',
      updateUser: 'Failed to update user',
      insertUser: 'Failed to insert user',
      poolTypeList: 'Failed to get gacha pool type list',
      latestRecord: 'Failed to query latest local record',
      fetch: 'Failed to fetch gacha record list',
      insertRecords: 'Failed to insert incremental record list',
      diskFull: 'the disk is full: nothing more could be stored',
      langMap: 'error occurred when get lang map',
      itemMap: 'error occurred when get item map',
      dollIconMap: 'error occurred when get doll icon map',
      weaponIconMap: 'error occurred when get weapon icon map',
      poolMap: 'error occurred when get gacha pool map',
      recordList: 'error occurred when get user record list by poolType from db',
      itemData: 'error occurred when get item data by id:{id}',
      itemName: 'error occurred when get item name by id:{id}',
      dollIcon: 'error occurred when get doll icon by id {id}',
      weaponIcon: 'error occurred when get weapon icon by id {id}',
      settingByKey: 'error occurred when get setting from db by key {key}',
      getSetting: 'error occurred when get setting from db',
      setSetting: 'error occurred when set setting to db',
      userList: 'error occurred when query user list from db',
      poolTypes: 'error occurred when query pool type list from db',
      storeDamaged: 'the database is damaged and was not opened',
      storeLocked: 'the database is locked by another program',
      noBackup: 'there is no backup to restore: {dir} holds none',
      export: 'error occurred when export records from db',
      import: 'error occurred when import records to db',
      nothingToExport: 'there is nothing to export: no pulls are stored',
      noFile: 'no file was chosen under {file}',
      folder: '{path} is a folder, not a file',
      unreadable: 'cannot read {path}',
      fileDialogs: 'file dialogs are not available here',
      updates: 'updates are not available here',
      runtime: 'page runtime is not available',
      signingKey: 'no release signing key is configured, so updates cannot be verified',
      keyMalformed: 'the configured release signing key is not 64 hexadecimal digits',
      signatureMalformed: 'the release signature is malformed',
      signatureMismatch: 'the release signature does not match the download; the update was refused',
      manifestMalformed: 'the release manifest is malformed; the update was refused',
      otherPlatform: 'the signed release is for another platform; the update was refused',
      otherVersion: 'the signed release is another version; the update was refused',
      checksum: "the download does not match the signed release's checksum; the update was refused",
      missingPart: 'the release has no {part}',
    },
    hint: {
      noGame: 'Tallyglass looked for the game’s log at {path}. Open the pull history in the game, then click Synchronize Records.',
      noProfile: 'Tallyglass found no Windows user profile to look for the game’s log in (USERPROFILE, a Wine prefix or a Steam Proton prefix). Open the pull history in the game, then click Synchronize Records.',
      database: 'Tallyglass could not read or write its database. Close other Tallyglass windows and commands, make sure the disk has room, then try again; Tallyglass.log has the details.',
      store: 'Nothing was read or written. Restore a backup, or close the other program, then try again.',
      noBackup: 'Move Tallyglass.db elsewhere to start afresh with an empty history, then click Try again.',
      diskFull: 'Nothing was half stored: what was stored before is kept. Free some space on the disk that holds Tallyglass.db, then try again.',
      gameTables: 'The game’s data files could not be read. Start the game and let it finish updating, open the pull history, then click Synchronize Records.',
      accountTables: 'The game’s data files for this account are not where it was last synchronized. Start the game, open the pull history, then click Synchronize Records.',
      item: 'The game’s data files do not know item {id} yet. Start the game and let it finish updating, then click Synchronize Records.',
      fetch: 'The game’s record service did not answer as expected, or the login in the game’s log has expired. Open the pull history in the game again, then click Synchronize Records.',
      export: 'Nothing was written. Choose a folder you can write to, then export again; Tallyglass.log has the details.',
      import: 'Nothing was imported; the history is as it was. Close other Tallyglass windows and commands, then import again; Tallyglass.log has the details.',
      importFormats: 'Tallyglass imports the files it exports: the interchange file (.json) and the CSV table (.csv).',
      nothingToExport: 'Click Synchronize Records or Import first.',
      chooseAgain: 'Click Import and choose the file again.',
      windowOnly: 'This works in the Tallyglass window, not in a browser.',
      runtime: 'Open Tallyglass itself, or the address its dev host printed.',
      update: 'The update was not installed, and this version keeps running. Try again later.',
    },
    cause: {
      unreachable: 'Tallyglass could not reach the game’s record service (no connection, a name that did not resolve, a time-out or the proxy). Check your connection or proxy, then click Synchronize Records.',
      refused: 'The record service refused the login in the game’s log: it has expired. Open the pull history in the game again, then click Synchronize Records.',
      other: 'The record service answered something Tallyglass did not expect. Try again later; Tallyglass.log has the details.',
      updateUnreachable: 'Tallyglass could not reach the release server. Check your connection or proxy, then click the version tag to try again; this version keeps running.',
    },
  },
  user: {
    noPulls: 'no pulls yet',
  },
}

export type TextSchema = typeof en

/** Every key of English, each a text: what every other locale must hold. */
export type Texts<T = TextSchema> = { [K in keyof T]: T[K] extends string ? string : Texts<T[K]> }
