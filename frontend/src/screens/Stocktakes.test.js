import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Stocktakes from './Stocktakes.vue'
import { appState } from '../state.js'
import { button, cancelledError, deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'
import { printStocktakeReports } from '../print/slipPrinting.js'

vi.mock('../print/slipPrinting.js', () => ({ printStocktakeReports: vi.fn(async () => {}) }))

function take(extra = {}) {
  return {
    id: 1,
    takeNo: 'PD-2026-0001',
    name: '一季度盘点',
    scopeType: '全部资产',
    scopeValue: '',
    takeDate: '2026-03-01',
    planQty: 12,
    realQty: 12,
    gainQty: 0,
    lossQty: 0,
    status: '进行中',
    createdAt: '2026-03-01 09:00:00',
    ...extra,
  }
}

const open = take()
const done = take({
  id: 2,
  takeNo: 'PD-2026-0002',
  name: '财务部盘点',
  scopeType: '按部门',
  scopeValue: '财务部',
  planQty: 5,
  realQty: 6,
  gainQty: 2,
  lossQty: 1,
  status: '已完成',
})

function backEnd(overrides = {}) {
  return installApp({
    ListStocktakes: vi.fn(async () => [open, done]),
    CreateStocktake: vi.fn(async () => ({ take: take({ takeNo: 'PD-2026-0003' }), items: [] })),
    ExportStocktake: vi.fn(async (no) => `/home/u/盘点报告_${no}_20260310_101500.xlsx`),
    ...overrides,
  })
}

async function mountList() {
  const w = mount(Stocktakes)
  await flushPromises()
  return w
}

function cells(w) {
  return w.findAll('.stocktake-table tbody tr').map((tr) => tr.findAll('td:not(.tick-col)').map((td) => td.text()))
}

beforeEach(() => {
  resetAppState()
  appState.route = 'stocktakes'
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2026, 2, 10, 10, 15, 0))
  appState.departments = [
    { id: 1, name: '财务部', sort: 1, enabled: true },
    { id: 2, name: '旧仓库', sort: 2, enabled: false },
  ]
  appState.categories = [
    { id: 1, name: '电子设备', sort: 1, enabled: true },
    { id: 2, name: '停用分类', sort: 2, enabled: false },
    { id: 3, name: '办公家具', sort: 3, enabled: true },
  ]
})
afterEach(() => {
  vi.useRealTimers()
  removeApp()
})

describe('Stocktakes list', () => {
  it('lists every stocktake with scope, coloured quantities and links', async () => {
    const ops = backEnd()
    const w = await mountList()
    expect(ops.ListStocktakes).toHaveBeenCalledWith('')
    expect(w.find('.page-title').text()).toBe('资产盘点')
    expect(w.find('.page-desc').text()).toBe('按全部资产、部门或分类发起盘点，自动标记盘盈盘亏并导出盘点报告')
    expect(w.findAll('.page-actions button').map((b) => b.text())).toEqual(['批量打印', '+ 新建盘点单'])
    expect(w.findAll('.stocktake-table th:not(.tick-col)').map((t) => t.text())).toEqual([
      '盘点单号', '盘点名称', '盘点范围', '盘点日期', '应盘数量', '实盘数量', '盘盈', '盘亏', '状态', '创建时间', '操作',
    ])
    expect(cells(w)).toEqual([
      ['PD-2026-0001', '一季度盘点', '全部资产', '2026-03-01', '12', '12', '0', '0', '进行中', '2026-03-01 09:00:00', '盘点导出打印单据'],
      ['PD-2026-0002', '财务部盘点', '按部门（财务部）', '2026-03-01', '5', '6', '2', '1', '已完成', '2026-03-01 09:00:00', '查看导出打印单据'],
    ])
    const gain = w.findAll('.qty-gain')
    const loss = w.findAll('.qty-loss')
    expect(gain.map((c) => c.classes().includes('qty-warn'))).toEqual([false, true])
    expect(gain.map((c) => c.classes().includes('muted'))).toEqual([true, false])
    expect(loss.map((c) => c.classes().includes('qty-danger'))).toEqual([false, true])
    expect(loss.map((c) => c.classes().includes('muted'))).toEqual([true, false])
    expect(w.findAll('.stocktake-table .tag').map((t) => t.classes()[1])).toEqual(['tag-blue', 'tag-green'])
  })

  it('queries with the keyword and resets it', async () => {
    const ops = backEnd()
    const w = await mountList()
    await w.find('input[name=keyword]').setValue('一季度')
    await w.find('input[name=keyword]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(ops.ListStocktakes).toHaveBeenLastCalledWith('一季度')
    await button(w, '查询').trigger('click')
    await flushPromises()
    expect(ops.ListStocktakes).toHaveBeenCalledTimes(3)
    expect(ops.ListStocktakes).toHaveBeenLastCalledWith('一季度')
    await button(w, '重置').trigger('click')
    await flushPromises()
    expect(ops.ListStocktakes).toHaveBeenLastCalledWith('')
    expect(w.find('input[name=keyword]').element.value).toBe('')
  })

  it('shows the empty text, and keeps the rows when a load fails', async () => {
    const ops = backEnd({ ListStocktakes: vi.fn(async () => []) })
    const w = await mountList()
    expect(w.find('.table-state').text()).toBe('暂无盘点单，请点击“新建盘点单”发起盘点')
    ops.ListStocktakes.mockResolvedValueOnce([open])
    await button(w, '查询').trigger('click')
    await flushPromises()
    ops.ListStocktakes.mockRejectedValueOnce(new Error('数据库繁忙'))
    await button(w, '查询').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '数据库繁忙']])
    expect(cells(w).map((r) => r[0])).toEqual(['PD-2026-0001'])
  })

  it('opens a sheet from its row', async () => {
    backEnd()
    const w = await mountList()
    await w.findAll('[data-act=open]')[1].trigger('click')
    expect(appState.route).toBe('stocktake-detail')
    expect(appState.params).toEqual({ takeNo: 'PD-2026-0002' })
  })

  it.each([
    [null, [['success', '盘点报告已导出：/home/u/盘点报告_PD-2026-0002_20260310_101500.xlsx']]],
    [cancelledError(), []],
    [new Error('导出失败：磁盘已满'), [['error', '导出失败：磁盘已满']]],
  ])('a row export failing with %s shows %j', async (failure, toasts) => {
    const ops = backEnd()
    if (failure) ops.ExportStocktake.mockRejectedValueOnce(failure)
    const w = await mountList()
    await w.findAll('[data-act=export]')[1].trigger('click')
    await flushPromises()
    expect(ops.ExportStocktake).toHaveBeenCalledWith('PD-2026-0002')
    expect(toastMessages()).toEqual(toasts)
  })
})

