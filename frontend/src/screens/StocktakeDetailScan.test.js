import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import StocktakeDetail from './StocktakeDetail.vue'
import ConfirmDialog from '../components/ConfirmDialog.vue'
import { appState } from '../state.js'
import { installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

function scanLine(id, assetNo, extra = {}) {
  return { id, takeNo: 'PD-2026-0007', assetNo, assetName: `资产${id}`, category: '电子设备', dept: '财务部', owner: '赵六', bookQty: 1, realQty: 1, diffType: '正常', diffNote: '', scannedAt: '', ...extra }
}

function scanSheet(extraCodes = []) {
  return {
    take: { id: 7, takeNo: 'PD-2026-0007', name: '扫码盘点', scopeType: '按部门', scopeValue: '财务部', takeDate: '2026-03-08', status: '进行中', createdAt: '2026-03-08 09:30:00' },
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

function scanBackEnd(extraCodes) {
  return installApp({
    GetStocktake: vi.fn(async () => scanSheet(extraCodes)),
    SaveStocktake: vi.fn(async () => null),
    FindAssetByCode: vi.fn(async (code) => findByCode(code)),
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
