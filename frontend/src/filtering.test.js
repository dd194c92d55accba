import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { useFilteredList } from './filtering.js'
import { deferred, resetAppState, toastMessages } from './test-support.js'

beforeEach(resetAppState)

function emptyFilter() {
  return { keyword: '', status: '' }
}

// A back end whose answers the test hands out by hand, in any order.
function handBackEnd() {
  const calls = []
  const fetch = vi.fn((f, p) => {
    const d = deferred()
    calls.push({ filter: { ...f }, page: p, ...d })
    return d.promise
  })
  return { calls, fetch }
}

describe('useFilteredList', () => {
  it('starts with the empty filter, nothing shown, on page 1', () => {
    const { fetch } = handBackEnd()
    const list = useFilteredList({ emptyFilter, fetch, pageSize: 20 })
    expect({ ...list.filter }).toEqual(emptyFilter())
    expect([list.rows.value, list.total.value, list.page.value, list.loading.value]).toEqual([[], 0, 1, false])
    expect(fetch).not.toHaveBeenCalled()
  })

  it.each([
    ['the older answer comes last', [1, 0]],
    ['the answers come in order', [0, 1]],
  ])('an answer to an older query never overwrites a newer one: %s', async (_, order) => {
    const { calls, fetch } = handBackEnd()
    const list = useFilteredList({ emptyFilter, fetch })
    list.filter.keyword = '旧'
    list.query()
    list.filter.keyword = '新'
    list.query()
    expect(calls.map((c) => c.filter.keyword)).toEqual(['旧', '新'])
    const answers = [['旧的行'], ['新的行']]
    for (const i of order) {
      calls[i].resolve(answers[i])
      await flushPromises()
    }
    expect(list.rows.value).toEqual(['新的行'])
    expect(list.loading.value).toBe(false)
  })

  it('while a newer query runs, the older answer changes nothing and the list still loads', async () => {
    const { calls, fetch } = handBackEnd()
    const list = useFilteredList({ emptyFilter, fetch, pageSize: 20 })
    list.query()
    list.load(3)
    calls[0].resolve({ items: ['第一页'], total: 41 })
    await flushPromises()
    expect([list.rows.value, list.total.value, list.loading.value]).toEqual([[], 0, true])
    calls[1].resolve({ items: ['第三页'], total: 45 })
    await flushPromises()
    expect([list.rows.value, list.total.value, list.page.value, list.loading.value]).toEqual([['第三页'], 45, 3, false])
  })

  it('only the latest failure is reported, and the rows shown stay', async () => {
    const { calls, fetch } = handBackEnd()
    const list = useFilteredList({ emptyFilter, fetch })
    list.load()
    calls[0].resolve(['行'])
    await flushPromises()
    list.load()
    list.load()
    calls[1].reject(new Error('旧查询失败'))
    calls[2].reject(new Error('新查询失败'))
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '新查询失败']])
    expect(list.rows.value).toEqual(['行'])
  })

  it('reset restores the empty filter and asks for page 1 with it', async () => {
    const { calls, fetch } = handBackEnd()
    const list = useFilteredList({ emptyFilter, fetch, pageSize: 20 })
    list.filter.keyword = '笔记本'
    list.filter.status = '在用'
    list.load(2)
    calls[0].resolve({ items: ['a'], total: 30 })
    await flushPromises()
    expect(list.page.value).toBe(2)
    list.reset()
    expect({ ...list.filter }).toEqual(emptyFilter())
    expect(calls.at(-1)).toMatchObject({ filter: emptyFilter(), page: 1 })
    calls.at(-1).resolve({ items: ['b'], total: 1 })
    await flushPromises()
    expect([list.rows.value, list.page.value]).toEqual([['b'], 1])
  })

  it('reset gives a fresh filter each time, never the one the screen changed', async () => {
    const { fetch } = handBackEnd()
    const made = []
    const list = useFilteredList({
      emptyFilter: () => {
        const f = emptyFilter()
        made.push(f)
        return f
      },
      fetch,
    })
    list.filter.keyword = 'x'
    list.reset()
    expect(made).toHaveLength(2)
    expect(made[1]).toEqual(emptyFilter())
    expect(list.filter.keyword).toBe('')
  })

  it.each([
    ['at once', false, [2, 2]],
    ['once the page has arrived', true, [1, 2]],
  ])('the pager moves %s', async (_, pagerWaits, [whileAsking, afterAnswer]) => {
    const { calls, fetch } = handBackEnd()
    const list = useFilteredList({ emptyFilter, fetch, pageSize: 20, pagerWaits })
    list.load(2)
    expect(calls[0].page).toBe(2)
    expect(list.page.value).toBe(whileAsking)
    calls[0].resolve({ items: [], total: 40 })
    await flushPromises()
    expect(list.page.value).toBe(afterAnswer)
  })

  it('without paging the whole answer is the list and no page is asked for', async () => {
    const { calls, fetch } = handBackEnd()
    const list = useFilteredList({ emptyFilter, fetch })
    list.query()
    expect(calls[0].page).toBe(undefined)
    calls[0].resolve([1, 2, 3])
    await flushPromises()
    expect(list.rows.value).toEqual([1, 2, 3])
  })

  it('beforeLoad runs before every load and false stops it', () => {
    const { fetch } = handBackEnd()
    let allowed = false
    const beforeLoad = vi.fn(() => allowed)
    const list = useFilteredList({ emptyFilter, fetch, beforeLoad })
    list.query()
    list.reset()
    expect(beforeLoad).toHaveBeenCalledTimes(2)
    expect(fetch).not.toHaveBeenCalled()
    allowed = true
    list.load()
    expect(fetch).toHaveBeenCalledTimes(1)
  })

  it('tickKey gives tick boxes over the rows by that key, cleared by every load, even one beforeLoad stops', async () => {
    const { calls, fetch } = handBackEnd()
    let allowed = true
    const list = useFilteredList({ emptyFilter, fetch, tickKey: (r) => r.no, beforeLoad: () => allowed })
    list.query()
    calls[0].resolve([{ no: 'A' }, { no: 'B' }])
    await flushPromises()
    list.ticks.toggleRow('B', true)
    list.ticks.toggleRow('A', true)
    expect(list.ticks.selectedRows()).toEqual([{ no: 'B' }, { no: 'A' }])
    allowed = false
    list.load()
    expect(list.ticks.selection.value).toEqual([])
    list.ticks.toggleAll(true)
    allowed = true
    list.query()
    expect(list.ticks.selection.value).toEqual([])
    expect(useFilteredList({ emptyFilter, fetch }).ticks).toBe(null)
  })

  it.each([
    ['loads page 1 once mounted', true, [1]],
    ['waits to be asked without it', false, []],
  ])('loadOnMount: %s', async (_, loadOnMount, pages) => {
    const { calls, fetch } = handBackEnd()
    const w = mount({
      template: '<p />',
      setup: () => useFilteredList({ emptyFilter, fetch, pageSize: 20, loadOnMount }),
    })
    expect(calls.map((c) => c.page)).toEqual(pages)
    w.unmount()
  })

  it('onAnswer sees only the latest answer, with its page', async () => {
    const { calls, fetch } = handBackEnd()
    const onAnswer = vi.fn()
    const list = useFilteredList({ emptyFilter, fetch, pageSize: 20, onAnswer })
    list.load(1)
    list.load(2)
    calls[1].resolve({ items: [], total: 0, sum: 5 })
    calls[0].resolve({ items: [], total: 0, sum: 9 })
    await flushPromises()
    expect(onAnswer.mock.calls).toEqual([[{ items: [], total: 0, sum: 5 }, 2]])
  })
})

