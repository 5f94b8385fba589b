#!/usr/bin/env node
// Checks that the folders of src/ stand on floors: a file includes only from its own folder and
// from the floors below it, never upward and never sideways, so that no two folders include each
// other and a folder can be read, built and tested with only what lies beneath it.
//
//   tools/check-floors.mjs [SRC_DIR]
//
// Prints each include that breaks the order, with its file and line, and exits 1 when there is
// one. A folder that has no floor yet is reported too: a new folder is given its place here.
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

// Lowest first. Folders on one line share a floor and may not include each other.
const floors = [
  ['util/result.h', 'proto'], // the ground: the result type, and the generated table schemas
  ['util'],
  ['platform'],
  ['logger'],
  ['model'],
  ['db'],
  ['request'],
  ['service/statistics'],
  ['service/history'],
  ['service/acquisition'],
  ['handler'],
  ['shell'],
  ['cli', '.'], // the entry points: the command line, and the programs in src/ itself
]

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const src = path.resolve(process.argv[2] ?? path.join(root, 'src'))

// The longest room of floors that holds a path relative to src/ ("service/history/export.h").
function roomOf(relative) {
  let best = null
  for (const [floor, rooms] of floors.entries()) {
    for (const room of rooms) {
      const holds =
        room === '.' ? !relative.includes('/') : relative === room || relative.startsWith(`${room}/`)
      if (holds && (best === null || room.length > best.room.length)) best = { room, floor }
    }
  }
  return best
}

function* sources(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name)
    if (entry.isDirectory()) yield* sources(full)
    else if (/\.(h|cpp)$/.test(entry.name)) yield full
  }
}

const problems = []
for (const file of sources(src)) {
  const relative = path.relative(src, file).split(path.sep).join('/')
  const own = roomOf(relative)
  if (!own) {
    problems.push(`${relative}: its folder has no floor (tools/check-floors.mjs)`)
    continue
  }
  const lines = fs.readFileSync(file, 'utf8').split('\n')
  lines.forEach((line, index) => {
    const included = /^\s*#\s*include\s+"([^"]+)"/.exec(line)?.[1]
    if (!included || !included.includes('/')) return // a file beside it, or a generated one
    const target = roomOf(included)
    const where = `${relative}:${index + 1}`
    if (!target) {
      problems.push(`${where}: includes ${included}, whose folder has no floor`)
    } else if (target.room !== own.room && target.floor >= own.floor) {
      const how = target.floor === own.floor ? 'beside it' : 'above it'
      problems.push(`${where}: ${own.room} includes ${included}, from ${target.room} ${how}`)
    }
  })
}
for (const problem of problems) console.log(problem)
if (problems.length > 0) {
  console.log(`${problems.length} includes break the floors of src/`)
  process.exit(1)
}
