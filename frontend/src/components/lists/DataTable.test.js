import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { ref } from 'vue'
import DataTable, { headings } from './DataTable.vue'
import { useSelection } from '../../selection.js'

const COLUMNS = [{ label: '资产编号' }, { label: '资产名称' }, { label: '采购金额', class: 'num', style: 'width: 90px' }]
const ROWS = [
  { id: 1, assetNo: 'ZC-1', name: '电脑', price: '100.00' },
  { id: 2, assetNo: 'ZC-2', name: '打印机', price: '20.00' },
]

function mountTable(props, { summary = true, ticks = false } = {}) {
  return mount({
    components: { DataTable },
    template: `
      <DataTable v-bind="p" :ticks="ticks" @reset="resets++">
        <template #cells="{ row, index }">
          <td class="nowrap">{{ row.assetNo }}</td><td>{{ index }}:{{ row.name }}</td><td class="num">{{ row.price }}</td>
        </template>
        <template v-if="summary" #summary>
          <tr class="total"><td colspan="2">合计</td><td class="num">120.00</td></tr>
        </template>
      </DataTable>`,
    setup() {
      const rows = ref(props.rows ?? [])
      return { p: props, summary, ticks: ticks ? useSelection(rows, (r) => r.assetNo) : null, resets: ref(0) }
    },
  })
}

const texts = (w, sel) => w.findAll(sel).map((x) => x.text())

describe('headings', () => {
  it('gives the columns in order, a class only where one is named', () => {
    expect(headings(['资产编号', '采购金额', '操作'], { 采购金额: 'num', 操作: 'col-op' })).toEqual([
      { label: '资产编号' },
      { label: '采购金额', class: 'num' },
      { label: '操作', class: 'col-op' },
    ])
    expect(headings(['期间'])).toEqual([{ label: '期间' }])
  })
})

describe('DataTable', () => {
  it('gives the head from the columns, with their classes and styles, and a row of cells a row', () => {
    const w = mountTable({ columns: COLUMNS, rows: ROWS, tableClass: 'asset-table', rowAttrs: (r) => ({ class: 'asset-row', 'data-asset-no': r.assetNo }) })
    expect(w.find('.table-wrap > table.data-table.asset-table').exists()).toBe(true)
    expect(texts(w, 'thead th')).toEqual(['资产编号', '资产名称', '采购金额'])
    expect(w.findAll('thead th')[2].classes()).toEqual(['num'])
    expect(w.findAll('thead th')[2].attributes('style')).toBe('width: 90px;')
    expect(w.findAll('tbody tr').map((r) => [r.attributes('data-asset-no'), r.classes(), r.findAll('td').map((d) => d.text())])).toEqual([
      ['ZC-1', ['asset-row'], ['ZC-1', '0:电脑', '100.00']],
      ['ZC-2', ['asset-row'], ['ZC-2', '1:打印机', '20.00']],
    ])
    expect(w.find('.table-state').exists()).toBe(false)
  })

  it.each([
    ['loading', { loading: true, rows: ROWS, loadingText: '正在统计…' }, '正在统计…', 0],
    ['empty', { rows: [], emptyText: '暂无资产数据' }, '暂无资产数据', 0],
    ['empty by the filter', { rows: [], filtered: true }, '没有符合筛选条件的记录重置筛选', 0],
    ['empty, no text given', { rows: [] }, '暂无数据', 0],
  ])('%s: one state row over every column, no rows and no summary', (_, props, text) => {
    const w = mountTable({ columns: COLUMNS, ...props })
    expect(w.findAll('tbody tr')).toHaveLength(1)
    expect(w.find('.table-state').text()).toBe(text)
    expect(w.find('.table-state td').attributes('colspan')).toBe('3')
    expect(w.find('tfoot').exists()).toBe(false)
  })

  it('passes the filtered empty row’s reset on', async () => {
    const w = mountTable({ columns: COLUMNS, rows: [], filtered: true })
    await w.find('[data-act=reset-filter]').trigger('click')
    expect(w.vm.resets).toBe(1)
  })

  it('shows the summary under a loaded list, and no foot without the slot', () => {
    const w = mountTable({ columns: COLUMNS, rows: ROWS })
    expect(w.findAll('tfoot tr.total td').map((d) => d.text())).toEqual(['合计', '120.00'])
    expect(mountTable({ columns: COLUMNS, rows: ROWS }, { summary: false }).find('tfoot').exists()).toBe(false)
  })

  it('with ticks: a tick column counted in the span, ticked rows marked selected', async () => {
    const empty = mountTable({ columns: COLUMNS, rows: [] }, { ticks: true })
    expect(empty.find('.table-state td').attributes('colspan')).toBe('4')
    expect(empty.find('.tick-all').element.disabled).toBe(true)

    const w = mountTable({ columns: COLUMNS, rows: ROWS }, { ticks: true })
    expect(w.findAll('thead th')[0].classes()).toEqual(['tick-col'])
    await w.findAll('.tick')[1].setValue(true)
    expect(w.findAll('tbody tr').map((r) => r.classes('selected'))).toEqual([false, true])
    expect(w.find('.tick-all').element.checked).toBe(false)
    await w.find('.tick-all').setValue(true)
    expect(w.findAll('tbody tr.selected')).toHaveLength(2)
    expect(w.find('.tick-all').element.checked).toBe(true)
  })
})
