import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Disposals from './Disposals.vue'
import { appState } from '../state.js'
import { button, cancelledError, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'
import { printSlips } from '../print/slipPrinting.js'
import { disposalSlip } from '../print/slips.js'

vi.mock('../print/slipPrinting.js', () => ({ printSlips: vi.fn(async () => {}) }))

const EMPTY = { keyword: '', type: '', dateFrom: '', dateTo: '' }

const scrap = {
  id: 2,
  disposalNo: 'CZ-2026-0002',
  assetNo: 'ZC-2026-0004',
  assetName: '旧打印机',
  type: '报废',
  fromDept: '行政部',
  toDept: '',
  fromOwner: '王五',
  toOwner: '',
  fromLocation: 'A101',
  toLocation: '',
  reason: '',
  approver: '',
  disposalDate: '2026-03-09',
  status: '已执行',
  createdAt: '2026-03-09 10:00:00',
}
const transfer = {
  ...scrap,
  id: 1,
  disposalNo: 'CZ-2026-0001',
  assetNo: 'ZC-2026-0001',
  assetName: '联想笔记本',
  type: '调拨',
  toDept: '财务部',
  toOwner: '赵六',
  toLocation: 'B202',
  reason: '岗位调整',
  approver: '陈总',
  disposalDate: '2026-03-02',
}

function backEnd(overrides = {}) {
  return installApp({
    ListDisposals: vi.fn(async () => [scrap, transfer]),
    ListAssets: vi.fn(async () => ({ items: [], total: 0, sum: 0 })),
    CreateDisposal: vi.fn(async () => null),
    ExportDisposals: vi.fn(async () => '/home/u/资产处置记录_20260310_101500.xlsx'),
    ...overrides,
  })
}

async function mountDisposals() {
  const w = mount(Disposals)
  await flushPromises()
  return w
}

beforeEach(() => {
  resetAppState()
  appState.departments = [{ id: 1, name: '财务部', sort: 1, enabled: true }]
})
afterEach(removeApp)

describe('Disposals list', () => {
  it('loads every disposal and draws the table', async () => {
    const ops = backEnd()
    const w = await mountDisposals()
    expect(ops.ListDisposals).toHaveBeenCalledWith(EMPTY)
    expect(w.find('.page-title').text()).toBe('资产处置')
    expect(w.find('.page-desc').text()).toBe('报废登记与部门调拨，所有处置记录留档可查、可导出')
    expect(w.findAll('.page-actions button').map((b) => b.text())).toEqual(['导出 Excel', '批量打印', '部门调拨', '+ 报废登记'])
    expect(w.findAll('.disposal-table th:not(.tick-col)').map((t) => t.text())).toEqual([
      '处置单号', '类型', '资产编号', '资产名称', '原部门', '目标部门', '原 / 新责任人', '处置日期', '审批人', '处置原因', '状态', '操作',
    ])
    expect(w.findAll('.disposal-table tbody tr').map((tr) => tr.findAll('td:not(.tick-col)').map((td) => td.text()))).toEqual([
      ['CZ-2026-0002', '报废', 'ZC-2026-0004', '旧打印机', '行政部', '-', '王五', '2026-03-09', '-', '-', '已执行', '打印单据'],
      ['CZ-2026-0001', '调拨', 'ZC-2026-0001', '联想笔记本', '行政部', '财务部', '王五 / 赵六', '2026-03-02', '陈总', '岗位调整', '已执行', '打印单据'],
    ])
    const typeTags = w.findAll('.disposal-table tbody tr').map((tr) => tr.findAll('td:not(.tick-col)')[1].find('.tag').classes())
    expect(typeTags).toEqual([
      ['tag', 'tag-red'],
      ['tag', 'tag-blue'],
    ])
    expect(w.findAll('select[name=type] option').map((o) => o.text())).toEqual(['全部类型', '报废', '调拨'])
    expect(w.find('.pager').exists()).toBe(false)
  })

  it('any type but 报废 is drawn blue', async () => {
    backEnd({ ListDisposals: vi.fn(async () => [{ ...transfer, type: '其他' }]) })
    const w = await mountDisposals()
    expect(w.find('.disposal-table tbody .tag').classes()).toEqual(['tag', 'tag-blue'])
  })

  it('queries with the filter, resets it, and shows the empty text', async () => {
    const ops = backEnd()
    const w = await mountDisposals()
    await w.find('input[name=keyword]').setValue('打印机')
    await w.find('select[name=type]').setValue('报废')
    await w.find('input[name=dateFrom]').setValue('2026-03-01')
    await w.find('input[name=dateTo]').setValue('2026-03-09')
    const filter = { keyword: '打印机', type: '报废', dateFrom: '2026-03-01', dateTo: '2026-03-09' }
    await button(w, '查询').trigger('click')
    await flushPromises()
    expect(ops.ListDisposals).toHaveBeenLastCalledWith(filter)
    await w.find('input[name=keyword]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(ops.ListDisposals).toHaveBeenCalledTimes(3)

    await button(w, '导出 Excel').trigger('click')
    await flushPromises()
    expect(ops.ExportDisposals).toHaveBeenCalledWith(filter)
    expect(toastMessages()).toEqual([['success', '导出成功：/home/u/资产处置记录_20260310_101500.xlsx']])

    ops.ListDisposals.mockResolvedValueOnce([])
    await button(w, '重置').trigger('click')
    await flushPromises()
    expect(ops.ListDisposals).toHaveBeenLastCalledWith(EMPTY)
    expect(w.find('select[name=type]').element.value).toBe('')
    expect(w.find('.table-state').text()).toBe('暂无处置记录')
  })

  it('keeps the rows when a load fails and says nothing on a cancelled export', async () => {
    const ops = backEnd()
    const w = await mountDisposals()
    ops.ListDisposals.mockRejectedValueOnce(new Error('数据库繁忙'))
    ops.ExportDisposals.mockRejectedValueOnce(cancelledError())
    await button(w, '查询').trigger('click')
    await button(w, '导出 Excel').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '数据库繁忙']])
    expect(w.findAll('.disposal-table tbody tr')).toHaveLength(2)
  })

  it('the two entry buttons open the dialog on their type, and a save reloads the list', async () => {
    const ops = backEnd({
      ListAssets: vi.fn(async () => ({ items: [{ assetNo: 'ZC-2026-0009', name: '显示器', dept: '财务部', owner: '赵六', location: '', status: '在用' }] })),
    })
    const w = await mountDisposals()
    await button(w, '部门调拨').trigger('click')
    await flushPromises()
    expect(w.find('.modal-title').text()).toBe('部门调拨登记')
    await w.find('.modal [data-act=cancel]').trigger('click')
    expect(w.find('.modal').exists()).toBe(false)

    await button(w, '+ 报废登记').trigger('click')
    await flushPromises()
    expect(w.find('.modal-title').text()).toBe('报废登记')
    await w.find('select[name=assetNo]').setValue('ZC-2026-0009')
    await w.find('[name=approver]').setValue('陈总')
    await w.find('[name=reason]').setValue('屏幕损坏')
    await w.find('.modal [data-act=submit]').trigger('click')
    await flushPromises()
    expect(ops.CreateDisposal).toHaveBeenCalledTimes(1)
    expect(toastMessages()).toEqual([['success', '报废登记成功']])
    expect(w.find('.modal').exists()).toBe(false)
    expect(ops.ListDisposals).toHaveBeenCalledTimes(2)
  })

  it('a row\'s 打印单据 prints its 报废单 or 调拨单; 批量打印 prints the ticked rows in the order ticked', async () => {
    printSlips.mockClear()
    backEnd()
    const w = await mountDisposals()
    const rows = w.findAll('.disposal-table tbody tr')
    await rows[1].find('[data-act=print]').trigger('click')
    expect(printSlips).toHaveBeenLastCalledWith([disposalSlip(transfer)])
    await button(w, '批量打印').trigger('click')
    expect(toastMessages()).toEqual([['warn', '请先选择需要打印单据的记录']])
    await rows[1].find('input.tick').setValue(true)
    await rows[0].find('input.tick').setValue(true)
    expect(rows.map((r) => r.classes().includes('selected'))).toEqual([true, true])
    await button(w, '批量打印').trigger('click')
    expect(printSlips).toHaveBeenLastCalledWith([disposalSlip(transfer), disposalSlip(scrap)])
    expect(printSlips.mock.calls.at(-1)[0].map((x) => x.name)).toEqual(['资产调拨单', '资产报废单'])
  })
})
