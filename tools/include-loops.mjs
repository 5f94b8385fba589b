#!/usr/bin/env node
// Finds loops among the file pairs of src/ (x.h with x.cpp): pairs whose files include each
// other's headers, directly or round a loop, as a class spread over files that include its
// header back does.
//
//   tools/include-loops.mjs [SRC_DIR]
//
// Prints each loop once, and exits 1 when there is one.
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const src = path.resolve(process.argv[2] ?? path.join(root, 'src'))

function* sources(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name)
    if (entry.isDirectory()) yield* sources(full)
    else if (/\.(h|cpp)$/.test(entry.name)) yield full
  }
}

// File pair -> the file pairs of src/ its two files include.
const pairOf = (relative) => relative.replace(/\.(h|cpp)$/, '')
const pairs = new Map()
for (const file of sources(src)) {
  const pair = pairOf(path.relative(src, file).split(path.sep).join('/'))
  if (!pairs.has(pair)) pairs.set(pair, new Set())
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const included = /^\s*#\s*include\s+"([^"]+)"/.exec(line)?.[1]
    if (included && pairOf(included) !== pair && fs.existsSync(path.join(src, included))) {
      pairs.get(pair).add(pairOf(included))
    }
  }
}

// Each loop is one strongly connected component of more than one pair (Tarjan).
const loops = []
const index = new Map()
const low = new Map()
const stack = []
const onStack = new Set()
let next = 0
function visit(v) {
  index.set(v, next)
  low.set(v, next++)
  stack.push(v)
  onStack.add(v)
  for (const w of pairs.get(v) ?? []) {
    if (!index.has(w)) {
      visit(w)
      low.set(v, Math.min(low.get(v), low.get(w)))
    } else if (onStack.has(w)) {
      low.set(v, Math.min(low.get(v), index.get(w)))
    }
  }
  if (low.get(v) !== index.get(v)) return
  const loop = []
  let w
  do {
    w = stack.pop()
    onStack.delete(w)
    loop.push(w)
  } while (w !== v)
  if (loop.length > 1) loops.push(loop.sort())
}
for (const v of pairs.keys()) if (!index.has(v)) visit(v)

for (const loop of loops) console.log(`these file pairs include each other: ${loop.join(', ')}`)
console.log(`${loops.length} loops among ${pairs.size} file pairs`)
process.exit(loops.length > 0 ? 1 : 0)
