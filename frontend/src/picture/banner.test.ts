import { describe, expect, it } from 'vitest'
import { maskedUid } from './banner'

describe('the uid on a shared picture', () => {
  it.each([
    [100200300, '10*****00'],
    [31415, '31*15'],
    [12345678901234, '12**********34'],
    // Too short to show any of it.
    [1234, '****'],
    [7, '*'],
  ])('%d shows as %s', (uid, shown) => {
    expect(maskedUid(uid)).toBe(shown)
  })
})
