import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Issues from './Issues.vue'
import IssueCreateDialog from '../movements/IssueCreateDialog.vue'
import IssueReturnDialog from '../movements/IssueReturnDialog.vue'
import { appState } from '../state.js'
import { closeDialog } from '../feedback.js'
import { printSlips } from '../print/slipPrinting.js'
import { issueRowSlip, issueSlip, returnsSlip } from '../print/slips.js'
import { button, cancelledError, deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

vi.mock('../print/slipPrinting.js', () => ({ printSlips: vi.fn(async () => {}) }))

const EMPTY = { keyword: '', userName: '', dept: '', status: '', dateFrom: '', dateTo: '' }

function record(extra = {}) {
  return {
    id: 1,
    issueNo: 'LY-2026-0001',
    assetNo: 'ZC-2026-0001',
    assetName: '联想笔记本',
    userName: '张三',
    dept: '信息中心',
    issueDate: '2026-03-02',
    returnDate: '',
    condition: '',
    status: '领用中',
    remark: '',
    createdAt: '2026-03-02 09:00:00',
    ...extra,
  }
}

const open = record()
const closed = record({
  id: 2,
  issueNo: 'LY-2026-0002',
  assetNo: 'ZC-2026-0002',
  assetName: '投影仪',
  userName: '李四',
  dept: '行政部',
  issueDate: '2026-02-20',
  returnDate: '2026-02-28',
  condition: '外观完好',
  status: '已归还',
})

function backEnd(overrides = {}) {
  return installApp({
    ListIssues: vi.fn(async () => ({ items: [open, closed], total: 45 })),
    ListAvailableAssets: vi.fn(async () => []),
    ListIssuedAssets: vi.fn(async () => [open]),
    CreateIssue: vi.fn(async () => null),
    ReturnIssue: vi.fn(async () => null),
    ExportIssues: vi.fn(async () => '/home/u/领用归还流水_20260310_101500.xlsx'),
    ...overrides,
  })
}

async function mountIssues() {
  const w = mount(Issues)
  await flushPromises()
  return w
}

function cells(w) {
  return w.findAll('.issue-table tbody tr').map((tr) => tr.findAll('td:not(.tick-col)').map((td) => td.text()))
}

beforeEach(() => {
  resetAppState()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2026, 2, 10, 10, 15, 0))
  appState.departments = [
    { id: 1, name: '信息中心', sort: 1, enabled: true },
    { id: 2, name: '行政部', sort: 2, enabled: true },
    { id: 3, name: '旧仓库', sort: 3, enabled: false },
  ]
})
afterEach(() => {
  vi.useRealTimers()
  removeApp()
})

