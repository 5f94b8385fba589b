import { afterEach, describe, expect, it, vi } from 'vitest'
import { cardValue, chipColour, nonUpRateNote, rateNote, utcOffset, zoneName } from './format'

describe('card number formats', () => {
  it.each([
    [0.016, '1.60%'],
    [0, '0.00%'],
    [1, '100.00%'],
    [0.12345, '12.35%'],
    [0.8611, '86.11%'],
  ])('rate %d -> %s', (rate, text) => {
    expect(rateNote(rate)).toBe(text)
  })

  it.each([
    [0.5, '50%'],
    [0.125, '12.5%'],
    [0, '0%'],
    [1 / 3, '33.3%'],
    [0.66666, '66.7%'],
    [0.0005, '0.1%'],
  ])('non-up rate %d -> %s', (rate, text) => {
    expect(nonUpRateNote(rate)).toBe(text)
  })

  it.each([
    [61.25, '61.3'],
    [12, '12'],
    [0, '0'],
    [61.24, '61.2'],
    [0.05, '0.1'],
    [81.25, '81.3'],
    [63.565, '63.6'],
    // Thousands grouped, in every language of the page.
    [12345, '12,345'],
    [1234567.25, '1,234,567.3'],
  ])('value %d -> %s', (value, text) => {
    expect(cardValue(value)).toBe(text)
  })
})

describe('chip colour bands', () => {
  it.each([
    [1, '#22d3ee'],
    [49, '#22d3ee'],
    [50, '#84cc16'],
    [59, '#84cc16'],
    [60, '#f97316'],
    [64, '#f97316'],
    [65, '#dc2626'],
    [90, '#dc2626'],
  ])('%d pulls', (count, colour) => {
    expect(chipColour(count)).toBe(colour)
  })
})

describe('the zone the page says its times are in', () => {
  afterEach(() => {
    vi.unstubAllEnvs()
  })
  it.each<[string, number, string]>([
    ['Asia/Shanghai', 1733000000, 'UTC+8'],
    ['Asia/Kolkata', 1733000000, 'UTC+5:30'],
    ['America/Sao_Paulo', 1733000000, 'UTC−3'],
    ['UTC', 1733000000, 'UTC'],
    // Summer time: a pull's offset is its own day's.
    ['Europe/Berlin', 1720000000, 'UTC+2'],
    ['Europe/Berlin', 1733000000, 'UTC+1'],
  ])('%s at %d is %s', (zone, timestamp, offset) => {
    vi.stubEnv('TZ', zone)
    expect(utcOffset(timestamp)).toBe(offset)
  })

  it('names the zone with its offset now', () => {
    vi.stubEnv('TZ', 'Asia/Tokyo')
    expect(zoneName()).toBe('Asia/Tokyo (UTC+9)')
  })
})
