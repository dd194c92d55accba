import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import TableStatus from './TableStatus.vue'

const mountRow = (props) => mount({ components: { TableStatus }, template: '<table><tbody><TableStatus v-bind="p" @reset="resets++" /></tbody></table>', data: () => ({ p: props, resets: 0 }) })

describe('TableStatus', () => {
  it.each([
    ['loading', { loading: true, empty: true, filtered: true }, '正在加载…', false],
    ['empty without a filter', { empty: true }, '暂无资产数据', false],
    ['empty because of the filter', { empty: true, filtered: true }, '没有符合筛选条件的记录重置筛选', true],
    ['rows under a filter', { empty: false, filtered: true }, null, false],
  ])('%s', async (_, props, text, link) => {
    const w = mountRow({ colspan: 3, emptyText: '暂无资产数据', ...props })
    expect(w.find('.table-state').exists() ? w.find('.table-state').text() : null).toBe(text)
    expect(w.find('[data-act=reset-filter]').exists()).toBe(link)
    if (link) {
      await w.find('[data-act=reset-filter]').trigger('click')
      expect(w.vm.resets).toBe(1)
    }
  })
})
