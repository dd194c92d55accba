import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Depreciation from './Depreciation.vue'
import { appState } from '../state.js'
import { button, cancelledError, deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

function row(extra = {}) {
  return {
    assetNo: 'ZC-2024-0001',
    name: '联想笔记本',
    category: '电子设备',
    dept: '信息中心',
    purchaseDate: '2024-01-15',
    lifeYears: 5,
    price: 12000,
    residualRate: 5,
    monthly: 190,
    months: 14,
    accumulated: 2660,
    netValue: 9340,
    period: '2025-02',
    status: '正常',
    ...extra,
  }
}

const rows = [
  row(),
  row({
    assetNo: 'ZC-2021-0003',
    name: '会议桌',
    category: '家具',
    dept: '行政部',
    purchaseDate: '2021-06-01',
    lifeYears: 3,
    price: 1234.5,
    residualRate: 2.5,
    monthly: 33.43,
    months: 36,
    accumulated: 1203.48,
    netValue: 31.02,
    status: '已提足',
  }),
]

function backEnd(overrides = {}) {
  return installApp({
    ListDepreciation: vi.fn(async () => rows),
    ExportDepreciation: vi.fn(async () => '/home/u/折旧报表_2026-03_20260310_101500.xlsx'),
    ...overrides,
  })
}

async function mountScreen() {
  const w = mount(Depreciation)
  await flushPromises()
  return w
}

function bodyCells(w) {
  return w.findAll('.dep-table tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))
}

beforeEach(() => {
  resetAppState()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2026, 2, 10, 10, 15, 0))
  appState.departments = [
    { id: 1, name: '信息中心', sort: 1, enabled: true },
    { id: 2, name: '旧仓库', sort: 2, enabled: false },
    { id: 3, name: '行政部', sort: 3, enabled: true },
  ]
  appState.categories = [
    { id: 1, name: '电子设备', sort: 1, enabled: true },
    { id: 2, name: '家具', sort: 2, enabled: true },
    { id: 3, name: '停产类', sort: 3, enabled: false },
  ]
})
afterEach(() => {
  vi.useRealTimers()
  removeApp()
})

