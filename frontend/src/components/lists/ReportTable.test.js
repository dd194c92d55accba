import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import ReportTable from './ReportTable.vue'

const GROUP = { label: '资产分类', key: 'category', none: '未分类' }
const COLUMNS = [{ label: '净值合计', class: 'num' }]
const ROWS = [
  { category: '电脑', count: 2, price: 1000, netValue: 800, percent: '80.00' },
  { category: '', count: 1, price: 250.5, netValue: 100, percent: '20.00' },
]

function mountReport(props, table = '') {
  return mount({
    components: { ReportTable },
    template: `
      <ReportTable report="summary" title="资产汇总统计表" :group="group" :columns="columns" :sums="['netValue']" v-bind="p" @reset="resets++">
        <template #note="{ rows }">共 {{ rows.length }} 个分类</template>
        <template #cells="{ row }"><td class="num">{{ row.netValue }}</td></template>
        <template #summary="{ totals }"><td class="num">{{ totals.netValue }}</td></template>
        ${table}
      </ReportTable>`,
    data: () => ({ p: props, group: GROUP, columns: COLUMNS, resets: 0 }),
  })
}

const cells = (tr) => tr.findAll('td').map((d) => d.text())

describe('ReportTable', () => {
  it('gives the card its report, title and note, and the group, count, price and share around the report’s own columns', () => {
    const w = mountReport({ rows: ROWS })
    expect(w.find('section.report-card').attributes('data-report')).toBe('summary')
    expect(w.find('.card-title').text()).toBe('资产汇总统计表')
    expect(w.find('.card-note').text()).toBe('共 2 个分类')
    expect(w.findAll('table.report-table thead th').map((t) => [t.text(), t.classes()])).toEqual([
      ['资产分类', []],
      ['资产数量', ['center']],
      ['原值合计', ['num']],
      ['净值合计', ['num']],
      ['原值占比', ['num']],
    ])
    expect(w.findAll('tbody tr').map(cells)).toEqual([
      ['电脑', '2', '¥1,000.00', '800', '80.00%'],
      ['未分类', '1', '¥250.50', '100', '20.00%'],
    ])
  })

  it('sums count, price and the `sums` columns into the totals row', () => {
    expect(cells(mountReport({ rows: ROWS }).find('tfoot tr.report-total'))).toEqual(['合计', '3', '¥1,250.50', '900', '100%'])
  })

  it.each([
    ['loading', { loading: true, rows: ROWS }, '正在统计…'],
    ['empty', { rows: [] }, '暂无统计数据'],
    ['empty by the filter', { rows: [], filtered: true }, '没有符合筛选条件的记录重置筛选'],
  ])('%s: the report’s own state row over every column, no totals', (_, props, text) => {
    const w = mountReport(props)
    expect(w.findAll('tbody tr')).toHaveLength(1)
    expect(w.find('.table-state').text()).toBe(text)
    expect(w.find('.table-state td').attributes('colspan')).toBe('5')
    expect(w.find('tfoot').exists()).toBe(false)
  })

  it('passes reset on from the filtered empty row', async () => {
    const w = mountReport({ rows: [], filtered: true })
    await w.find('[data-act=reset-filter]').trigger('click')
    expect(w.vm.resets).toBe(1)
  })

  it('shows a table of the report’s own in place of the grouped one', () => {
    const w = mountReport({ rows: [] }, '<table class="own"><tbody><tr><td>自有</td></tr></tbody></table>')
    expect(w.find('.report-card table.own').text()).toBe('自有')
    expect(w.find('.report-table').exists()).toBe(false)
  })
})
