import type { MessageContext, MessageFunction } from 'vue-i18n'

// Our texts know one piece of syntax only: a name between braces, replaced by the value passed
// under that name. Turning each text into a message function here means the catalogue
// library's own compiler (which also gives "@", "|" and "%" meanings) is never used and is
// left out of the bundle.
type Part = string | { name: string }

export function parseText(text: string): Part[] {
  const parts: Part[] = []
  const placeholder = /\{(\w+)\}/g
  let last = 0
  for (const match of text.matchAll(placeholder)) {
    if (match.index > last) parts.push(text.slice(last, match.index))
    parts.push({ name: match[1] as string })
    last = match.index + match[0].length
  }
  if (last < text.length) parts.push(text.slice(last))
  return parts
}

export function compileText(text: string): MessageFunction<string> {
  const parts = parseText(text)
  return ({ named }: MessageContext<string>) =>
    parts.map((part) => (typeof part === 'string' ? part : String(named(part.name) ?? ''))).join('')
}

export type Compiled<T> = {
  [K in keyof T]: T[K] extends string ? MessageFunction<string> : Compiled<T[K]>
}

/** Turns every text of a catalogue tree into a message function. */
export function compileTree<T extends object>(tree: T): Compiled<T> {
  const out: Record<string, unknown> = {}
  for (const [key, value] of Object.entries(tree)) {
    out[key] = typeof value === 'string' ? compileText(value) : compileTree(value as object)
  }
  return out as Compiled<T>
}
