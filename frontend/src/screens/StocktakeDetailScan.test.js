import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import StocktakeDetail from './StocktakeDetail.vue'
import ConfirmDialog from '../components/ConfirmDialog.vue'
import { appState, navigate } from '../state.js'
import { closeDialog } from '../feedback.js'
import { installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

function scanLine(id, assetNo, extra = {}) {
  return { id, takeNo: 'PD-2026-0007', assetNo, assetName: `资产${id}`, category: '电子设备', dept: '财务部', owner: '赵六', bookQty: 1, realQty: 1, diffType: '正常', diffNote: '', scannedAt: '', ...extra }
}

function scanSheet(extraCodes = [], take = {}) {
  return {
    take: { id: 7, takeNo: 'PD-2026-0007', name: '扫码盘点', scopeType: '按部门', scopeValue: '财务部', takeDate: '2026-03-08', status: '进行中', createdAt: '2026-03-08 09:30:00', ...take },
    items: [scanLine(1, 'ZC-2026-0001'), scanLine(2, 'ZC-2026-0002', { realQty: 0 }), scanLine(3, 'ZC-2026-0003', { scannedAt: '2026-03-08 10:00:00' })],
    extraCodes,
  }
}

const ledger = [
  ...scanSheet().items.map((l) => ({ assetNo: l.assetNo, name: l.assetName, dept: l.dept, category: l.category })),
  { assetNo: 'ZC-2026-0009', name: '投影仪', dept: '行政部', category: '办公设备' },
]

// The store's match of a code: its number exactly, else in another letter case.
function findByCode(code) {
  const found = ledger.find((a) => a.assetNo === code) ?? ledger.find((a) => a.assetNo.toLowerCase() === code.toLowerCase())
  if (found) return found
  throw new Error('资产不存在或已被删除')
}

function scanBackEnd(extraCodes, overrides = {}) {
  return installApp({
    GetStocktake: vi.fn(async () => scanSheet(extraCodes)),
    SaveStocktake: vi.fn(async () => null),
    FindAssetByCode: vi.fn(async (code) => findByCode(code)),
    ...overrides,
  })
}

async function mountScanSheet() {
  const w = mount({ components: { StocktakeDetail, ConfirmDialog }, template: '<StocktakeDetail /><ConfirmDialog />' }, { attachTo: document.body })
  await flushPromises()
  return w
}

async function scanInto(w, code) {
  const box = w.find('input[name=scanCode]')
  await box.setValue(code)
  await box.trigger('keydown', { key: 'Enter' })
  await flushPromises()
  // The save waits for the painted frame.
  await new Promise((r) => setTimeout(r, 40))
  await flushPromises()
}

beforeEach(() => {
  resetAppState()
  appState.route = 'stocktake-detail'
  appState.params = { takeNo: 'PD-2026-0007' }
})
afterEach(() => {
  removeApp()
  document.body.innerHTML = ''
})

describe('StocktakeDetail scanning', () => {
  it('shows the box focused, the figure and the stored panels', async () => {
    scanBackEnd([{ code: '6901234', kind: 'unknown', assetNo: '', name: '', dept: '', category: '', scannedAt: '2026-03-08 10:01:00' }])
    const w = await mountScanSheet()
    const box = w.find('input[name=scanCode]')
    expect(box.attributes('placeholder')).toBe('扫描条码或输入资产编号后回车')
    expect(document.activeElement).toBe(box.element)
    expect(w.find('[data-figure=scanned]').text()).toBe('已扫描 1 / 3')
    expect(w.find('[data-panel=unknown]').text()).toContain('6901234')
    expect(w.find('[data-panel=outOfScope]').exists()).toBe(false)
    w.unmount()
  })

  it.each([
    // [code, toast, scanned figure, saved scan times by asset, saved extra codes]
    [' ZC-2026-0002 ', null, '已扫描 2 / 3', { 'ZC-2026-0002': true, 'ZC-2026-0003': true }, undefined],
    ['ZC-2026-0003', ['warn', '重复扫描：ZC-2026-0003'], '已扫描 1 / 3', null, undefined],
    ['ZC-2026-0009', ['warn', 'ZC-2026-0009 不在本次盘点范围内（行政部）'], '已扫描 1 / 3', { 'ZC-2026-0003': true }, ['ZC-2026-0009']],
    ['NO-SUCH', ['warn', '未找到资产：NO-SUCH'], '已扫描 1 / 3', { 'ZC-2026-0003': true }, ['NO-SUCH']],
    // A code in another letter case is its asset: the line, or the asset under its own number.
    ['zc-2026-0002', null, '已扫描 2 / 3', { 'ZC-2026-0002': true, 'ZC-2026-0003': true }, undefined],
    ['Zc-2026-0003', ['warn', '重复扫描：Zc-2026-0003'], '已扫描 1 / 3', null, undefined],
    ['zc-2026-0009', ['warn', 'ZC-2026-0009 不在本次盘点范围内（行政部）'], '已扫描 1 / 3', { 'ZC-2026-0003': true }, ['ZC-2026-0009']],
  ])('scanning %j', async (code, message, figure, savedScans, savedExtras) => {
    const ops = scanBackEnd([])
    const w = await mountScanSheet()
    await scanInto(w, code)
    expect(toastMessages()).toEqual(message ? [message] : [])
    expect(w.find('[data-figure=scanned]').text()).toBe(figure)
    expect(w.find('input[name=scanCode]').element.value).toBe('')
    if (!savedScans) {
      expect(ops.SaveStocktake).not.toHaveBeenCalled()
    } else {
      expect(ops.SaveStocktake).toHaveBeenCalledTimes(1)
      const [takeNo, lines, finish, extras] = ops.SaveStocktake.mock.calls[0]
      expect([takeNo, finish]).toEqual(['PD-2026-0007', false])
      expect(Object.fromEntries(lines.filter((l) => l.scannedAt).map((l) => [l.assetNo, true]))).toEqual(savedScans)
      expect(extras?.map((x) => x.code)).toEqual(savedExtras)
    }
    w.unmount()
  })

  it('a found line at 0 counts its book quantity and is marked', async () => {
    scanBackEnd([])
    const w = await mountScanSheet()
    await scanInto(w, 'ZC-2026-0002')
    const row = w.find('tr[data-asset="ZC-2026-0002"]')
    expect(row.find('input[name=realQty]').element.value).toBe('1')
    expect(row.classes()).toContain('line-scanned')
    w.unmount()
  })

  it('only the unscanned lines, and those written off after the confirm', async () => {
    scanBackEnd([])
    const w = await mountScanSheet()
    await w.find('input[name=onlyUnscanned]').setValue(true)
    expect(w.findAll('.line-table tbody tr').map((r) => r.attributes('data-asset'))).toEqual(['ZC-2026-0001', 'ZC-2026-0002'])
    await w.find('[data-act=mark-missing]').trigger('click')
    expect(w.find('.confirm-message').text()).toBe('将 2 项未扫描资产的实盘数量设为 0，确定吗？')
    await w.findAll('.confirm-mask button').find((b) => b.text() === '确定').trigger('click')
    await flushPromises()
    expect(w.findAll('.line-table input[name=realQty]').map((i) => i.element.value)).toEqual(['0', '0'])
    w.unmount()
  })
})

const unmarkedText = (n) => `还有 ${n} 项资产未扫描，将按账面数量记为正常。确定完成吗？`
const plainFinishText = '完成盘点后明细将不可修改，确定要提交吗？'
const leaveText = '盘点明细有未保存的修改，离开后这些修改将丢失。确定离开吗？'

function confirmButton(w, text) {
  return w.findAll('.confirm-mask button').find((b) => b.text() === text)
}

async function markMissing(w) {
  await w.find('[data-act=mark-missing]').trigger('click')
  await confirmButton(w, '确定').trigger('click')
  await flushPromises()
  await new Promise((r) => setTimeout(r, 40))
  await flushPromises()
}

// Every line noted and none scanned, so that completing asks at once.
function noted(d) {
  d.items.forEach((l) => {
    l.scannedAt = ''
    l.diffNote = '说明'
  })
  return d
}

const lastSavedLines = (ops) => ops.SaveStocktake.mock.calls.at(-1)[1].map((l) => [l.assetNo, l.realQty])

describe('StocktakeDetail by scanner', () => {
  it('the write-off is saved at once, as a scan is', async () => {
    const ops = scanBackEnd([])
    const w = await mountScanSheet()
    // A write-off of the test before may still be on its way to the store.
    await new Promise((r) => setTimeout(r, 40))
    ops.SaveStocktake.mockClear()
    await markMissing(w)
    expect(ops.SaveStocktake).toHaveBeenCalledTimes(1)
    expect(ops.SaveStocktake.mock.calls[0][2]).toBe(false)
    expect(lastSavedLines(ops)).toEqual([['ZC-2026-0001', 0], ['ZC-2026-0002', 0], ['ZC-2026-0003', 1]])
    // Nothing is left unsaved: the sheet is left without a question.
    navigate('stocktakes')
    expect(appState.route).toBe('stocktakes')
    w.unmount()
  })

  it.each([
    // [what is done before completing, the question asked]
    ['nothing', [], plainFinishText],
    ['a scan', ['ZC-2026-0001'], unmarkedText(1)],
    ['an unknown code', ['NO-SUCH'], unmarkedText(2)],
    ['a scan and the write-off', ['ZC-2026-0001', 'missing'], plainFinishText],
  ])('completing after %s asks %j', async (what, steps, question) => {
    const ops = scanBackEnd([])
    // The stored sheet has no scan; ZC-2026-0002 was counted 0 by hand.
    ops.GetStocktake.mockImplementation(async () => noted(scanSheet([])))
    const w = await mountScanSheet()
    for (const step of steps) {
      if (step === 'missing') await markMissing(w)
      else await scanInto(w, step)
    }
    await w.findAll('button').find((b) => b.text() === '完成盘点').trigger('click')
    await flushPromises()
    expect(w.find('.confirm-message').text()).toBe(question)
    await confirmButton(w, '取消').trigger('click')
    await flushPromises()
    w.unmount()
  })

  it.each([
    // [how the sheet is left, answered with]
    ['← 返回', 'cancel'],
    ['← 返回', 'leave'],
    ['a menu entry', 'cancel'],
    ['a menu entry', 'leave'],
  ])('a typed count not saved asks before the sheet is left by %s (%s)', async (how, answer) => {
    scanBackEnd([])
    const w = await mountScanSheet()
    await w.find('tr[data-asset="ZC-2026-0001"] input[name=realQty]').setValue('0')
    if (how === '← 返回') await w.find('.page-title a').trigger('click')
    else navigate('dashboard')
    await flushPromises()
    expect(w.find('.confirm-mask .modal-title').text()).toBe('离开盘点明细')
    expect(w.find('.confirm-message').text()).toBe(leaveText)
    await confirmButton(w, answer === 'leave' ? '离开' : '取消').trigger('click')
    await flushPromises()
    expect(appState.route).toBe(answer === 'leave' ? (how === '← 返回' ? 'stocktakes' : 'dashboard') : 'stocktake-detail')
    if (answer === 'cancel') expect(document.activeElement).toBe(w.find('input[name=scanCode]').element)
    w.unmount()
  })

  it('closing the window with a typed note not saved asks; once saved it does not', async () => {
    scanBackEnd([])
    const w = await mountScanSheet()
    const closing = () => {
      const e = new Event('beforeunload', { cancelable: true })
      window.dispatchEvent(e)
      return e.defaultPrevented
    }
    expect(closing()).toBe(false)
    await w.find('tr[data-asset="ZC-2026-0001"] input[name=diffNote]').setValue('借出')
    expect(closing()).toBe(true)
    await w.findAll('button').find((b) => b.text() === '保存明细').trigger('click')
    await flushPromises()
    expect(closing()).toBe(false)
    w.unmount()
  })

  it.each([
    // [the action, what it needs from the back end]
    ['保存明细', {}],
    ['导出盘点报告', { ExportStocktake: vi.fn(async () => '/home/u/盘点报告.xlsx') }],
    ['打印盘点报告', { GetPrintSettings: vi.fn(async () => Promise.reject(new Error('登录状态已失效，请重新登录'))) }],
    ['只看未扫描', {}],
    ['未扫描的记为盘亏', {}],
  ])('after %s the scan box has the focus again', async (action, ops) => {
    scanBackEnd([], ops)
    const w = await mountScanSheet()
    const control = action === '只看未扫描' ? w.find('input[name=onlyUnscanned]') : w.findAll('button').find((b) => b.text() === action)
    control.element.focus()
    if (action === '只看未扫描') await control.setValue(true)
    else await control.trigger('click')
    await flushPromises()
    if (action === '未扫描的记为盘亏') {
      await confirmButton(w, '取消').trigger('click')
      await flushPromises()
    }
    expect(document.activeElement).toBe(w.find('input[name=scanCode]').element)
    w.unmount()
  })

  it.each([
    // [where the focus is, the key, whether the key goes to the scan box]
    ['the camera button', 'Z', true],
    ['the toggle', '1', true],
    ['nothing', 'z', true],
    ['the camera button', ' ', false],
    ['the camera button', 'Enter', false],
    ['a count field', '7', false],
    ['a button of a dialog', 'Z', false],
  ])('with the focus on %s, a key %j goes to the scan box: %s', async (where, key, diverted) => {
    scanBackEnd([])
    const w = await mountScanSheet()
    if (where === 'a button of a dialog') await w.find('[data-act=mark-missing]').trigger('click')
    const target = {
      'the camera button': () => w.find('[data-act=camera]').element,
      'the toggle': () => w.find('input[name=onlyUnscanned]').element,
      nothing: () => document.body,
      'a count field': () => w.find('input[name=realQty]').element,
      'a button of a dialog': () => confirmButton(w, '取消').element,
    }[where]()
    target.focus?.()
    if (target === document.body) document.activeElement?.blur()
    target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
    expect(document.activeElement === w.find('input[name=scanCode]').element).toBe(diverted)
    closeDialog(false)
    w.unmount()
  })

  it('a completed sheet shows every line, the filter gone with its toggle', async () => {
    const ops = scanBackEnd([])
    ops.GetStocktake.mockImplementation(async () => {
      const d = scanSheet([])
      d.items.forEach((l) => (l.diffNote = '说明'))
      return d
    })
    const w = await mountScanSheet()
    await w.find('input[name=onlyUnscanned]').setValue(true)
    expect(w.findAll('.line-table tbody tr')).toHaveLength(2)
    ops.GetStocktake.mockImplementation(async () => scanSheet([], { status: '已完成' }))
    await w.findAll('button').find((b) => b.text() === '完成盘点').trigger('click')
    await flushPromises()
    await confirmButton(w, '完成盘点').trigger('click')
    await flushPromises()
    expect(w.find('input[name=onlyUnscanned]').exists()).toBe(false)
    expect(w.findAll('.line-table tbody tr').map((r) => r.attributes('data-asset'))).toEqual(['ZC-2026-0001', 'ZC-2026-0002', 'ZC-2026-0003'])
    w.unmount()
  })

  it('an asset out of a category sheet is told by its category', async () => {
    const ops = scanBackEnd([])
    ops.GetStocktake.mockImplementation(async () => scanSheet([], { scopeType: '按分类', scopeValue: '电子设备' }))
    const w = await mountScanSheet()
    await scanInto(w, 'ZC-2026-0009')
    expect(toastMessages()).toEqual([['warn', 'ZC-2026-0009 不在本次盘点范围内（办公设备）']])
    w.unmount()
  })

  it('a mistyped unknown code is removed from the list and the store', async () => {
    const ops = scanBackEnd([{ code: 'ZC-2O26', kind: 'unknown', assetNo: '', name: '', dept: '', category: '', scannedAt: '2026-03-08 10:01:00' }])
    const w = await mountScanSheet()
    expect(w.findAll('[data-panel=unknown] thead th').map((t) => t.text())).toEqual(['编码', '扫描时间', '操作'])
    await w.find('[data-panel=unknown] [data-act=remove-code]').trigger('click')
    await flushPromises()
    await new Promise((r) => setTimeout(r, 40))
    await flushPromises()
    expect(w.find('[data-panel=unknown]').exists()).toBe(false)
    expect(ops.SaveStocktake).toHaveBeenCalledTimes(1)
    expect(ops.SaveStocktake.mock.calls[0][3]).toEqual([])
    expect(document.activeElement).toBe(w.find('input[name=scanCode]').element)
    w.unmount()
  })

  it('a scanned line shows a tick and its scan time in a column of its own', async () => {
    scanBackEnd([])
    const w = await mountScanSheet()
    const lastCell = (no) => w.find(`tr[data-asset="${no}"]`).findAll('td').at(-1)
    expect(lastCell('ZC-2026-0003').text()).toBe('✓2026-03-08 10:00:00')
    expect(lastCell('ZC-2026-0003').find('.scan-tick').exists()).toBe(true)
    expect(lastCell('ZC-2026-0001').text()).toBe('')
    w.unmount()
  })
})
