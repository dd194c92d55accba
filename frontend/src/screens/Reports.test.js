import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Reports from './Reports.vue'
import { appState } from '../state.js'
import { button, cancelledError, deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

const EMPTY = { dept: '', category: '', status: '', dateFrom: '', dateTo: '' }

const summaryRows = [
  { category: '电子设备', count: 3, price: 30000, netValue: 24500.5, percent: 33.33 },
  { category: '', count: 1, price: 10000, netValue: 9000, percent: 33.33 },
  { category: '家具', count: 2, price: 10000.25, netValue: 8000.25, percent: 33.33 },
]
const deptRows = [
  { dept: '信息中心', count: 4, price: 40000, inUse: 2, idle: 1, repair: 1, scrapped: 0, percent: 80 },
  { dept: '', count: 2, price: 10000, inUse: 1, idle: 0, repair: 0, scrapped: 1, percent: 20 },
]

function issue(id, status, extra = {}) {
  return {
    id,
    issueNo: `LY-2026-${String(id).padStart(4, '0')}`,
    assetNo: `ZC-2026-${String(id).padStart(4, '0')}`,
    assetName: '笔记本',
    userName: '张三',
    dept: '信息中心',
    issueDate: '2026-03-01',
    returnDate: status === '已归还' ? '2026-03-05' : '',
    condition: status === '已归还' ? '完好' : '',
    status,
    remark: '',
    createdAt: '2026-03-01 09:00:00',
    ...extra,
  }
}
// Twelve entries, five of them still out.
const issueRows = Array.from({ length: 12 }, (_, i) => issue(i + 1, i < 5 ? '领用中' : '已归还'))

function backEnd(overrides = {}) {
  return installApp({
    SummaryReport: vi.fn(async () => summaryRows),
    DeptReport: vi.fn(async () => deptRows),
    IssueFlowReport: vi.fn(async () => issueRows),
    ExportReport: vi.fn(async () => '/home/u/资产汇总统计表_20260310.xlsx'),
    ...overrides,
  })
}

async function mountScreen() {
  const w = mount(Reports)
  await flushPromises()
  return w
}

function kindCard(w, kind) {
  return w.find(`.report-kind[data-kind=${kind}]`)
}

function cells(w, part = 'tbody') {
  return w.findAll(`.report-table ${part} tr`).map((tr) => tr.findAll('td').map((td) => td.text()))
}

function statusChoices(w) {
  return w.findAll('select[name=status] option').map((o) => o.text())
}

beforeEach(() => {
  resetAppState()
  appState.departments = [
    { id: 1, name: '信息中心', sort: 1, enabled: true },
    { id: 2, name: '旧仓库', sort: 2, enabled: false },
  ]
  appState.categories = [
    { id: 1, name: '电子设备', sort: 1, enabled: true },
    { id: 2, name: '家具', sort: 2, enabled: true },
  ]
})
afterEach(() => removeApp())

describe('Report centre', () => {
  it('opens on the summary: cards, filter, rows with 未分类 and the 100% footer', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    expect(ops.SummaryReport).toHaveBeenCalledTimes(1)
    expect(ops.SummaryReport).toHaveBeenCalledWith(EMPTY)
    expect(ops.DeptReport).not.toHaveBeenCalled()
    expect(w.find('.page-title').text()).toBe('报表中心')
    expect(w.find('.page-desc').text()).toBe('资产汇总、部门分布与领用归还流水报表，支持筛选与 Excel 导出')
    expect(w.findAll('.page-actions button').map((b) => b.text())).toEqual(['导出当前报表'])
    expect(w.findAll('.report-kind').map((c) => [c.find('.report-kind-title').text(), c.find('.report-kind-desc').text()])).toEqual([
      ['资产汇总统计表', '按资产分类统计数量、原值、净值与占比'],
      ['部门资产分布统计表', '按使用部门统计资产数量与各状态分布'],
      ['领用归还流水报表', '按条件查询领用归还明细流水'],
    ])
    expect(w.findAll('.report-kind.active').map((c) => c.attributes('data-kind'))).toEqual(['summary'])
    expect(w.findAll('select[name=dept] option').map((o) => o.text())).toEqual(['全部部门', '信息中心'])
    expect(w.findAll('select[name=category] option').map((o) => o.text())).toEqual(['全部分类', '电子设备', '家具'])
    expect(statusChoices(w)).toEqual(['全部状态', '在用', '闲置', '维修', '报废'])
    expect(w.find('[data-label=dateFrom]').text()).toBe('采购开始日期')
    expect(w.find('[data-label=dateTo]').text()).toBe('采购结束日期')

    expect(w.find('.card-head .card-title').text()).toBe('资产汇总统计表')
    expect(w.find('.card-head .card-note').text()).toBe('共 3 个分类')
    expect(w.findAll('.report-table th').map((t) => t.text())).toEqual(['资产分类', '资产数量', '原值合计', '净值合计', '原值占比'])
    expect(cells(w)).toEqual([
      ['电子设备', '3', '¥30,000.00', '¥24,500.50', '33.33%'],
      ['未分类', '1', '¥10,000.00', '¥9,000.00', '33.33%'],
      ['家具', '2', '¥10,000.25', '¥8,000.25', '33.33%'],
    ])
    // The shares add up to 99.99, the footer still reads 100%.
    expect(cells(w, 'tfoot')).toEqual([['合计', '6', '¥50,000.25', '¥41,500.75', '100%']])
  })

  it('switching kinds loads that report, relabels the dates and offers its own statuses', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await w.find('select[name=dept]').setValue('信息中心')
    await w.find('input[name=dateFrom]').setValue('2026-01-01')

    await kindCard(w, 'dept').trigger('click')
    await flushPromises()
    expect(ops.DeptReport).toHaveBeenCalledWith({ ...EMPTY, dept: '信息中心', dateFrom: '2026-01-01' })
    expect(w.findAll('.report-kind.active').map((c) => c.attributes('data-kind'))).toEqual(['dept'])
    expect(w.find('.card-title').text()).toBe('部门资产分布统计表')
    expect(w.find('.card-note').text()).toBe('共 2 个部门')
    expect(w.findAll('.report-table th').map((t) => t.text())).toEqual([
      '使用部门', '资产数量', '原值合计', '在用', '闲置', '维修', '报废', '原值占比',
    ])
    expect(cells(w)).toEqual([
      ['信息中心', '4', '¥40,000.00', '2', '1', '1', '0', '80%'],
      ['未分配', '2', '¥10,000.00', '1', '0', '0', '1', '20%'],
    ])
    expect(cells(w, 'tfoot')).toEqual([['合计', '6', '¥50,000.00', '3', '', '100%']])
    expect(w.findAll('.report-table tfoot td')[4].attributes('colspan')).toBe('3')
    expect(statusChoices(w)).toEqual(['全部状态', '在用', '闲置', '维修', '报废'])

    await w.find('select[name=status]').setValue('维修')
    await kindCard(w, 'issue').trigger('click')
    await flushPromises()
    // An asset status means nothing to the journal, so it is dropped on the switch.
    expect(ops.IssueFlowReport).toHaveBeenCalledWith({ ...EMPTY, dept: '信息中心', dateFrom: '2026-01-01' })
    expect(statusChoices(w)).toEqual(['全部状态', '领用中', '已归还'])
    expect(w.find('[data-label=dateFrom]').text()).toBe('领用开始日期')
    expect(w.find('[data-label=dateTo]').text()).toBe('领用结束日期')

    await w.find('select[name=status]').setValue('领用中')
    await kindCard(w, 'summary').trigger('click')
    await flushPromises()
    expect(ops.SummaryReport).toHaveBeenLastCalledWith({ ...EMPTY, dept: '信息中心', dateFrom: '2026-01-01' })
    expect(w.find('select[name=status]').element.value).toBe('')
  })

  it('the journal: its head counts the open entries, the dashes and the tags', async () => {
    backEnd()
    const w = await mountScreen()
    await kindCard(w, 'issue').trigger('click')
    await flushPromises()
    expect(w.find('.card-title').text()).toBe('领用归还流水报表')
    expect(w.find('.card-note').text()).toBe('共 12 条，其中领用中 5 条')
    expect(w.find('.card-note b').text()).toBe('5')
    expect(w.findAll('.report-table th').map((t) => t.text())).toEqual([
      '流水号', '资产编号', '资产名称', '领用人', '领用部门', '领用时间', '归还时间', '状态', '资产现状',
    ])
    const all = cells(w)
    expect(all).toHaveLength(12)
    expect(all[0]).toEqual(['LY-2026-0001', 'ZC-2026-0001', '笔记本', '张三', '信息中心', '2026-03-01', '-', '领用中', '-'])
    expect(all[11]).toEqual(['LY-2026-0012', 'ZC-2026-0012', '笔记本', '张三', '信息中心', '2026-03-01', '2026-03-05', '已归还', '完好'])
    expect(w.find('.report-table tfoot').exists()).toBe(false)
  })

  it.each([
    ['summary', 'SummaryReport', '正在统计…', '暂无统计数据'],
    ['dept', 'DeptReport', '正在统计…', '暂无统计数据'],
    ['issue', 'IssueFlowReport', '正在加载…', '暂无领用归还流水'],
  ])('%s: loading and empty texts, no footer', async (kind, op, loadingText, emptyText) => {
    const d = deferred()
    backEnd({ [op]: vi.fn(() => d.promise), SummaryReport: kind === 'summary' ? vi.fn(() => d.promise) : vi.fn(async () => []) })
    const w = await mountScreen()
    if (kind !== 'summary') {
      await kindCard(w, kind).trigger('click')
      await flushPromises()
    }
    expect(w.find('.table-state').text()).toBe(loadingText)
    expect(w.find('.table-state .spinner').exists()).toBe(true)
    d.resolve([])
    await flushPromises()
    expect(w.find('.table-state').text()).toBe(emptyText)
    expect(w.find('.report-table tfoot').exists()).toBe(false)
  })

  it('reset empties the filter and reloads the current kind; query sends the filter', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await kindCard(w, 'dept').trigger('click')
    await flushPromises()
    await w.find('select[name=category]').setValue('家具')
    await w.find('select[name=status]').setValue('报废')
    await w.find('input[name=dateTo]').setValue('2026-02-28')
    await button(w, '查询').trigger('click')
    await flushPromises()
    expect(ops.DeptReport).toHaveBeenLastCalledWith({ ...EMPTY, category: '家具', status: '报废', dateTo: '2026-02-28' })
    await button(w, '重置').trigger('click')
    await flushPromises()
    expect(ops.DeptReport).toHaveBeenLastCalledWith(EMPTY)
    expect(ops.DeptReport).toHaveBeenCalledTimes(3)
    expect(ops.SummaryReport).toHaveBeenCalledTimes(1)
  })

  it('exports the current kind with the filter; a cancel shows nothing; a failure keeps the rows', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await kindCard(w, 'issue').trigger('click')
    await flushPromises()
    await w.find('select[name=status]').setValue('已归还')
    await button(w, '导出当前报表').trigger('click')
    await flushPromises()
    expect(ops.ExportReport).toHaveBeenCalledWith('issue', { ...EMPTY, status: '已归还' })
    expect(toastMessages()).toEqual([['success', '导出成功：/home/u/资产汇总统计表_20260310.xlsx']])

    ops.ExportReport.mockRejectedValueOnce(cancelledError())
    await button(w, '导出当前报表').trigger('click')
    await flushPromises()
    expect(toastMessages()).toHaveLength(1)

    ops.IssueFlowReport.mockRejectedValueOnce(new Error('no such table: issue_record'))
    await button(w, '查询').trigger('click')
    await flushPromises()
    expect(toastMessages().at(-1)).toEqual(['error', 'no such table: issue_record'])
    expect(cells(w)).toHaveLength(12)
  })
})