describe('Issues journal', () => {
  it('loads the first page on entry and draws the journal', async () => {
    const ops = backEnd()
    const w = await mountIssues()
    expect(ops.ListIssues).toHaveBeenCalledTimes(1)
    expect(ops.ListIssues).toHaveBeenCalledWith({ ...EMPTY, page: 1, pageSize: 20 })
    expect(w.find('.page-title').text()).toBe('领用归还')
    expect(w.find('.page-desc').text()).toBe('办理资产领用、归还登记，自动生成领用归还流水')
    expect(w.findAll('.page-actions button').map((b) => b.text())).toEqual(['导出 Excel', '批量打印', '归还登记', '+ 领用登记'])
    expect(w.findAll('.issue-table th:not(.tick-col)').map((t) => t.text())).toEqual([
      '流水号', '资产编号', '资产名称', '领用人', '领用部门', '领用时间', '归还时间', '状态', '资产现状', '操作',
    ])
    expect(cells(w)).toEqual([
      ['LY-2026-0001', 'ZC-2026-0001', '联想笔记本', '张三', '信息中心', '2026-03-02', '-', '领用中', '-', '归还打印单据'],
      ['LY-2026-0002', 'ZC-2026-0002', '投影仪', '李四', '行政部', '2026-02-20', '2026-02-28', '已归还', '外观完好', '-打印单据'],
    ])
    const tags = w.findAll('.issue-table .tag')
    expect(tags.map((t) => t.classes())).toEqual([
      ['tag', 'tag-blue'],
      ['tag', 'tag-green'],
    ])
    expect(w.findAll('.issue-table .link').map((l) => l.text())).toEqual(['归还', '打印单据', '打印单据'])
    expect(w.find('.pager-info').text()).toBe('共 45 条记录，第 1 / 3 页')
    // Only enabled departments are offered.
    expect(w.findAll('select[name=dept] option').map((o) => o.text())).toEqual(['全部部门', '信息中心', '行政部'])
    expect(w.findAll('select[name=status] option').map((o) => o.text())).toEqual(['全部状态', '领用中', '已归还'])
  })

  it('shows the spinner while loading and the empty text without rows', async () => {
    const d = deferred()
    backEnd({ ListIssues: vi.fn(() => d.promise) })
    const w = mount(Issues)
    await flushPromises()
    expect(w.find('.table-state').text()).toBe('正在加载…')
    expect(w.find('.table-state .spinner').exists()).toBe(true)
    d.resolve({})
    await flushPromises()
    expect(w.find('.table-state').text()).toBe('暂无领用归还记录')
    expect(w.find('.pager-info').text()).toBe('共 0 条记录，第 1 / 1 页')
  })

  it('sends the filter as typed, queries on Enter and on 查询, and pages with it', async () => {
    const ops = backEnd()
    const w = await mountIssues()
    await w.find('input[name=keyword]').setValue('笔记本')
    await w.find('input[name=userName]').setValue('张')
    await w.find('select[name=dept]').setValue('行政部')
    await w.find('select[name=status]').setValue('领用中')
    await w.find('input[name=dateFrom]').setValue('2026-03-01')
    await w.find('input[name=dateTo]').setValue('2026-03-31')
    const filter = {
      keyword: '笔记本', userName: '张', dept: '行政部', status: '领用中', dateFrom: '2026-03-01', dateTo: '2026-03-31',
    }
    await button(w, '查询').trigger('click')
    await flushPromises()
    expect(ops.ListIssues).toHaveBeenLastCalledWith({ ...filter, page: 1, pageSize: 20 })

    await w.findAll('.pager-num')[2].trigger('click')
    await flushPromises()
    expect(ops.ListIssues).toHaveBeenLastCalledWith({ ...filter, page: 3, pageSize: 20 })
    expect(w.find('.pager-info').text()).toBe('共 45 条记录，第 3 / 3 页')

    // Enter in either text field queries from page 1 again.
    await w.find('input[name=userName]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(ops.ListIssues).toHaveBeenLastCalledWith({ ...filter, page: 1, pageSize: 20 })
    await w.find('input[name=keyword]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(ops.ListIssues).toHaveBeenCalledTimes(5)

    await button(w, '重置').trigger('click')
    await flushPromises()
    expect(ops.ListIssues).toHaveBeenLastCalledWith({ ...EMPTY, page: 1, pageSize: 20 })
    expect(w.find('input[name=keyword]').element.value).toBe('')
    expect(w.find('select[name=dept]').element.value).toBe('')
  })

  it('keeps the rows on screen when a load fails', async () => {
    const ops = backEnd()
    const w = await mountIssues()
    ops.ListIssues.mockRejectedValueOnce(new Error('登录状态已失效，请重新登录'))
    await w.findAll('.pager-num')[1].trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '登录状态已失效，请重新登录']])
    expect(cells(w).map((r) => r[0])).toEqual(['LY-2026-0001', 'LY-2026-0002'])
    expect(w.find('.pager-info').text()).toBe('共 45 条记录，第 1 / 3 页')
  })

  it('exports the filter without paging and reports the path', async () => {
    const ops = backEnd()
    const w = await mountIssues()
    await w.find('select[name=status]').setValue('已归还')
    await button(w, '导出 Excel').trigger('click')
    await flushPromises()
    expect(ops.ExportIssues).toHaveBeenCalledWith({ ...EMPTY, status: '已归还', page: 1, pageSize: 1000000 })
    expect(toastMessages()).toEqual([['success', '导出成功：/home/u/领用归还流水_20260310_101500.xlsx']])
  })

  it.each([
    [cancelledError(), []],
    [new Error('导出失败：磁盘已满'), [['error', '导出失败：磁盘已满']]],
  ])('an export answered %s shows %j', async (failure, toasts) => {
    backEnd({ ExportIssues: vi.fn(async () => Promise.reject(failure)) })
    const w = await mountIssues()
    await button(w, '导出 Excel').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual(toasts)
  })

  it('records an issue and reloads the first page', async () => {
    const ops = backEnd({
      ListAvailableAssets: vi.fn(async () => [{ assetNo: 'ZC-2026-0009', name: '显示器', dept: '行政部', status: '在用' }]),
    })
    const w = await mountIssues()
    await w.findAll('.pager-num')[1].trigger('click')
    await flushPromises()
    await button(w, '+ 领用登记').trigger('click')
    await flushPromises()
    expect(w.find('.modal-title').text()).toBe('领用登记')
    expect(ops.ListAvailableAssets).toHaveBeenCalledWith('')
    await w.find('select[name=assetNo]').setValue('ZC-2026-0009')
    await w.find('.modal input[name=userName]').setValue('王五')
    await button(w, '确认领用').trigger('click')
    await flushPromises()
    expect(ops.CreateIssue).toHaveBeenCalledWith({
      assetNo: 'ZC-2026-0009', userName: '王五', dept: '行政部', issueDate: '2026-03-10', remark: '',
    })
    expect(toastMessages()).toEqual([['success', '领用登记成功']])
    expect(w.find('.modal').exists()).toBe(false)
    expect(ops.ListIssues).toHaveBeenLastCalledWith({ ...EMPTY, page: 1, pageSize: 20 })
  })

  it('a row\'s 归还 opens the return dialog on that record; 归还登记 opens it with nothing chosen', async () => {
    const later = record({ id: 7, issueNo: 'LY-2026-0007', issueDate: '2026-03-15' })
    const ops = backEnd({
      ListIssues: vi.fn(async () => ({ items: [later, closed], total: 2 })),
      ListIssuedAssets: vi.fn(async () => [open, later]),
    })
    const w = await mountIssues()
    await w.find('.issue-table .link').trigger('click')
    await flushPromises()
    expect(w.find('.modal-title').text()).toBe('归还登记')
    expect(ops.ListIssuedAssets).toHaveBeenCalledWith()
    expect(w.find('select[name=recordId]').element.selectedIndex).toBe(2)
    // Issued after today: the return date moves to the issue date.
    expect(w.find('input[name=returnDate]').element.value).toBe('2026-03-15')
    await button(w, '取消').trigger('click')
    expect(w.find('.modal').exists()).toBe(false)

    await button(w, '归还登记').trigger('click')
    await flushPromises()
    expect(w.find('select[name=recordId]').element.selectedIndex).toBe(0)
    expect(w.find('input[name=returnDate]').element.value).toBe('2026-03-10')
    expect(w.find('input[name=issueDate]').element.value).toBe('')
  })

  it('a return reloads the page it was on', async () => {
    const ops = backEnd()
    const w = await mountIssues()
    await w.findAll('.pager-num')[1].trigger('click')
    await flushPromises()
    await button(w, '归还登记').trigger('click')
    await flushPromises()
    await w.find('select[name=recordId]').setValue('1')
    await w.find('textarea[name=condition]').setValue('外观完好、运行正常')
    await button(w, '确认归还').trigger('click')
    await flushPromises()
    expect(ops.ReturnIssue).toHaveBeenCalledWith({ recordId: 1, returnDate: '2026-03-10', condition: '外观完好、运行正常', remark: '' })
    expect(toastMessages()).toEqual([['success', '归还登记成功']])
    expect(w.find('.modal').exists()).toBe(false)
    expect(ops.ListIssues).toHaveBeenLastCalledWith({ ...EMPTY, page: 2, pageSize: 20 })
  })

  it('a row\'s 打印单据 prints its slip; 批量打印 prints the ticked rows one a page, in the order ticked', async () => {
    printSlips.mockClear()
    backEnd()
    const w = await mountIssues()
    await w.findAll('.issue-table tbody tr')[1].find('[data-act=print]').trigger('click')
    expect(printSlips).toHaveBeenLastCalledWith([issueRowSlip(closed)])
    expect(printSlips.mock.calls[0][0][0].name).toBe('资产归还单')

    await button(w, '批量打印').trigger('click')
    expect(toastMessages()).toEqual([['warn', '请先选择需要打印单据的记录']])
    expect(printSlips).toHaveBeenCalledTimes(1)
    const ticks = w.findAll('.issue-table tbody input.tick')
    await ticks[1].setValue(true)
    await ticks[0].setValue(true)
    await button(w, '批量打印').trigger('click')
    expect(printSlips).toHaveBeenLastCalledWith([issueRowSlip(closed), issueRowSlip(open)])
    // A new page drops the ticks.
    await w.findAll('.pager-num')[1].trigger('click')
    await flushPromises()
    expect(w.findAll('.issue-table tbody input.tick').some((t) => t.element.checked)).toBe(false)
  })

  it('after a batch issue the recipient\'s slip listing every asset is offered', async () => {
    printSlips.mockClear()
    backEnd()
    const w = await mountIssues()
    await button(w, '+ 领用登记').trigger('click')
    await flushPromises()
    const records = [record({ issueNo: 'LY-2026-0003' }), record({ id: 4, issueNo: 'LY-2026-0004', assetNo: 'ZC-2026-0004' })]
    w.findComponent(IssueCreateDialog).vm.$emit('saved', records)
    await flushPromises()
    expect(appState.dialog).toMatchObject({ title: '打印领用单', message: '已领用 2 项资产，是否打印资产领用单？', okText: '打印领用单', cancelText: '暂不打印' })
    closeDialog(true)
    await flushPromises()
    expect(printSlips).toHaveBeenCalledWith([issueSlip(records)])
  })

  it('after a batch return the slip listing every asset taken back is offered; a single return offers none', async () => {
    printSlips.mockClear()
    backEnd()
    const w = await mountIssues()
    await button(w, '归还登记').trigger('click')
    await flushPromises()
    w.findComponent(IssueReturnDialog).vm.$emit('saved', null)
    await flushPromises()
    expect(appState.dialog).toBeNull()

    await button(w, '归还登记').trigger('click')
    await flushPromises()
    const records = [closed, record({ id: 4, issueNo: 'LY-2026-0004', assetNo: 'ZC-2026-0004', status: '已归还', returnDate: '2026-02-28' })]
    w.findComponent(IssueReturnDialog).vm.$emit('saved', records)
    await flushPromises()
    expect(w.findComponent(IssueReturnDialog).exists()).toBe(false)
    expect(appState.dialog).toMatchObject({ title: '打印归还单', message: '已归还 2 项资产，是否打印资产归还单？', okText: '打印归还单', cancelText: '暂不打印' })
    closeDialog(true)
    await flushPromises()
    expect(printSlips).toHaveBeenCalledWith([returnsSlip(records)])
  })
})
