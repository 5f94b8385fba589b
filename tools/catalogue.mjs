// What the generators that read the page's catalogue (frontend/src/i18n) share: loading a
// catalogue file, finding a text by its dotted key, and writing a text as a C++ literal.
import fs from 'node:fs'
import path from 'node:path'
import { createRequire } from 'node:module'
import { fileURLToPath } from 'node:url'

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const ts = createRequire(path.join(root, 'frontend/package.json'))('typescript')

// Ends the generator, naming what is wrong; the build fails with it.
export function failer(tool) {
  return (message) => {
    process.stderr.write(`${tool}: ${message}\n`)
    process.exit(1)
  }
}

// A catalogue file as a module. Its only imports are types, which the transpiler drops.
export async function load(file, fail) {
  let source
  try {
    source = fs.readFileSync(file, 'utf8')
  } catch (e) {
    fail(`cannot read the catalogue: ${e.message}`)
  }
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
    fileName: file,
  })
  return import(`data:text/javascript;base64,${Buffer.from(outputText).toString('base64')}`)
}

// The text under a dotted key; a missing or empty one fails.
export function text(texts, lang, key, fail) {
  const value = key.split('.').reduce((at, part) => (at == null ? undefined : at[part]), texts)
  if (typeof value !== 'string' || value === '') fail(`the ${lang} catalogue has no text for ${key}`)
  return value
}

// A C++ string literal: the text as it is (sources are UTF-8), with quotes, backslashes and
// control characters escaped.
export function literal(value) {
  let out = '"'
  for (const c of value) {
    const code = c.codePointAt(0)
    if (c === '"' || c === '\\') out += `\\${c}`
    else if (code < 0x20 || code === 0x7f) out += `\\${code.toString(8).padStart(3, '0')}`
    else out += c
  }
  return `${out}"`
}

// Every locale's catalogue by its id, English first as the page has it.
export async function catalogues(i18n, fail) {
  const messages = await load(path.join(i18n, 'messages.ts'), fail)
  const langs = [...messages.localeIds]
  const all = {}
  for (const lang of langs) {
    all[lang] =
      lang === 'en' ? messages.en : (await load(path.join(i18n, 'locales', `${lang}.ts`), fail)).default
  }
  return { langs, all }
}

export function writeHeader(output, lines) {
  fs.mkdirSync(path.dirname(output), { recursive: true })
  fs.writeFileSync(output, lines.join('\n'))
}
