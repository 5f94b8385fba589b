// The "Share" picture of the statistics view: the current account's figures of one pool type
// and its five-star chips, drawn on a canvas 1200 px wide in the page's language and fonts, with
// the account's uid partly hidden, then saved where the player chooses (the window) or
// downloaded (a browser). A chunk of its own: it is drawn only when asked for.
import { call, hasFileDialogs } from '@/bridge'
import { download } from '@/download'
import { chipColour } from '@/format'
import { t } from '@/i18n'
import type { DisplayRecord } from '@/types'

export const bannerWidth = 1200

export interface BannerCard {
  title: string
  colour: string
  value?: string
  note?: string
}

export interface Banner {
  poolType: string
  account: { server: string; uid: number }
  cards: BannerCard[]
  chips: readonly DisplayRecord[]
  /** The day the picture is of, as the page writes dates. */
  date: string
}

/** The uid with its middle hidden, so that a shared picture does not give the account away:
 * 100200300 -> 10*****00. */
export function maskedUid(uid: number): string {
  const text = String(uid)
  if (text.length <= 4) return '*'.repeat(text.length)
  return text.slice(0, 2) + '*'.repeat(text.length - 4) + text.slice(-2)
}

const pad = 48
const cardColumns = 4
const cardGap = 16
const cardHeight = 112
const chipColumns = 4
const chipGap = 12
const chipHeight = 52

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number) {
  ctx.beginPath()
  ctx.roundRect(x, y, w, h, r)
}

/** Sets the largest of the sizes at which the text fits the width (the smallest, if none). */
function shrinkToFit(ctx: CanvasRenderingContext2D, text: string, width: number, family: string, sizes: number[]) {
  for (const size of sizes) {
    ctx.font = `${size}px ${family}`
    if (ctx.measureText(text).width <= width) return
  }
}

/** Cuts a text to a width with an ellipsis. */
function fit(ctx: CanvasRenderingContext2D, text: string, width: number): string {
  if (ctx.measureText(text).width <= width) return text
  let cut = [...text]
  while (cut.length > 1 && ctx.measureText(`${cut.join('')}…`).width > width) cut = cut.slice(0, -1)
  return `${cut.join('')}…`
}

