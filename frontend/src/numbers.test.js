import { describe, expect, it } from 'vitest'
import { useBadNumbers, withBadNumbers } from './numbers.js'

describe('number fields holding text that is not a number', () => {
  it.each([
    ['typed "1e"', { name: 'residualRate', validity: { badInput: true } }, true],
    ['a number again', { name: 'residualRate', validity: { badInput: false } }, false],
    ['no validity at all', { name: 'residualRate' }, false],
  ])('note(%s) flags the field: %s', (_, target, bad) => {
    const { flags, note } = useBadNumbers()
    note({ target })
    expect(flags.residualRate).toBe(bad)
  })

  it('withBadNumbers reads a flagged field as NaN and leaves the rest', () => {
    const form = { price: '', residualRate: '', lifeYears: 5 }
    const out = withBadNumbers(form, { residualRate: true, price: false })
    expect(Number.isNaN(out.residualRate)).toBe(true)
    expect([out.price, out.lifeYears]).toEqual(['', 5])
    expect(form.residualRate).toBe('')
  })
})
