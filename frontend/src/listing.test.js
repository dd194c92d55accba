import { beforeEach, describe, expect, it } from 'vitest'
import { listOf, useLatestList, useLatestLoad } from './listing.js'
import { deferred, resetAppState, toastMessages } from './test-support.js'

beforeEach(resetAppState)

describe('listOf', () => {
  it.each([
    [[1, 2], [1, 2]],
    [[], []],
    [null, []],
    [undefined, []],
    [{ items: [1] }, []],
    ['abc', []],
  ])('listOf(%j) is %j', (v, expected) => {
    expect(listOf(v)).toEqual(expected)
  })
})

describe('useLatestLoad', () => {
  it('applies the answer with the arguments of its request and tracks the loading flag', async () => {
    const d = deferred()
    const applied = []
    const { loading, load } = useLatestLoad(
      () => d.promise,
      (answer, ...args) => applied.push([answer, args]),
    )
    expect(loading.value).toBe(false)
    const done = load(3, 'x')
    expect(loading.value).toBe(true)
    d.resolve(['行'])
    await done
    expect(loading.value).toBe(false)
    expect(applied).toEqual([[['行'], [3, 'x']]])
  })

  it('drops an older answer that arrives after a newer one, and keeps loading until the newest is in', async () => {
    const first = deferred()
    const second = deferred()
    const answers = [first, second]
    const applied = []
    const { loading, load } = useLatestLoad(
      (p) => answers[p - 1].promise,
      (answer, p) => applied.push([answer, p]),
    )
    const a = load(1)
    const b = load(2)
    first.resolve('旧')
    await a
    expect(applied).toEqual([])
    expect(loading.value).toBe(true)
    second.resolve('新')
    await b
    expect(applied).toEqual([['新', 2]])
    expect(loading.value).toBe(false)
  })

  it('reports only the latest failure, as an error toast, and applies nothing', async () => {
    const first = deferred()
    const second = deferred()
    const answers = [first, second]
    const applied = []
    const { loading, load } = useLatestLoad(
      (p) => answers[p - 1].promise,
      (answer) => applied.push(answer),
    )
    const a = load(1)
    const b = load(2)
    first.reject(new Error('过期的失败'))
    await a
    expect(toastMessages()).toEqual([])
    second.reject(new Error('登录状态已失效，请重新登录'))
    await b
    expect(toastMessages()).toEqual([['error', '登录状态已失效，请重新登录']])
    expect(applied).toEqual([])
    expect(loading.value).toBe(false)
  })
})

describe('useLatestList', () => {
  it('shows the newest answer as rows, a non-list as none, and keeps the rows when a load fails', async () => {
    const answers = [deferred(), deferred(), deferred(), deferred()]
    const { rows, loading, load } = useLatestList((p) => answers[p].promise)
    const stale = load(0)
    const fresh = load(1)
    answers[1].resolve([{ id: 2 }])
    await fresh
    answers[0].resolve([{ id: 1 }])
    await stale
    expect(rows.value).toEqual([{ id: 2 }])
    expect(loading.value).toBe(false)
    const failing = load(2)
    answers[2].reject(new Error('数据库繁忙'))
    await failing
    expect(rows.value).toEqual([{ id: 2 }])
    expect(toastMessages()).toEqual([['error', '数据库繁忙']])
    const odd = load(3)
    answers[3].resolve({ items: [] })
    await odd
    expect(rows.value).toEqual([])
  })
})
