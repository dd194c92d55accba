import { describe, expect, it } from 'vitest'
import { choicesKeeping, enabledNames } from './choices.js'

const items = [
  { id: 1, name: '行政部', sort: 1, enabled: true },
  { id: 2, name: '财务部', sort: 2, enabled: false },
  { id: 3, name: '信息中心', sort: 3, enabled: true },
]

describe('choices', () => {
  it('offers the enabled names in their stored order', () => {
    expect(enabledNames(items)).toEqual(['行政部', '信息中心'])
    expect(enabledNames(null)).toEqual([])
  })

  it.each([
    ['财务部', ['财务部', '行政部', '信息中心']],
    ['行政部', ['行政部', '信息中心']],
    ['', ['行政部', '信息中心']],
  ])('keeping %j gives %j', (current, expected) => {
    expect(choicesKeeping(items, current)).toEqual(expected)
  })
})