describe('useFilteredList: dates and narrowing', () => {
  function datedFilter() {
    return { keyword: '', dateFrom: '', dateTo: '' }
  }

  it.each([
    ['from after to', '2026-03-02', '2026-03-01', false],
    ['the same day', '2026-03-01', '2026-03-01', true],
    ['from before to', '2026-03-01', '2026-03-02', true],
    ['only from', '2026-03-02', '', true],
    ['only to', '', '2026-03-01', true],
  ])('%s: asked %s', async (_, from, to, asked) => {
    const fetch = vi.fn(async () => [])
    const list = useFilteredList({ emptyFilter: datedFilter, fetch })
    Object.assign(list.filter, { dateFrom: from, dateTo: to })
    await list.query()
    expect(fetch).toHaveBeenCalledTimes(asked ? 1 : 0)
    expect(toastMessages()).toEqual(asked ? [] : [['warn', '开始日期不能晚于结束日期']])
  })

  it('narrowed follows the filter the shown rows answer, not the one being typed', async () => {
    const fetch = vi.fn(async () => [])
    const list = useFilteredList({ emptyFilter: datedFilter, fetch })
    await list.load()
    expect(list.narrowed.value).toBe(false)
    list.filter.keyword = '笔记本'
    expect(list.narrowed.value).toBe(false)
    await list.query()
    expect(list.narrowed.value).toBe(true)
    await list.reset()
    expect(list.narrowed.value).toBe(false)
  })

  it('narrowedBy decides which fields narrow', async () => {
    const fetch = vi.fn(async () => [])
    const list = useFilteredList({
      emptyFilter: () => ({ period: '2026-03', dept: '' }),
      fetch,
      narrowedBy: (f) => !!f.dept,
    })
    list.filter.period = '2020-01'
    await list.query()
    expect(list.narrowed.value).toBe(false)
    list.filter.dept = '行政部'
    await list.query()
    expect(list.narrowed.value).toBe(true)
  })
})
