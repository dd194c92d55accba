import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import StocktakeDetail from './StocktakeDetail.vue'
import ConfirmDialog from '../components/ConfirmDialog.vue'
import { appState } from '../state.js'
import { closeDialog } from '../feedback.js'
import { cancelledError, deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

function line(id, assetNo, extra = {}) {
  return {
    id,
    takeNo: 'PD-2026-0005',
    assetNo,
    assetName: `资产${id}`,
    category: '电子设备',
    dept: '财务部',
    owner: '赵六',
    bookQty: 1,
    realQty: 1,
    diffType: '正常',
    diffNote: '',
    ...extra,
  }
}

function sheet(status = '进行中', items) {
  return {
    take: {
      id: 5,
      takeNo: 'PD-2026-0005',
      name: '财务部三月盘点',
      scopeType: '按部门',
      scopeValue: '财务部',
      takeDate: '2026-03-08',
      planQty: 3,
      realQty: 3,
      gainQty: 0,
      lossQty: 0,
      status,
      createdAt: '2026-03-08 09:30:00',
    },
    items: items ?? [line(11, 'ZC-2026-0001'), line(12, 'ZC-2026-0002'), line(13, 'ZC-2026-0003')],
  }
}

function backEnd(overrides = {}) {
  return installApp({
    GetStocktake: vi.fn(async () => sheet()),
    SaveStocktake: vi.fn(async () => null),
    ExportStocktake: vi.fn(async () => '/home/u/盘点报告_PD-2026-0005_20260310_101500.xlsx'),
    ...overrides,
  })
}

async function mountSheet() {
  // The confirm dialog lives in the root; mount it beside the screen as the page does.
  const w = mount({ components: { StocktakeDetail, ConfirmDialog }, template: '<StocktakeDetail /><ConfirmDialog />' })
  await flushPromises()
  return w
}

const rows = (w) => w.findAll('.line-table tbody tr')
const row = (w, assetNo) => w.find(`.line-table tr[data-asset="${assetNo}"]`)
const count = (w, assetNo) => row(w, assetNo).find('input[name=realQty]')
const note = (w, assetNo) => row(w, assetNo).find('input[name=diffNote]')
const tag = (w, assetNo) => row(w, assetNo).find('.tag')

function figures(w) {
  return Object.fromEntries(w.findAll('.sheet-figure').map((f) => [f.find('.sheet-figure-label').text(), f.find('.sheet-figure-value').text()]))
}

function button(w, text) {
  return w.findAll('button').find((x) => x.text() === text)
}

beforeEach(() => {
  resetAppState()
  appState.route = 'stocktake-detail'
  appState.params = { takeNo: 'PD-2026-0005' }
})
afterEach(removeApp)

describe('StocktakeDetail', () => {
  it('loads the sheet of the route and shows head, figures, scope and lines', async () => {
    const d = deferred()
    const ops = backEnd({ GetStocktake: vi.fn(() => d.promise) })
    const w = mount(StocktakeDetail)
    await flushPromises()
    expect(w.find('.sheet-loading').text()).toBe('正在加载盘点明细…')
    expect(w.find('.sheet-loading .spinner').exists()).toBe(true)
    expect(w.find('.page-desc').text()).toBe('')
    d.resolve(sheet())
    await flushPromises()
    expect(ops.GetStocktake).toHaveBeenCalledWith('PD-2026-0005')
    expect(w.find('.sheet-loading').exists()).toBe(false)
    expect(w.find('.page-title').text()).toBe('← 返回盘点明细进行中')
    expect(w.find('.page-title .tag').classes()).toContain('tag-blue')
    expect(w.find('.page-desc').text()).toBe('PD-2026-0005 · 财务部三月盘点 · 2026-03-08')
    expect(w.findAll('.page-actions button').map((b) => b.text())).toEqual(['导出盘点报告', '打印盘点报告', '保存明细', '完成盘点'])
    expect(button(w, '完成盘点').classes()).toContain('btn-success')
    expect(figures(w)).toEqual({ 应盘数量: '3', 实盘数量: '3', 盘盈: '0', 盘亏: '0' })
    expect(w.find('.sheet-scope').text()).toBe('按部门（财务部）')
    expect(w.findAll('.sheet-info-item').map((i) => i.text())).toEqual([
      '盘点单号PD-2026-0005',
      '盘点名称财务部三月盘点',
      '盘点日期2026-03-08',
      '创建时间2026-03-08 09:30:00',
      '盘点状态进行中',
      '差异说明存在差异的资产请填写说明',
    ])
    expect(w.findAll('.line-table th').map((t) => t.text())).toEqual([
      '资产编号', '资产名称', '分类', '使用部门', '责任人', '账面数量', '实盘数量', '差异类型', '差异说明', '扫描时间',
    ])
    expect(rows(w).map((r) => r.findAll('td').slice(0, 6).map((c) => c.text()))).toEqual([
      ['ZC-2026-0001', '资产11', '电子设备', '财务部', '赵六', '1'],
      ['ZC-2026-0002', '资产12', '电子设备', '财务部', '赵六', '1'],
      ['ZC-2026-0003', '资产13', '电子设备', '财务部', '赵六', '1'],
    ])
    expect(count(w, 'ZC-2026-0001').attributes()).toMatchObject({ type: 'number', min: '0', step: '1' })
    expect(count(w, 'ZC-2026-0001').element.value).toBe('1')
    expect(note(w, 'ZC-2026-0001').attributes()).toMatchObject({ 'data-maxchars': '100', placeholder: '选填' })
  })

  it('marks differences and recounts the figures as the user types', async () => {
    backEnd()
    const w = await mountSheet()
    await count(w, 'ZC-2026-0001').setValue('3')
    expect(tag(w, 'ZC-2026-0001').text()).toBe('盘盈')
    expect(tag(w, 'ZC-2026-0001').classes()).toContain('tag-orange')
    expect(note(w, 'ZC-2026-0001').attributes('placeholder')).toBe('请填写差异说明')
    expect(figures(w)).toEqual({ 应盘数量: '3', 实盘数量: '5', 盘盈: '2', 盘亏: '0' })

    await count(w, 'ZC-2026-0002').setValue('0')
    expect(tag(w, 'ZC-2026-0002').text()).toBe('盘亏')
    expect(tag(w, 'ZC-2026-0002').classes()).toContain('tag-red')
    expect(figures(w)).toEqual({ 应盘数量: '3', 实盘数量: '4', 盘盈: '2', 盘亏: '1' })

    // An empty field counts as 0.
    await count(w, 'ZC-2026-0003').setValue('')
    expect(tag(w, 'ZC-2026-0003').text()).toBe('盘亏')
    expect(figures(w)).toEqual({ 应盘数量: '3', 实盘数量: '3', 盘盈: '2', 盘亏: '2' })

    await count(w, 'ZC-2026-0001').setValue('1')
    expect(tag(w, 'ZC-2026-0001').text()).toBe('正常')
    expect(tag(w, 'ZC-2026-0001').classes()).toContain('tag-green')
    expect(note(w, 'ZC-2026-0001').attributes('placeholder')).toBe('选填')
    expect(figures(w)).toEqual({ 应盘数量: '3', 实盘数量: '1', 盘盈: '0', 盘亏: '2' })
  })

  it('saves every line with numbers, an empty count as 0, notes untrimmed, and reloads', async () => {
    const ops = backEnd()
    const w = await mountSheet()
    await count(w, 'ZC-2026-0001').setValue('2')
    await note(w, 'ZC-2026-0001').setValue(' 多出一台 ')
    await count(w, 'ZC-2026-0003').setValue('')
    await button(w, '保存明细').trigger('click')
    await flushPromises()
    expect(ops.SaveStocktake).toHaveBeenCalledWith(
      'PD-2026-0005',
      [
        { assetNo: 'ZC-2026-0001', bookQty: 1, realQty: 2, diffNote: ' 多出一台 ' },
        { assetNo: 'ZC-2026-0002', bookQty: 1, realQty: 1, diffNote: '' },
        { assetNo: 'ZC-2026-0003', bookQty: 1, realQty: 0, diffNote: '' },
      ],
      false,
    )
    expect(toastMessages()).toEqual([['success', '盘点明细已保存']])
    expect(ops.GetStocktake).toHaveBeenCalledTimes(2)
    // A save without completing takes differences without notes and asks nothing.
    expect(appState.dialog).toBe(null)
  })

  it.each([
    ['1.5', 'ZC-2026-0002'],
    ['-1', 'ZC-2026-0002'],
    ['abc', 'ZC-2026-0002'],
    ['1000001', 'ZC-2026-0002'],
    ['99999999999', 'ZC-2026-0003'],
  ])('a count of %j stops saving and completing with a warning naming the asset', async (value, assetNo) => {
    const ops = backEnd()
    const w = await mountSheet()
    await count(w, 'ZC-2026-0001').setValue('0')
    const input = count(w, assetNo)
    if (value === 'abc') {
      // A number field cannot hold text in a browser; the check must still hold if it does.
      input.element.type = 'text'
    }
    await input.setValue(value)
    await button(w, '保存明细').trigger('click')
    await button(w, '完成盘点').trigger('click')
    await flushPromises()
    // The count is checked before any note.
    expect(toastMessages()).toEqual([
      ['warn', `资产 ${assetNo} 的实盘数量需为 0 或正整数`],
      ['warn', `资产 ${assetNo} 的实盘数量需为 0 或正整数`],
    ])
    expect(ops.SaveStocktake).not.toHaveBeenCalled()
    expect(appState.dialog).toBe(null)
  })

  it('a count of 1000000 is the largest one saved', async () => {
    const ops = backEnd()
    const w = await mountSheet()
    await count(w, 'ZC-2026-0001').setValue('1000000')
    await note(w, 'ZC-2026-0001').setValue('整批入库')
    await button(w, '保存明细').trigger('click')
    await flushPromises()
    expect(ops.SaveStocktake).toHaveBeenCalledTimes(1)
    expect(ops.SaveStocktake.mock.calls[0][1][0]).toEqual({
      assetNo: 'ZC-2026-0001',
      bookQty: 1,
      realQty: 1000000,
      diffNote: '整批入库',
    })
    expect(toastMessages()).toEqual([['success', '盘点明细已保存']])
  })

  it('completing asks for a note on every difference, then confirms, then locks the sheet', async () => {
    const ops = backEnd()
    const w = await mountSheet()
    await count(w, 'ZC-2026-0002').setValue('0')
    await count(w, 'ZC-2026-0003').setValue('2')
    await note(w, 'ZC-2026-0003').setValue('借入一台')
    await note(w, 'ZC-2026-0002').setValue('   ')
    await button(w, '完成盘点').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['warn', '资产 ZC-2026-0002 存在盘亏差异，请填写差异说明后再完成盘点']])
    expect(appState.dialog).toBe(null)
    expect(ops.SaveStocktake).not.toHaveBeenCalled()

    await note(w, 'ZC-2026-0002').setValue('丢失')
    await button(w, '完成盘点').trigger('click')
    await flushPromises()
    expect(w.find('.confirm-mask .modal-title').text()).toBe('完成盘点')
    expect(w.find('.confirm-message').text()).toBe('完成盘点后明细将不可修改，确定要提交吗？')
    expect(w.findAll('.confirm-mask .modal-foot button').map((b) => [b.text(), b.classes().includes('btn-primary')])).toEqual([
      ['取消', false],
      ['完成盘点', true],
    ])
    expect(appState.dialog.danger).toBe(false)

    // Cancelling stops.
    closeDialog(false)
    await flushPromises()
    expect(ops.SaveStocktake).not.toHaveBeenCalled()

    ops.GetStocktake.mockResolvedValueOnce(
      sheet('已完成', [
        line(11, 'ZC-2026-0001'),
        line(12, 'ZC-2026-0002', { realQty: 0, diffType: '盘亏', diffNote: '丢失' }),
        line(13, 'ZC-2026-0003', { realQty: 2, diffType: '盘盈', diffNote: '借入一台' }),
      ]),
    )
    await button(w, '完成盘点').trigger('click')
    await flushPromises()
    await w.find('.confirm-mask .btn-primary').trigger('click')
    await flushPromises()
    expect(ops.SaveStocktake).toHaveBeenCalledWith(
      'PD-2026-0005',
      [
        { assetNo: 'ZC-2026-0001', bookQty: 1, realQty: 1, diffNote: '' },
        { assetNo: 'ZC-2026-0002', bookQty: 1, realQty: 0, diffNote: '丢失' },
        { assetNo: 'ZC-2026-0003', bookQty: 1, realQty: 2, diffNote: '借入一台' },
      ],
      true,
    )
    expect(toastMessages().at(-1)).toEqual(['success', '盘点已完成'])
    expect(ops.GetStocktake).toHaveBeenCalledTimes(2)

    // The finished sheet is read-only.
    expect(w.find('.page-title .tag').text()).toBe('已完成')
    expect(w.findAll('.page-actions button').map((b) => b.text())).toEqual(['导出盘点报告', '打印盘点报告'])
    expect(rows(w).map((r) => r.find('input[name=realQty]').attributes('disabled'))).toEqual(['', '', ''])
    expect(w.findAll('input[name=diffNote]')).toHaveLength(0)
    expect(rows(w).map((r) => r.findAll('td')[8].text())).toEqual(['-', '丢失', '借入一台'])
    expect(rows(w).map((r) => r.findAll('td')[7].text())).toEqual(['正常', '盘亏', '盘盈'])
    expect(figures(w)).toEqual({ 应盘数量: '3', 实盘数量: '3', 盘盈: '1', 盘亏: '1' })
  })

  it('a failed save keeps what was typed', async () => {
    const ops = backEnd({ SaveStocktake: vi.fn(async () => Promise.reject(new Error('盘点单已完成，不允许修改'))) })
    const w = await mountSheet()
    await count(w, 'ZC-2026-0001').setValue('4')
    await button(w, '保存明细').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '盘点单已完成，不允许修改']])
    expect(ops.GetStocktake).toHaveBeenCalledTimes(1)
    expect(count(w, 'ZC-2026-0001').element.value).toBe('4')
    expect(figures(w).盘盈).toBe('3')
    expect(button(w, '保存明细').attributes('disabled')).toBeUndefined()
  })

  it('disables both buttons while a save runs', async () => {
    const d = deferred()
    const ops = backEnd({ SaveStocktake: vi.fn(() => d.promise) })
    const w = await mountSheet()
    await button(w, '保存明细').trigger('click')
    expect(button(w, '保存明细').attributes('disabled')).toBeDefined()
    expect(button(w, '完成盘点').attributes('disabled')).toBeDefined()
    await button(w, '保存明细').trigger('click')
    expect(ops.SaveStocktake).toHaveBeenCalledTimes(1)
    d.resolve(null)
    await flushPromises()
    expect(button(w, '保存明细').attributes('disabled')).toBeUndefined()
  })

  it('a sheet opened finished shows no save buttons and does nothing on save', async () => {
    const ops = backEnd({
      GetStocktake: vi.fn(async () => sheet('已完成', [line(11, 'ZC-2026-0001', { realQty: 0, diffType: '盘亏', diffNote: '报失' })])),
    })
    const w = await mountSheet()
    expect(button(w, '保存明细')).toBeUndefined()
    expect(button(w, '完成盘点')).toBeUndefined()
    expect(count(w, 'ZC-2026-0001').element.disabled).toBe(true)
    expect(row(w, 'ZC-2026-0001').find('.muted').text()).toBe('报失')
    expect(ops.SaveStocktake).not.toHaveBeenCalled()
  })

  it('a failed load shows nothing under the head', async () => {
    backEnd({ GetStocktake: vi.fn(async () => Promise.reject(new Error('盘点单不存在'))) })
    const w = await mountSheet()
    expect(toastMessages()).toEqual([['error', '盘点单不存在']])
    expect(w.find('.sheet-figures').exists()).toBe(false)
    expect(w.find('.line-table').exists()).toBe(false)
    expect(w.find('.sheet-loading').exists()).toBe(false)
  })

  it.each([
    [null, [['success', '盘点报告已导出：/home/u/盘点报告_PD-2026-0005_20260310_101500.xlsx']]],
    [cancelledError(), []],
    [new Error('导出失败：磁盘已满'), [['error', '导出失败：磁盘已满']]],
  ])('export failing with %s shows %j', async (failure, toasts) => {
    const ops = backEnd()
    if (failure) ops.ExportStocktake.mockRejectedValueOnce(failure)
    const w = await mountSheet()
    await button(w, '导出盘点报告').trigger('click')
    await flushPromises()
    expect(ops.ExportStocktake).toHaveBeenCalledWith('PD-2026-0005')
    expect(toastMessages()).toEqual(toasts)
  })

  it('a line whose asset was deleted reads （已删除）; the others keep their names', async () => {
    backEnd({ GetStocktake: vi.fn(async () => sheet('进行中', [line(11, 'ZC-2026-0001'), line(12, 'ZC-2026-0009', { assetName: '', category: '', dept: '', owner: '' })])) })
    const w = await mountSheet()
    expect(row(w, 'ZC-2026-0001').findAll('td')[1].text()).toBe('资产11')
    expect(row(w, 'ZC-2026-0009').findAll('td').slice(0, 2).map((td) => td.text())).toEqual(['ZC-2026-0009', '（已删除）'])
  })

  it('a count field holding text that is not a number stops the save with that asset\'s warning', async () => {
    const ops = backEnd()
    const w = await mountSheet()
    // The browser reports "1e" as an empty value and flags the field's input as bad.
    const input = count(w, 'ZC-2026-0002')
    input.element.value = ''
    Object.defineProperty(input.element, 'validity', { value: { badInput: true }, configurable: true })
    await input.trigger('input')
    await button(w, '保存明细').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['warn', '资产 ZC-2026-0002 的实盘数量需为 0 或正整数']])
    expect(ops.SaveStocktake).not.toHaveBeenCalled()
  })

  it('← 返回 goes back to the list', async () => {
    backEnd()
    const w = await mountSheet()
    await w.find('.page-title a').trigger('click')
    expect(appState.route).toBe('stocktakes')
    expect(appState.params).toEqual({})
  })
})