/** Draws the banner's picture; its height follows the number of chips. */
export async function drawBanner(banner: Banner): Promise<HTMLCanvasElement> {
  const family = getComputedStyle(document.documentElement).fontFamily
  const texts = [banner.poolType, ...banner.cards.flatMap((c) => [c.title, c.value ?? '', c.note ?? ''])]
  texts.push(...banner.chips.map((c) => c.Name), t('picture.brand'), banner.date)
  // The font's subsets for these characters, as the page would load them to show them.
  await document.fonts.load(`24px ${family}`, texts.join(''))
  await document.fonts.ready

  const inner = bannerWidth - 2 * pad
  const cardRows = Math.ceil(banner.cards.length / cardColumns)
  const chipRows = Math.max(1, Math.ceil(banner.chips.length / chipColumns))
  const height = pad + 96 + cardRows * (cardHeight + cardGap) + 24 + chipRows * (chipHeight + chipGap) + 40 + pad
  const canvas = document.createElement('canvas')
  canvas.width = bannerWidth
  canvas.height = height
  const ctx = canvas.getContext('2d')
  if (!ctx) throw new Error('no 2D canvas')

  const background = ctx.createLinearGradient(0, 0, 0, height)
  background.addColorStop(0, '#172554')
  background.addColorStop(1, '#1c1917')
  ctx.fillStyle = background
  ctx.fillRect(0, 0, bannerWidth, height)

  ctx.textBaseline = 'alphabetic'
  ctx.fillStyle = '#f5f5f4'
  ctx.font = `bold 40px ${family}`
  ctx.fillText(fit(ctx, banner.poolType, inner), pad, pad + 40)
  ctx.fillStyle = '#a8a29e'
  ctx.font = `24px ${family}`
  ctx.fillText(`${t(`server.${banner.account.server}`)} ${maskedUid(banner.account.uid)} · ${banner.date}`, pad, pad + 80)

  let y = pad + 96
  const cardWidth = (inner - (cardColumns - 1) * cardGap) / cardColumns
  banner.cards.forEach((card, i) => {
    const x = pad + (i % cardColumns) * (cardWidth + cardGap)
    const top = y + Math.floor(i / cardColumns) * (cardHeight + cardGap)
    ctx.fillStyle = '#3b82f61a'
    roundRect(ctx, x, top, cardWidth, cardHeight, 8)
    ctx.fill()
    ctx.textAlign = 'center'
    ctx.fillStyle = card.colour
    shrinkToFit(ctx, card.title, cardWidth - 16, family, [20, 18, 16, 14])
    ctx.fillText(fit(ctx, card.title, cardWidth - 16), x + cardWidth / 2, top + 32)
    ctx.font = `bold 36px ${family}`
    ctx.fillText(card.value ?? card.note ?? '', x + cardWidth / 2, top + 74)
    if (card.value !== undefined && card.note) {
      ctx.font = `20px ${family}`
      ctx.fillText(card.note, x + cardWidth / 2, top + 100)
    }
    ctx.textAlign = 'left'
  })
  y += cardRows * (cardHeight + cardGap) + 24

  const chipWidth = (inner - (chipColumns - 1) * chipGap) / chipColumns
  banner.chips.forEach((chip, i) => {
    const x = pad + (i % chipColumns) * (chipWidth + chipGap)
    const top = y + Math.floor(i / chipColumns) * (chipHeight + chipGap)
    ctx.fillStyle = chipColour(chip.Count)
    roundRect(ctx, x, top, chipWidth, chipHeight, 8)
    ctx.fill()
    const stamp = chip.IsMissing ? 40 : 0
    const count = `「${chip.Count}」`
    ctx.fillStyle = '#ffffff'
    ctx.font = `22px ${family}`
    const room = chipWidth - 24 - ctx.measureText(count).width - stamp
    shrinkToFit(ctx, chip.Name, room, family, [22, 20, 18, 16])
    const countWidth = ctx.measureText(count).width
    const name = fit(ctx, chip.Name, chipWidth - 24 - countWidth - stamp)
    const width = ctx.measureText(name).width + countWidth
    const start = x + (chipWidth - stamp - width) / 2
    ctx.fillText(name, start, top + 34)
    ctx.fillText(count, start + ctx.measureText(name).width, top + 34)
    if (chip.IsMissing) {
      // The lost 50/50's stamp, as the chip on the page wears it.
      const cx = x + chipWidth - 24
      const cy = top + chipHeight / 2
      ctx.strokeStyle = '#4b5563'
      ctx.lineWidth = 2
      ctx.beginPath()
      ctx.arc(cx, cy, 15, 0, Math.PI * 2)
      ctx.stroke()
      ctx.save()
      ctx.translate(cx, cy)
      ctx.rotate(-Math.PI / 4)
      ctx.fillStyle = '#4b5563'
      ctx.font = `18px ${family}`
      ctx.textAlign = 'center'
      ctx.textBaseline = 'middle'
      ctx.fillText('歪', 0, 1)
      ctx.restore()
    }
  })
  if (banner.chips.length === 0) {
    ctx.fillStyle = '#a8a29e'
    ctx.font = `22px ${family}`
    ctx.fillText(t('chips.none'), pad, y + 32)
  }

  ctx.fillStyle = '#78716c'
  ctx.font = `18px ${family}`
  ctx.textAlign = 'right'
  ctx.fillText(t('picture.brand'), bannerWidth - pad, height - pad + 8)
  ctx.textAlign = 'left'
  return canvas
}

function pngOf(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('the picture could not be encoded'))), 'image/png'),
  )
}

async function base64Of(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer())
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(binary)
}

/** "Tallyglass-20250131-060509.png", as the exports are named. */
function pictureName(now = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0')
  return `Tallyglass-${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}.png`
}

/**
 * Draws the banner and saves it: through the window's save dialog (answers the path, or null
 * when the dialog was closed), or as a browser download (answers the file's name).
 */
export async function shareBanner(banner: Banner): Promise<string | null> {
  const blob = await pngOf(await drawBanner(banner))
  if (hasFileDialogs()) {
    return call('SaveImageFile', await base64Of(blob), t('picture.button'))
  }
  const name = pictureName()
  download(blob, name)
  return name
}
