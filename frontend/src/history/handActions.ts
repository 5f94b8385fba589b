// Adding pulls by hand and removing them, from the records view. Loaded on first use.
//
// Both run in the kit's message box: adding keeps its form open until the pulls are stored (a
// field that is wrong, or the program's refusal, is said in the form and nothing is lost), and
// removing asks first. Either way the statistics reload after, and with them the list and the
// charts, which follow the statistics.
import { h, reactive } from 'vue'
import { call } from '@/bridge'
import { errorLines, notifyFailure } from '@/errors'
import { pullTime } from '@/format'
import { t } from '@/i18n'
import { ElMessageBox } from '@/kit'
import { notifySuccess } from '@/notify'
import { poolTypeName, usePoolStore } from '@/stores/pool'
import type { ManualOptions, Pull } from '@/types'
import AddPullsForm from './AddPullsForm.vue'
import { checkForm, newForm } from './handEntry'

// The page's dark look, and room for ten pulls side by side with their names.
const boxClass = 'tallyglass-box !max-w-[46rem]'

/** Opens "Add pulls" for the user and pool type; `pulls` is the history the list shows. */
export async function addPulls(userId: number, poolType: number, pulls: readonly Pull[]) {
  let options: ManualOptions
  try {
    options = await call('GetManualOptions', userId, poolType)
  } catch (e) {
    notifyFailure(e, { title: t('hand.failed') })
    return
  }
  const form = reactive(newForm())
  if (options.pools.length === 1) form.poolId = options.pools[0]!.PoolId
  let added = 0
  // A box put away (Escape) while the program is still storing: the pulls may yet be stored.
  let storing: Promise<void> | undefined
  await ElMessageBox({
    title: `${t('hand.title')} · ${poolTypeName(poolType)}`,
    message: () => h(AddPullsForm, { form, options, pulls }),
    showCancelButton: true,
    confirmButtonText: t('hand.confirm'),
    cancelButtonText: t('sync.cancel.button'),
    customClass: boxClass,
    // A stray click beside the box must not throw away ten pulls typed in.
    closeOnClickModal: false,
    closeOnPressEscape: true,
    beforeClose: (action, instance, done) => {
      if (action !== 'confirm') return done()
      form.tried = true
      form.failure = []
      const checked = checkForm(form, options)
      if (!checked.ok) return
      if (storing) return
      instance.confirmButtonLoading = true
      storing = call('AddPulls', userId, poolType, checked.poolId, checked.unix, checked.itemIds)
        .then((answer) => {
          added = answer.Ids.length
          done()
        })
        .catch((e) => {
          form.failure = errorLines(e)
        })
        .finally(() => {
          instance.confirmButtonLoading = false
          storing = undefined
        })
    },
  }).catch(() => {})
  await storing
  if (added === 0) return
  const named = { count: added, poolType: poolTypeName(poolType) }
  notifySuccess(t('hand.done'), added === 1 ? t('hand.doneOne', named) : t('hand.doneBody', named))
  await usePoolStore().updatePoolInfo()
}

/** Asks, then removes one pull entered by hand. */
export async function removePull(userId: number, poolType: number, pull: Pull) {
  // As the list shows it, so the person sees the row they clicked.
  const time = pullTime(pull.Timestamp)
  try {
    await ElMessageBox.confirm(t('hand.removeAsk', { name: pull.Name || pull.ItemId, time }), t('hand.removeTitle'), {
      confirmButtonText: t('hand.remove'),
      cancelButtonText: t('sync.cancel.button'),
      customClass: 'tallyglass-box',
      closeOnClickModal: true,
      closeOnPressEscape: true,
    })
  } catch {
    return
  }
  try {
    await call('RemovePulls', userId, poolType, [pull.Id])
  } catch (e) {
    notifyFailure(e, { title: t('hand.removeFailed') })
    return
  }
  notifySuccess(t('hand.removed'), `${pull.Name || pull.ItemId} · ${time}`)
  await usePoolStore().updatePoolInfo()
}