describe('Depreciation screen', () => {
  it('lists the current month on entry with every column, the footer and the figures', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    expect(ops.ListDepreciation).toHaveBeenCalledTimes(1)
    expect(ops.ListDepreciation).toHaveBeenCalledWith('2026-03', '', '')
    expect(w.find('.page-title').text()).toBe('折旧报表')
    expect(w.find('.page-desc').text()).toBe('按平均年限法自动计算累计折旧与资产净值，支持按部门、资产分类筛选')
    expect(w.find('input[name=period]').element.value).toBe('2026-03')
    expect(w.find('input[name=period]').attributes('type')).toBe('month')
    expect(w.findAll('select[name=dept] option').map((o) => o.text())).toEqual(['全部部门', '信息中心', '行政部'])
    expect(w.findAll('select[name=category] option').map((o) => o.text())).toEqual(['全部分类', '电子设备', '家具'])

    expect(w.findAll('.dep-table thead th').map((t) => t.text())).toEqual([
      '资产编号', '资产名称', '分类', '使用部门', '采购日期', '折旧年限', '资产原值', '残值率', '月折旧额', '已计提月数', '累计折旧', '资产净值', '状态',
    ])
    expect(bodyCells(w)).toEqual([
      ['ZC-2024-0001', '联想笔记本', '电子设备', '信息中心', '2024-01-15', '5 年', '¥12,000.00', '5%', '¥190.00', '14 / 60', '¥2,660.00', '¥9,340.00', '正常'],
      ['ZC-2021-0003', '会议桌', '家具', '行政部', '2021-06-01', '3 年', '¥1,234.50', '2.5%', '¥33.43', '36 / 36', '¥1,203.48', '¥31.02', '已提足'],
    ])
    expect(w.findAll('.dep-table tbody .tag').map((t) => t.classes())).toEqual([
      ['tag', 'tag-green'],
      ['tag', 'tag-green'],
    ])

    const foot = w.findAll('.dep-table tfoot td')
    expect(foot.map((td) => td.text())).toEqual(['合计（2 项）', '¥13,234.50', '', '', '', '¥3,863.48', '¥9,371.02', ''])
    expect(foot[0].attributes('colspan')).toBe('6')
    expect(w.find('.dep-table tfoot tr').classes()).toContain('dep-total')

    const figures = Object.fromEntries(
      w.findAll('.dep-figure').map((f) => [f.attributes('data-figure'), [f.find('.dep-figure-label').text(), f.find('.dep-figure-value').text()]]),
    )
    expect(figures).toEqual({
      count: ['计提资产数量', '2'],
      price: ['资产原值合计', '¥13,234.50'],
      accumulated: ['累计折旧合计', '¥3,863.48'],
      net: ['资产净值合计', '¥9,371.02'],
    })
    expect(w.find('.summary-bar').text()).toBe(
      '折旧期间：2026-03计算方式：平均年限法（直线法），月折旧额 =（原值 − 净残值）÷ 折旧总月数',
    )
    expect(w.find('.summary-bar b').text()).toBe('2026-03')
  })

  it('shows the spinner while loading and the empty text with no footer when nothing is listed', async () => {
    const d = deferred()
    backEnd({ ListDepreciation: vi.fn(() => d.promise) })
    const w = mount(Depreciation)
    await flushPromises()
    expect(w.find('.table-state').text()).toBe('正在加载…')
    expect(w.find('.table-state td').attributes('colspan')).toBe('13')
    d.resolve([])
    await flushPromises()
    expect(w.find('.table-state').text()).toBe('当前期间暂无可计提折旧的资产')
    expect(w.find('.dep-table tfoot').exists()).toBe(false)
    expect(w.findAll('.dep-figure-value').map((v) => v.text())).toEqual(['0', '¥0.00', '¥0.00', '¥0.00'])
  })

  it('queries with the chosen filters; without a period it warns and calls nothing; reset restores the month', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await w.find('input[name=period]').setValue('2025-02')
    await w.find('select[name=dept]').setValue('行政部')
    await w.find('select[name=category]').setValue('家具')
    await button(w, '查询').trigger('click')
    await flushPromises()
    expect(ops.ListDepreciation).toHaveBeenLastCalledWith('2025-02', '行政部', '家具')

    await w.find('input[name=period]').setValue('')
    await button(w, '查询').trigger('click')
    await flushPromises()
    expect(ops.ListDepreciation).toHaveBeenCalledTimes(2)
    expect(toastMessages()).toEqual([['warn', '请选择折旧期间']])

    await button(w, '重置').trigger('click')
    await flushPromises()
    expect(ops.ListDepreciation).toHaveBeenCalledTimes(3)
    expect(ops.ListDepreciation).toHaveBeenLastCalledWith('2026-03', '', '')
    expect(w.find('input[name=period]').element.value).toBe('2026-03')
    expect(w.find('select[name=dept]').element.value).toBe('')
  })

  it('exports the current filter even without a period, and keeps the rows when a query fails', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await w.find('input[name=period]').setValue('')
    await button(w, '导出 Excel').trigger('click')
    await flushPromises()
    expect(ops.ExportDepreciation).toHaveBeenCalledWith('', '', '')
    expect(toastMessages()).toEqual([['success', '导出成功：/home/u/折旧报表_2026-03_20260310_101500.xlsx']])

    ops.ListDepreciation.mockRejectedValueOnce('折旧记录保存失败：database is locked')
    await w.find('input[name=period]').setValue('2026-02')
    await button(w, '查询').trigger('click')
    await flushPromises()
    expect(ops.ListDepreciation).toHaveBeenLastCalledWith('2026-02', '', '')
    expect(toastMessages().at(-1)).toEqual(['error', '折旧记录保存失败：database is locked'])
    expect(bodyCells(w)).toHaveLength(2)
  })

  it.each([
    [cancelledError(), []],
    [new Error('导出失败：磁盘已满'), [['error', '导出失败：磁盘已满']]],
  ])('an export failing with %s', async (failure, toasts) => {
    backEnd({ ExportDepreciation: vi.fn(async () => Promise.reject(failure)) })
    const w = await mountScreen()
    await button(w, '导出 Excel').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual(toasts)
  })
})
