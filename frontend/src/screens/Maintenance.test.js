import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Maintenance from './Maintenance.vue'
import { appState } from '../state.js'
import { button, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

const EMPTY = { keyword: '', status: '', dept: '', dateFrom: '', dateTo: '' }

function record(extra = {}) {
  return {
    id: 1,
    maintNo: 'WX-2026-0001',
    assetNo: 'ZC-2026-0001',
    assetName: '联想笔记本',
    dept: '信息中心',
    startDate: '2026-03-02',
    vendor: '联想服务站',
    description: '屏幕不亮',
    cost: 120,
    endDate: '',
    result: '',
    status: '维修中',
    createdAt: '2026-03-02 09:00:00',
    ...extra,
  }
}

const open = record()
const closed = record({
  id: 2, maintNo: 'WX-2026-0002', assetNo: 'ZC-2026-0002', assetName: '投影仪', dept: '行政部',
  startDate: '2026-02-20', vendor: '', endDate: '2026-02-28', result: '更换灯泡', cost: 1350.5, status: '已完成',
})

function backEnd(overrides = {}) {
  return installApp({
    ListMaintenance: vi.fn(async () => ({ items: [open, closed], total: 25, totalCost: 1470.5 })),
    ListAssets: vi.fn(async () => ({
      items: [
        { assetNo: 'ZC-2026-0009', name: '显示器', dept: '行政部', status: '在用' },
        { assetNo: 'ZC-2026-0010', name: '旧电脑', dept: '行政部', status: '报废' },
      ],
      total: 2,
    })),
    CreateMaintenance: vi.fn(async () => record({ id: 9 })),
    CompleteMaintenance: vi.fn(async () => record({ status: '已完成' })),
    ExportMaintenance: vi.fn(async () => '/home/u/资产维修记录_20260310_101500.xlsx'),
    ...overrides,
  })
}

async function mountScreen() {
  const w = mount(Maintenance)
  await flushPromises()
  return w
}

function cells(w) {
  return w.findAll('.maintenance-table tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))
}

beforeEach(() => {
  resetAppState()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2026, 2, 10, 10, 15, 0))
  appState.departments = [
    { id: 1, name: '信息中心', sort: 1, enabled: true },
    { id: 2, name: '行政部', sort: 2, enabled: true },
  ]
})
afterEach(() => {
  vi.useRealTimers()
  removeApp()
})

