import { describe, expect, it } from 'vitest'
import { columnTotals } from './totals.js'

describe('columnTotals', () => {
  it.each([
    ['numbers and numeric texts', [{ count: 2, price: '10.5' }, { count: 3, price: 4 }], { count: 5, price: 14.5 }],
    ['missing, empty and unreadable values as 0', [{ count: 1 }, { count: '', price: 'abc' }, { price: null }], { count: 1, price: 0 }],
    ['no rows', [], { count: 0, price: 0 }],
    ['an answer that is no list', null, { count: 0, price: 0 }],
  ])('sums %s', (_, rows, expected) => {
    expect(columnTotals(rows, ['count', 'price'])).toEqual(expected)
  })
})
