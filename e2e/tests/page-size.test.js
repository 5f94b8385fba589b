// The built page against its size budgets (tools/page-size prints the figures).
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import path from 'node:path'
import { root } from '../lib/world.js'

test('the start script, the chunks loaded later and the styles stay within their budgets', () => {
  const run = spawnSync(path.join(root, 'tools/page-size'), [], { encoding: 'utf8' })
  assert.equal(run.status, 0, run.stdout + run.stderr)
  assert.match(run.stdout, /^lazy files: +\S/m, 'the views beside the pool view are chunks of their own')
})