describe('Maintenance screen', () => {
  it('loads the first page and draws the records', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    expect(ops.ListMaintenance).toHaveBeenCalledWith({ ...EMPTY, page: 1, pageSize: 20 })
    expect(w.find('.page-title').text()).toBe('维修记录')
    expect(w.findAll('.page-actions button').map((b) => b.text())).toEqual(['导出 Excel', '+ 维修登记'])
    expect(w.findAll('.maintenance-table th').map((t) => t.text())).toEqual([
      '维修单号', '资产编号', '资产名称', '使用部门', '送修日期', '维修单位', '故障描述', '维修费用', '完成日期', '维修结果', '状态', '操作',
    ])
    expect(cells(w)).toEqual([
      ['WX-2026-0001', 'ZC-2026-0001', '联想笔记本', '信息中心', '2026-03-02', '联想服务站', '屏幕不亮', '¥120.00', '-', '-', '维修中', '完成'],
      ['WX-2026-0002', 'ZC-2026-0002', '投影仪', '行政部', '2026-02-20', '-', '屏幕不亮', '¥1,350.50', '2026-02-28', '更换灯泡', '已完成', '-'],
    ])
    expect(w.findAll('.maintenance-table .tag').map((t) => t.classes())).toEqual([
      ['tag', 'tag-orange'],
      ['tag', 'tag-green'],
    ])
    expect(w.findAll('select[name=status] option').map((o) => o.text())).toEqual(['全部状态', '维修中', '已完成'])
    expect(w.find('.pager-info').text()).toBe('共 25 条记录，第 1 / 2 页')
  })

  it('queries with the filter and exports it without paging', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await w.find('input[name=keyword]').setValue('投影')
    await w.find('select[name=dept]').setValue('行政部')
    await w.find('select[name=status]').setValue('已完成')
    await button(w, '查询').trigger('click')
    await flushPromises()
    const filter = { ...EMPTY, keyword: '投影', dept: '行政部', status: '已完成' }
    expect(ops.ListMaintenance).toHaveBeenLastCalledWith({ ...filter, page: 1, pageSize: 20 })
    await button(w, '导出 Excel').trigger('click')
    await flushPromises()
    expect(ops.ExportMaintenance).toHaveBeenCalledWith({ ...filter, page: 1, pageSize: 1000000 })
    expect(toastMessages()).toEqual([['success', '导出成功：/home/u/资产维修记录_20260310_101500.xlsx']])
  })

  it('registers a repair of an asset that is not scrapped, checks first, and reloads', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await button(w, '+ 维修登记').trigger('click')
    await flushPromises()
    expect(w.find('.modal-title').text()).toBe('维修登记')
    expect(w.findAll('select[name=assetNo] option').map((o) => o.text())).toEqual([
      '请选择维修资产（1 项）', 'ZC-2026-0009\u3000显示器（行政部）',
    ])
    await button(w, '确认登记').trigger('click')
    await flushPromises()
    expect(w.find('.form-error').text()).toBe('请选择维修资产')
    expect(ops.CreateMaintenance).not.toHaveBeenCalled()
    await w.find('select[name=assetNo]').setValue('ZC-2026-0009')
    await w.find('textarea[name=description]').setValue('无法开机')
    await w.find('input[name=cost]').setValue('45.5')
    await button(w, '确认登记').trigger('click')
    await flushPromises()
    expect(ops.CreateMaintenance).toHaveBeenCalledWith({
      assetNo: 'ZC-2026-0009', startDate: '2026-03-10', vendor: '', description: '无法开机', cost: 45.5,
    })
    expect(toastMessages()).toEqual([['success', '维修登记成功']])
    expect(w.find('.modal').exists()).toBe(false)
    expect(ops.ListMaintenance).toHaveBeenCalledTimes(2)
  })

  it('shows the store refusal in the dialog', async () => {
    backEnd({ CreateMaintenance: vi.fn(async () => Promise.reject(new Error('该资产已有未完成的维修单 WX-2026-0001'))) })
    const w = await mountScreen()
    await button(w, '+ 维修登记').trigger('click')
    await flushPromises()
    await w.find('select[name=assetNo]').setValue('ZC-2026-0009')
    await w.find('textarea[name=description]').setValue('无法开机')
    await button(w, '确认登记').trigger('click')
    await flushPromises()
    expect(w.find('.form-error').text()).toBe('该资产已有未完成的维修单 WX-2026-0001')
  })

  it('completes an open repair from its row', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await w.find('.maintenance-table .link').trigger('click')
    await flushPromises()
    expect(w.find('.modal-title').text()).toBe('维修完成')
    expect(w.find('input[name=endDate]').element.value).toBe('2026-03-10')
    expect(w.find('.modal input[name=cost]').element.value).toBe('120')
    await w.find('input[name=endDate]').setValue('2026-03-01')
    await w.find('textarea[name=result]').setValue('更换屏幕')
    await button(w, '确认完成').trigger('click')
    await flushPromises()
    expect(w.find('.form-error').text()).toBe('完成日期不能早于送修日期')
    await w.find('input[name=endDate]').setValue('2026-03-09')
    await button(w, '确认完成').trigger('click')
    await flushPromises()
    expect(ops.CompleteMaintenance).toHaveBeenCalledWith({ id: 1, endDate: '2026-03-09', result: '更换屏幕', cost: 120 })
    expect(toastMessages()).toEqual([['success', '维修完成登记成功']])
    expect(ops.ListMaintenance).toHaveBeenCalledTimes(2)
  })
})
