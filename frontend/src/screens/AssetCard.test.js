import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import AssetCard from './AssetCard.vue'
import AssetNoLink from '../components/AssetNoLink.vue'
import { CARD_FIELDS, asOfFigures, documentRoute, eventLook, fieldText } from '../ledger/AssetCard.js'
import { appState, navigate } from '../state.js'
import { monthText } from '../format.js'
import { cancelledError, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

const asset = {
  assetNo: 'ZC-2026-0007',
  name: '联想笔记本电脑',
  category: '电子设备',
  model: 'T14',
  brand: '联想',
  dept: '财务部',
  owner: '张三',
  location: '',
  purchaseDate: '2026-01-15',
  price: 12000,
  status: '在用',
  lifeYears: 5,
  residualRate: 5,
  remark: '',
  images: [{ id: 1, assetNo: 'ZC-2026-0007', filePath: '/data/images/a.png', sort: 0 }],
  issued: true,
}

const events = [
  { time: '2026-01-15 09:00:00', kind: 'register', title: '登记入账', detail: '采购日期：2026-01-15', docNo: '', operator: '管理员甲' },
  { time: '2026-01-20 10:00:00', kind: 'issue', title: '领用', detail: '领用人：李四（行政部），领用日期：2026-01-20', docNo: 'LY-2026-0001', operator: '王晓东' },
  { time: '2026-02-01 10:00:00', kind: 'stocktake', title: '盘点', detail: '一季度盘点：盘亏', docNo: 'PD-2026-0002', operator: '' },
]

function row(period, months, opening, net, status = '正常') {
  return { period, months, opening, charge: opening - net, accumulated: 12000 - net, netValue: net, status }
}

const thisMonth = monthText()
const schedule = {
  asset: { ...asset, images: null },
  rows: [row('2026-01', 1, 12000, 11810), row(thisMonth, 2, 11810, 11620), row('2099-12', 60, 790, 600, '已提足')],
  asOfRow: row(thisMonth, 2, 11810, 11620),
}

function backEnd(overrides = {}) {
  return installApp({
    GetAsset: vi.fn(async () => asset),
    GetAssetHistory: vi.fn(async () => events),
    GetDepreciationSchedule: vi.fn(async () => schedule),
    GenerateAssetLabels: vi.fn(async () => [{ assetNo: asset.assetNo, barcode: 'data:image/png;base64,AA', qrCode: 'data:image/png;base64,BB' }]),
    ReadAssetImage: vi.fn(async () => 'data:image/png;base64,CC'),
    ExportDepreciationSchedule: vi.fn(async () => '/home/u/资产折旧明细表_ZC-2026-0007.xlsx'),
    ...overrides,
  })
}

async function mountCard() {
  const w = mount(AssetCard)
  await flushPromises()
  return w
}

beforeEach(() => {
  resetAppState()
  appState.user = { id: 2, username: 'oper01', name: '王晓东', role: 'operator' }
  navigate('asset-card', { assetNo: 'ZC-2026-0007' })
})

afterEach(removeApp)

describe('asset card rules', () => {
  it('shows the form fields in the grid order, money with cents and blanks as "-"', () => {
    expect(CARD_FIELDS.map((f) => f.label)).toEqual([
      '资产编号', '资产名称', '资产分类', '规格型号', '品牌', '使用部门', '责任人', '存放地点',
      '采购日期', '采购金额（元）', '资产状态', '折旧年限（年）', '残值率（%）', '备注',
    ])
    const price = CARD_FIELDS.find((f) => f.key === 'price')
    const place = CARD_FIELDS.find((f) => f.key === 'location')
    const life = CARD_FIELDS.find((f) => f.key === 'lifeYears')
    expect(fieldText(asset, price)).toBe('¥12,000.00')
    expect(fieldText(asset, place)).toBe('-')
    expect(fieldText(asset, life)).toBe('5')
  })

  it.each([
    ['register', '＋', 'blue'],
    ['edit', '✎', 'gray'],
    ['issue', '↗', 'orange'],
    ['return', '↙', 'green'],
    ['transfer', '⇄', 'blue'],
    ['scrap', '✕', 'red'],
    ['stocktake', '✓', 'green'],
    ['repair', '⚒', 'orange'],
    ['repaired', '⚒', 'green'],
    ['attach', '⎘', 'blue'],
    ['detach', '⎘', 'gray'],
    ['purchase', '¥', 'gray'],
    ['unknown', '•', 'gray'],
  ])('a %s event has its icon and colour', (kind, icon, colour) => {
    expect(eventLook(kind)).toEqual({ icon, colour })
  })

  it.each([
    [{ kind: 'issue', docNo: 'LY-2026-0001' }, ['issues', {}]],
    [{ kind: 'return', docNo: 'LY-2026-0001' }, ['issues', {}]],
    [{ kind: 'transfer', docNo: 'CZ-2026-0001' }, ['disposals', {}]],
    [{ kind: 'scrap', docNo: 'CZ-2026-0002' }, ['disposals', {}]],
    [{ kind: 'stocktake', docNo: 'PD-2026-0002' }, ['stocktake-detail', { takeNo: 'PD-2026-0002' }]],
    [{ kind: 'repair', docNo: 'WX-2026-0001' }, ['maintenance', {}]],
    [{ kind: 'repaired', docNo: 'WX-2026-0001' }, ['maintenance', {}]],
    [{ kind: 'attach', docNo: '' }, null],
    [{ kind: 'register', docNo: '' }, null],
    [{ kind: 'issue', docNo: '' }, null],
  ])('the document of %o leads to %o', (e, to) => {
    expect(documentRoute(e)).toEqual(to)
  })

  it('gives the four as-of figures', () => {
    expect(asOfFigures(asset, { months: 18, accumulated: 3420, netValue: 8580 }).map((f) => [f.label, f.value])).toEqual([
      ['原值', '¥12,000.00'],
      ['累计折旧', '¥3,420.00'],
      ['净值', '¥8,580.00'],
      ['已提月数', '18'],
    ])
    expect(asOfFigures(asset, null).map((f) => f.value)).toEqual(['¥12,000.00', '¥0.00', '¥0.00', '0'])
  })
})

describe('asset card screen', () => {
  it.each([
    [{ supplier: '京东', invoiceNo: 'FP-9', warrantyUntil: '2099-01-31' }, ['京东', 'FP-9', '2099-01-31'], '保修中'],
    [{ supplier: '', invoiceNo: '', warrantyUntil: '2020-01-31' }, ['-', '-', '2020-01-31'], '已过保'],
    [{ supplier: '', invoiceNo: '', warrantyUntil: '' }, ['-', '-', '-'], null],
  ])('shows the purchase papers %j', async (extra, values, tag) => {
    const ops = backEnd({ GetAssetExtra: vi.fn(async () => ({ assetNo: asset.assetNo, ...extra })) })
    const w = await mountCard()
    expect(ops.GetAssetExtra).toHaveBeenCalledWith('ZC-2026-0007')
    expect(w.findAll('.purchase-fields .field-label').map((x) => x.text())).toEqual(['供应商', '发票号', '保修截止日期'])
    expect(w.findAll('.purchase-fields .field-value').map((x) => x.text())).toEqual(values)
    const t = w.find('.purchase-fields .warranty-tag')
    expect(t.exists() ? t.text() : null).toBe(tag)
  })

  it('is whole without the purchase papers when they cannot be read', async () => {
    backEnd({ GetAssetExtra: vi.fn(async () => Promise.reject(new Error('资产不存在'))) })
    const w = await mountCard()
    expect(w.find('[data-head=assetNo]').text()).toBe('ZC-2026-0007')
    expect(w.find('.purchase-fields').exists()).toBe(false)
    expect(toastMessages()).toEqual([])
  })

  it('loads the asset, its history, its schedule for this month, its label and pictures', async () => {
    const ops = backEnd()
    const w = await mountCard()
    expect(ops.GetAsset).toHaveBeenCalledWith('ZC-2026-0007')
    expect(ops.GetAssetHistory).toHaveBeenCalledWith('ZC-2026-0007')
    expect(ops.GetDepreciationSchedule).toHaveBeenCalledWith('ZC-2026-0007', thisMonth)
    expect(ops.GenerateAssetLabels).toHaveBeenCalledWith(['ZC-2026-0007'])
    expect(ops.ReadAssetImage).toHaveBeenCalledWith('/data/images/a.png')
    expect(w.find('[data-head=assetNo]').text()).toBe('ZC-2026-0007')
    expect(w.find('[data-head=name]').text()).toBe('联想笔记本电脑')
    expect(w.findAll('.page-title .tag').map((t) => t.text())).toEqual(['在用', '已领用'])
    expect(w.findAll('.field-label').map((l) => l.text())).toEqual(CARD_FIELDS.map((f) => f.label))
    expect(w.find('[data-field=price] .field-value').text()).toBe('¥12,000.00')
    expect(w.find('.symbol-barcode').attributes('src')).toBe('data:image/png;base64,AA')
    expect(w.find('.symbol-qr').attributes('src')).toBe('data:image/png;base64,BB')
    expect(w.find('.picture img').attributes('src')).toBe('data:image/png;base64,CC')
  })

  it('draws the timeline oldest first with operators and document links', async () => {
    backEnd()
    const w = await mountCard()
    const items = w.findAll('.event')
    expect(items.map((i) => i.attributes('data-kind'))).toEqual(['register', 'issue', 'stocktake'])
    expect(items.map((i) => i.classes().find((c) => c.startsWith('event-')))).toEqual(['event-blue', 'event-orange', 'event-green'])
    expect(items[0].find('.event-title').text()).toBe('登记入账')
    expect(items[0].find('.event-operator').text()).toBe('操作人：管理员甲')
    expect(items[0].find('.event-doc').exists()).toBe(false)
    expect(items[2].find('.event-operator').exists()).toBe(false)
    expect(items[1].find('.event-detail').text()).toBe('领用人：李四（行政部），领用日期：2026-01-20')

    await items[2].find('.event-doc').trigger('click')
    expect(appState.route).toBe('stocktake-detail')
    expect(appState.params).toEqual({ takeNo: 'PD-2026-0002' })
  })

  it('shows the schedule with this month marked and the figures of the month picked', async () => {
    const ops = backEnd()
    const w = await mountCard()
    await w.find('[data-tab=schedule]').trigger('click')
    const rows = w.findAll('.schedule-table tbody tr[data-period]')
    expect(rows.map((r) => r.attributes('data-period'))).toEqual(['2026-01', thisMonth, '2099-12'])
    expect(rows.map((r) => r.classes('current'))).toEqual([false, true, false])
    expect(rows[0].findAll('td').map((c) => c.text())).toEqual(['2026-01', '1', '¥12,000.00', '¥190.00', '¥190.00', '¥11,810.00', '正常'])
    expect(w.findAll('.as-of-figure').map((c) => c.find('.as-of-value').text())).toEqual(['¥12,000.00', '¥380.00', '¥11,620.00', '2'])

    ops.GetDepreciationSchedule.mockResolvedValueOnce({ ...schedule, asOfRow: row('2025-12', 0, 12000, 12000) })
    await w.find('input[name=asOf]').setValue('2025-12')
    await flushPromises()
    expect(ops.GetDepreciationSchedule).toHaveBeenLastCalledWith('ZC-2026-0007', '2025-12')
    expect(w.findAll('.as-of-figure').map((c) => c.find('.as-of-value').text())).toEqual(['¥12,000.00', '¥0.00', '¥12,000.00', '0'])

    ops.GetDepreciationSchedule.mockRejectedValueOnce(new Error('期间格式不正确，应为 YYYY-MM'))
    await w.find('input[name=asOf]').trigger('change')
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '期间格式不正确，应为 YYYY-MM']])
  })

  it('exports the schedule and shows where it went; a closed dialog shows nothing', async () => {
    const ops = backEnd()
    const w = await mountCard()
    await w.find('[data-tab=schedule]').trigger('click')
    await w.find('[data-act=export]').trigger('click')
    await flushPromises()
    expect(ops.ExportDepreciationSchedule).toHaveBeenCalledWith('ZC-2026-0007')
    expect(toastMessages()).toEqual([['success', '导出成功：/home/u/资产折旧明细表_ZC-2026-0007.xlsx']])
    appState.toasts = []
    ops.ExportDepreciationSchedule.mockRejectedValueOnce(cancelledError())
    await w.find('[data-act=export]').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([])
  })

  it('opens the form to edit and the label preview to print', async () => {
    backEnd()
    const w = await mountCard()
    await w.find('[data-act=label]').trigger('click')
    expect(w.find('.modal-title').text()).toBe('资产标签打印预览')
    await w.find('[data-act=edit]').trigger('click')
    expect(appState.route).toBe('asset-form')
    expect(appState.params).toEqual({ assetNo: 'ZC-2026-0007' })
  })

  it('shows the error of an unknown asset', async () => {
    backEnd({ GetAsset: vi.fn(async () => Promise.reject(new Error('资产不存在或已被删除'))) })
    const w = await mountCard()
    expect(toastMessages()).toEqual([['error', '资产不存在或已被删除']])
    expect(w.find('.field-grid').exists()).toBe(false)
  })
})

describe('asset number link', () => {
  it('opens the card of its asset', async () => {
    navigate('assets')
    const w = mount(AssetNoLink, { props: { assetNo: 'ZC-2026-0009' } })
    expect(w.text()).toBe('ZC-2026-0009')
    await w.find('a').trigger('click')
    expect(appState.route).toBe('asset-card')
    expect(appState.params).toEqual({ assetNo: 'ZC-2026-0009' })
  })

  it('draws nothing without a number', () => {
    const w = mount(AssetNoLink, { props: { assetNo: '' } })
    expect(w.find('a').exists()).toBe(false)
  })
})
