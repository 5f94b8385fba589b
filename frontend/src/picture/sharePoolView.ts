// The Share button's work, in the chunk that draws the picture: the pool view's figures as its
// cards show them, the account and its chips, then the picture saved or downloaded, and a notice
// of what became of it.
import { notifyFailure } from '@/errors'
import { htmlLang, i18n, t } from '@/i18n'
import { notifySuccess } from '@/notify'
import { poolTypeName, usePoolStore } from '@/stores/pool'
import { useUserStore } from '@/stores/user'
import { shareBanner } from './banner'

export interface ShownCard {
  key: string
  colour: string
  value?: string
  note?: string
}

export async function sharePoolView(cards: readonly ShownCard[]) {
  const pool = usePoolStore()
  const user = useUserStore()
  const info = pool.poolInfo
  const account = user.userList.find((u) => u.id === user.userId)
  if (!info || !account) return
  try {
    const saved = await shareBanner({
      poolType: poolTypeName(pool.poolType),
      account: { server: account.server, uid: account.uid },
      cards: cards.map((c) => ({ title: t(`gacha.statistic.${c.key}`), colour: c.colour, value: c.value, note: c.note })),
      chips: info.recordList ?? [],
      date: new Date().toLocaleDateString(htmlLang(i18n.global.locale.value)),
    })
    if (saved !== null) notifySuccess(t('picture.saved'), saved)
  } catch (e) {
    notifyFailure(e, { title: t('picture.failed') })
  }
}
