// The built page against its size budgets (tools/page-size prints the figures).
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import path from 'node:path'
import { root } from '../lib/world.js'

test('the start script, the chunks loaded later, each language\'s texts and the styles stay within their budgets', () => {
  const run = spawnSync(path.join(root, 'tools/page-size'), [], { encoding: 'utf8' })
  assert.equal(run.status, 0, run.stdout + run.stderr)
  assert.match(run.stdout, /^lazy files: +\S/m, 'the views beside the pool view are chunks of their own')
  // Each language but English loads with that language, not at start.
  const locales = /^locale files: (.*)$/m.exec(run.stdout)?.[1].split(' ') ?? []
  assert.deepEqual(locales.map((f) => /^(zh-CN|zh-TW|ja|kr)-/.exec(f)?.[1]).sort(), ['ja', 'kr', 'zh-CN', 'zh-TW'])
  assert.ok(!/^start files: .*\b(ja|kr|zh-CN|zh-TW)-/m.test(run.stdout), 'no language but English at start')
})
