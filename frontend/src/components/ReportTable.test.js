import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import ReportTable from './ReportTable.vue'

const COLUMNS = [{ label: '资产分类' }, { label: '资产数量', class: 'center' }]

function mountReport(props, table = '') {
  return mount({
    components: { ReportTable },
    template: `
      <ReportTable report="summary" title="资产汇总统计表" :sums="['count']" v-bind="p" @reset="resets++">
        <template #note="{ rows }">共 {{ rows.length }} 个分类</template>
        <template #cells="{ row }"><td>{{ row.category }}</td><td class="center">{{ row.count }}</td></template>
        <template #summary="{ totals }"><tr class="report-total"><td>合计</td><td class="center">{{ totals.count }}</td></tr></template>
        ${table}
      </ReportTable>`,
    data: () => ({ p: props, resets: 0 }),
  })
}

describe('ReportTable', () => {
  it('gives the card its report, title and note, the head from the columns, a row a row and the summed totals', () => {
    const w = mountReport({ columns: COLUMNS, rows: [{ category: '电脑', count: 2 }, { category: '家具', count: 1 }] })
    expect(w.find('section.report-card').attributes('data-report')).toBe('summary')
    expect(w.find('.card-title').text()).toBe('资产汇总统计表')
    expect(w.find('.card-note').text()).toBe('共 2 个分类')
    expect(w.findAll('table.report-table thead th').map((t) => [t.text(), t.classes()])).toEqual([['资产分类', []], ['资产数量', ['center']]])
    expect(w.findAll('tbody tr').map((r) => r.text())).toEqual(['电脑2', '家具1'])
    expect(w.find('tfoot .report-total').text()).toBe('合计3')
  })

  it.each([
    ['loading', { loading: true, rows: [{ category: '电脑', count: 2 }] }, '正在统计…'],
    ['empty', { rows: [] }, '暂无统计数据'],
    ['empty by the filter', { rows: [], filtered: true }, '没有符合筛选条件的记录重置筛选'],
  ])('%s: the report’s own state row over every column, no totals', (_, props, text) => {
    const w = mountReport({ columns: COLUMNS, ...props })
    expect(w.findAll('tbody tr')).toHaveLength(1)
    expect(w.find('.table-state').text()).toBe(text)
    expect(w.find('.table-state td').attributes('colspan')).toBe('2')
    expect(w.find('tfoot').exists()).toBe(false)
  })

  it('passes reset on from the filtered empty row', async () => {
    const w = mountReport({ columns: COLUMNS, rows: [], filtered: true })
    await w.find('[data-act=reset-filter]').trigger('click')
    expect(w.vm.resets).toBe(1)
  })

  it('shows a table of the report’s own in place of its columns', () => {
    const w = mountReport({ columns: COLUMNS, rows: [] }, '<table class="own"><tbody><tr><td>自有</td></tr></tbody></table>')
    expect(w.find('.report-card table.own').text()).toBe('自有')
    expect(w.find('.report-table').exists()).toBe(false)
  })
})
