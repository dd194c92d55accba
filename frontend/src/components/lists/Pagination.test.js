import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import Pagination from './Pagination.vue'

function numbers(w) {
  return w.findAll('.pager-num').map((b) => Number(b.text()))
}

function button(w, text) {
  return w.findAll('button').find((b) => b.text() === text)
}

describe('Pagination', () => {
  it.each([
    [95, 1, 20, '共 95 条记录，第 1 / 5 页', [1, 2, 3, 4, 5]],
    [300, 10, 20, '共 300 条记录，第 10 / 15 页', [8, 9, 10, 11, 12]],
    [300, 15, 20, '共 300 条记录，第 15 / 15 页', [11, 12, 13, 14, 15]],
    [300, 1, 20, '共 300 条记录，第 1 / 15 页', [1, 2, 3, 4, 5]],
    [300, 2, 20, '共 300 条记录，第 2 / 15 页', [1, 2, 3, 4, 5]],
    [300, 14, 20, '共 300 条记录，第 14 / 15 页', [11, 12, 13, 14, 15]],
    [0, 1, 20, '共 0 条记录，第 1 / 1 页', [1]],
    [40, 2, 20, '共 40 条记录，第 2 / 2 页', [1, 2]],
    [41, 1, 20, '共 41 条记录，第 1 / 3 页', [1, 2, 3]],
    [100, 4, 20, '共 100 条记录，第 4 / 5 页', [1, 2, 3, 4, 5]],
    [25, 1, 10, '共 25 条记录，第 1 / 3 页', [1, 2, 3]],
  ])('total %i, page %i, size %i: "%s" with buttons %j', (total, page, pageSize, text, shown) => {
    const w = mount(Pagination, { props: { total, page, pageSize } })
    expect(w.find('.pager-info').text()).toBe(text)
    expect(numbers(w)).toEqual(shown)
    expect(w.find('.pager-num.active').text()).toBe(String(page))
  })

  it('defaults to no records on page 1 of 20 per page', () => {
    const w = mount(Pagination)
    expect(w.find('.pager-info').text()).toBe('共 0 条记录，第 1 / 1 页')
  })

  it('disables 上一页 on the first page and 下一页 on the last', () => {
    const first = mount(Pagination, { props: { total: 95, page: 1 } })
    expect(button(first, '上一页').attributes('disabled')).toBeDefined()
    expect(button(first, '下一页').attributes('disabled')).toBeUndefined()
    const last = mount(Pagination, { props: { total: 95, page: 5 } })
    expect(button(last, '上一页').attributes('disabled')).toBeUndefined()
    expect(button(last, '下一页').attributes('disabled')).toBeDefined()
    const only = mount(Pagination, { props: { total: 3, page: 1 } })
    expect(button(only, '上一页').attributes('disabled')).toBeDefined()
    expect(button(only, '下一页').attributes('disabled')).toBeDefined()
  })

  it('emits the new page and nothing for the current page', async () => {
    const w = mount(Pagination, { props: { total: 300, page: 10 } })
    await button(w, '上一页').trigger('click')
    await button(w, '下一页').trigger('click')
    await button(w, '12').trigger('click')
    await button(w, '10').trigger('click')
    expect(w.emitted('change')).toEqual([[9], [11], [12]])
  })

  it('never emits a page outside the range', async () => {
    const first = mount(Pagination, { props: { total: 95, page: 1 } })
    button(first, '上一页').element.click()
    const last = mount(Pagination, { props: { total: 95, page: 5 } })
    button(last, '下一页').element.click()
    await first.vm.$nextTick()
    expect(first.emitted('change')).toBeUndefined()
    expect(last.emitted('change')).toBeUndefined()
    // A page beyond the end (rows deleted meanwhile): only pages that exist are requested.
    const beyond = mount(Pagination, { props: { total: 95, page: 7 } })
    await button(beyond, '上一页').trigger('click')
    expect(beyond.emitted('change')).toBeUndefined()
    await button(beyond, '5').trigger('click')
    expect(beyond.emitted('change')).toEqual([[5]])
  })
})