describe('New stocktake dialog', () => {
  async function openDialog(ops) {
    const w = await mountList()
    await button(w, '+ 新建盘点单').trigger('click')
    return { w, ops }
  }

  const submit = (w) => w.find('.modal [data-act=submit]')

  it('opens with today and all assets, and shows the select of the chosen scope', async () => {
    const { w } = await openDialog(backEnd())
    expect(w.find('.modal-title').text()).toBe('新建盘点单')
    expect(w.find('.modal').classes()).toEqual(['modal'])
    expect(w.find('input[name=name]').attributes()).toMatchObject({ 'data-maxchars': '50', placeholder: '例如：2026 年第一季度资产盘点' })
    expect(w.find('input[name=takeDate]').element.value).toBe('2026-03-10')
    const radios = w.findAll('input[name=scopeType]')
    expect(radios.map((r) => r.element.value)).toEqual(['全部资产', '按部门', '按分类'])
    expect(w.findAll('.stocktake-scope').map((l) => l.text())).toEqual(['全部资产', '按部门', '按资产分类'])
    expect(radios.map((r) => r.element.checked)).toEqual([true, false, false])
    expect(w.find('select').exists()).toBe(false)
    expect(w.find('.modal .form-note').text()).toBe('创建后系统会自动带出范围内的账面资产，录入实盘数量后系统自动标记盘盈、盘亏。')

    await radios[1].setValue(true)
    expect(w.findAll('.modal .form-label').map((l) => l.text())).toEqual(['*盘点名称', '*盘点日期', '*盘点范围', '*选择部门'])
    expect(w.findAll('select[name=scopeDept] option').map((o) => o.text())).toEqual(['请选择部门', '财务部'])
    await radios[2].setValue(true)
    expect(w.find('select[name=scopeDept]').exists()).toBe(false)
    expect(w.findAll('.modal .form-label').map((l) => l.text())).toEqual(['*盘点名称', '*盘点日期', '*盘点范围', '*选择资产分类'])
    expect(w.findAll('select[name=scopeCategory] option').map((o) => o.text())).toEqual(['请选择分类', '电子设备', '办公家具'])
    expect(w.findAll('.modal-foot button').map((b) => b.text())).toEqual(['取消', '创建盘点单'])
  })

  it.each([
    ['a blank name', [['name', '  ']], '请填写盘点名称'],
    ['no date', [['name', '月度盘点'], ['takeDate', '']], '请选择盘点日期'],
    ['by department without one', [['name', '月度盘点'], ['scopeType', 1]], '请选择盘点部门'],
    ['by category without one', [['name', '月度盘点'], ['scopeType', 2]], '请选择资产分类'],
    ['a department left behind when switching to categories', [['name', '月度盘点'], ['scopeType', 1], ['scopeDept', '财务部'], ['scopeType', 2]], '请选择资产分类'],
    ['nothing typed and no date', [['takeDate', '']], '请填写盘点名称'],
  ])('%s is refused with %j', async (_, steps, message) => {
    const { w, ops } = await openDialog(backEnd())
    for (const [name, value] of steps) {
      if (name === 'scopeType') await w.findAll('input[name=scopeType]')[value].setValue(true)
      else await w.find(`[name=${name}]`).setValue(value)
    }
    await submit(w).trigger('click')
    await flushPromises()
    expect(w.find('.modal .form-error').text()).toBe(message)
    expect(ops.CreateStocktake).not.toHaveBeenCalled()
  })

  it.each([
    ['全部资产', 0, null, ''],
    ['按部门', 1, ['scopeDept', '财务部'], '财务部'],
    ['按分类', 2, ['scopeCategory', '办公家具'], '办公家具'],
  ])('creates a %s stocktake and opens its sheet', async (scopeType, radio, choice, scopeValue) => {
    const d = deferred()
    const { w, ops } = await openDialog(backEnd())
    ops.CreateStocktake.mockImplementationOnce(() => d.promise)
    await w.find('input[name=name]').setValue(' 三月盘点 ')
    await w.findAll('input[name=scopeType]')[radio].setValue(true)
    if (choice) await w.find(`[name=${choice[0]}]`).setValue(choice[1])
    await submit(w).trigger('click')
    expect(submit(w).text()).toBe('创建中…')
    expect(submit(w).attributes('disabled')).toBeDefined()
    expect(ops.CreateStocktake).toHaveBeenCalledWith({ name: ' 三月盘点 ', takeDate: '2026-03-10', scopeType, scopeValue })
    d.resolve({ take: take({ takeNo: 'PD-2026-0003' }), items: [] })
    await flushPromises()
    expect(toastMessages()).toEqual([['success', '盘点单创建成功，已自动带出账面资产']])
    expect(appState.route).toBe('stocktake-detail')
    expect(appState.params).toEqual({ takeNo: 'PD-2026-0003' })
  })

  it('keeps a refusal in the dialog', async () => {
    const ops = backEnd({
      CreateStocktake: vi.fn(async () => Promise.reject(new Error('该盘点范围内没有资产，请调整范围后重试'))),
    })
    const { w } = await openDialog(ops)
    await w.find('input[name=name]').setValue('三月盘点')
    await submit(w).trigger('click')
    await flushPromises()
    expect(w.find('.modal .form-error').text()).toBe('该盘点范围内没有资产，请调整范围后重试')
    expect(submit(w).text()).toBe('创建盘点单')
    expect(toastMessages()).toEqual([])
    expect(appState.route).toBe('stocktakes')
  })

  it('starts afresh each time it opens', async () => {
    const { w } = await openDialog(backEnd())
    await w.find('input[name=name]').setValue('三月盘点')
    await w.findAll('input[name=scopeType]')[1].setValue(true)
    await submit(w).trigger('click')
    await w.find('.modal [data-act=cancel]').trigger('click')
    expect(w.find('.modal').exists()).toBe(false)
    await button(w, '+ 新建盘点单').trigger('click')
    expect(w.find('input[name=name]').element.value).toBe('')
    expect(w.findAll('input[name=scopeType]').map((r) => r.element.checked)).toEqual([true, false, false])
    expect(w.find('.modal .form-error').exists()).toBe(false)
  })

  it('a row\'s 打印单据 prints its report; 批量打印 the ticked sheets\' reports', async () => {
    printStocktakeReports.mockClear()
    backEnd()
    const w = await mountList()
    const rows = w.findAll('.stocktake-table tbody tr')
    await rows[1].find('[data-act=print]').trigger('click')
    expect(printStocktakeReports).toHaveBeenLastCalledWith(['PD-2026-0002'])
    await button(w, '批量打印').trigger('click')
    expect(toastMessages()).toEqual([['warn', '请先选择需要打印单据的记录']])
    await w.find('.stocktake-table input.tick-all').setValue(true)
    await button(w, '批量打印').trigger('click')
    expect(printStocktakeReports).toHaveBeenLastCalledWith(['PD-2026-0001', 'PD-2026-0002'])
  })
})
