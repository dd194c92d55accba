import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Logs from './Logs.vue'
import { button, cancelledError, deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

const EMPTY = { userName: '', action: '', dateFrom: '', dateTo: '' }

const logRows = [
  { id: 7, logTime: '2026-03-10 10:00:00', userName: '管理员', role: '管理员', action: '新增资产', target: 'ZC-2026-0001 笔记本', source: '本地' },
  { id: 6, logTime: '2026-03-10 09:00:00', userName: '未登录', role: '', action: '登录失败', target: '用户名或密码错误', source: '' },
  { id: 5, logTime: '2026-03-09 18:00:00', userName: '', role: '普通操作员', action: '退出登录', target: '', source: '本地' },
]

function backEnd(overrides = {}) {
  return installApp({
    ListLogs: vi.fn(async () => logRows),
    ExportLogs: vi.fn(async () => '/home/u/操作日志_20260310_101500.xlsx'),
    ...overrides,
  })
}

async function mountScreen() {
  const w = mount(Logs)
  await flushPromises()
  return w
}

beforeEach(() => resetAppState())
afterEach(() => removeApp())

describe('Operation log', () => {
  it('lists the log on entry with dashes, grey targets and the source tag', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    expect(ops.ListLogs).toHaveBeenCalledWith(EMPTY)
    expect(w.find('.page-title').text()).toBe('操作日志')
    expect(w.find('.page-desc').text()).not.toBe('')
    expect(w.findAll('.page-actions button').map((b) => b.text())).toEqual(['导出 Excel'])
    expect(w.findAll('.filter-field > span').map((s) => s.text())).toEqual(['操作人', '操作内容 / 对象', '开始日期', '结束日期'])
    expect(w.find('input[name=userName]').attributes('placeholder')).toBe('操作人姓名')
    expect(w.find('input[name=action]').attributes('placeholder')).toBe('如：新增资产、登录成功')
    expect(w.findAll('.log-table th').map((t) => t.text())).toEqual(['操作时间', '操作人', '角色', '操作内容', '操作对象 / 详情', '来源'])
    expect(w.findAll('.log-table tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))).toEqual([
      ['2026-03-10 10:00:00', '管理员', '管理员', '新增资产', 'ZC-2026-0001 笔记本', '本地'],
      ['2026-03-10 09:00:00', '未登录', '-', '登录失败', '用户名或密码错误', '本地'],
      ['2026-03-09 18:00:00', '-', '普通操作员', '退出登录', '-', '本地'],
    ])
    expect(w.findAll('.log-table .tag').map((t) => t.classes())).toEqual([
      ['tag', 'tag-gray'],
      ['tag', 'tag-gray'],
      ['tag', 'tag-gray'],
    ])
    expect(w.find('.summary-bar').text()).toBe('共 3 条日志系统自动清理超过 3 个月的日志，仅保留最近三个月')
    expect(w.find('.summary-bar .hl').text()).toBe('3')
  })

  it('loading row, then the empty text', async () => {
    const d = deferred()
    backEnd({ ListLogs: vi.fn(() => d.promise) })
    const w = await mountScreen()
    expect(w.find('.table-state').text()).toBe('正在加载…')
    d.resolve([])
    await flushPromises()
    expect(w.find('.table-state').text()).toBe('暂无操作日志')
    expect(w.find('.summary-bar .hl').text()).toBe('0')
  })

  it('queries with the filter on Enter and on 查询; reset empties it and loads', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await w.find('input[name=userName]').setValue('管理')
    await w.find('input[name=userName]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(ops.ListLogs).toHaveBeenLastCalledWith({ ...EMPTY, userName: '管理' })
    await w.find('input[name=action]').setValue('登录')
    await w.find('input[name=action]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(ops.ListLogs).toHaveBeenLastCalledWith({ ...EMPTY, userName: '管理', action: '登录' })
    await w.find('input[name=dateFrom]').setValue('2026-03-01')
    await w.find('input[name=dateTo]').setValue('2026-03-10')
    await button(w, '查询').trigger('click')
    await flushPromises()
    expect(ops.ListLogs).toHaveBeenLastCalledWith({ userName: '管理', action: '登录', dateFrom: '2026-03-01', dateTo: '2026-03-10' })
    await button(w, '重置').trigger('click')
    await flushPromises()
    expect(ops.ListLogs).toHaveBeenLastCalledWith(EMPTY)
    expect(w.find('input[name=userName]').element.value).toBe('')
    expect(ops.ListLogs).toHaveBeenCalledTimes(5)
  })

  it('exports with the current filter; cancel is silent; a failed load keeps the rows', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await w.find('input[name=action]').setValue('资产')
    await button(w, '导出 Excel').trigger('click')
    await flushPromises()
    expect(ops.ExportLogs).toHaveBeenCalledWith({ ...EMPTY, action: '资产' })
    expect(toastMessages()).toEqual([['success', '导出成功：/home/u/操作日志_20260310_101500.xlsx']])

    ops.ExportLogs.mockRejectedValueOnce(cancelledError())
    await button(w, '导出 Excel').trigger('click')
    await flushPromises()
    expect(toastMessages()).toHaveLength(1)

    ops.ListLogs.mockRejectedValueOnce(new Error('登录状态已失效，请重新登录'))
    await button(w, '查询').trigger('click')
    await flushPromises()
    expect(toastMessages().at(-1)).toEqual(['error', '登录状态已失效，请重新登录'])
    expect(w.findAll('.log-table tbody tr')).toHaveLength(3)
  })
})
