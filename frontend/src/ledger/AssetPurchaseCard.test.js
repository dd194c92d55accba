import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import AssetForm from '../screens/AssetForm.vue'
import { appState } from '../state.js'
import { installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'
import { checkPurchase, daysBetween, purchaseChanged, purchaseFailure, warrantyState } from './AssetPurchaseRules.js'

const stored = {
  assetNo: 'ZC-2026-0007', name: '投影仪', category: '电子设备', model: '', brand: '', dept: '财务部',
  owner: '张三', location: '', purchaseDate: '2026-01-05', price: 3000, status: '在用', lifeYears: 5,
  residualRate: 5, remark: '', images: [], issued: false,
}

function backend(extra = {}) {
  return installApp({
    GetNextAssetNo: vi.fn(async () => 'ZC-2026-0008'),
    GetAsset: vi.fn(async () => stored),
    GetAssetExtra: vi.fn(async () => ({ assetNo: 'ZC-2026-0007', supplier: '京东', invoiceNo: 'FP-1', warrantyUntil: '2027-01-05' })),
    SaveAsset: vi.fn(async (input) => ({ ...stored, ...input, assetNo: input.assetNo || 'ZC-2026-0008' })),
    SaveAssetExtra: vi.fn(async (p) => p),
    ...extra,
  })
}

async function mountForm(params) {
  appState.categories = [{ id: 1, name: '电子设备', sort: 1, enabled: true }]
  appState.departments = [{ id: 1, name: '财务部', sort: 1, enabled: true }]
  appState.route = 'asset-form'
  appState.params = params
  const w = mount(AssetForm)
  await flushPromises()
  return w
}

async function fillNew(w) {
  await w.find('[name=name]').setValue('扫描仪')
  await w.find('[name=category]').setValue('电子设备')
  await w.find('[name=dept]').setValue('财务部')
  await w.find('[name=owner]').setValue('李四')
  await w.find('[name=price]').setValue('800')
}

beforeEach(() => {
  resetAppState()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2026, 2, 10, 10, 15, 0))
})
afterEach(() => {
  vi.useRealTimers()
  removeApp()
})

describe('the form card 采购与保修', () => {
  it.each([
    [{ supplier: '供'.repeat(51), invoiceNo: '9'.repeat(31) }, '供应商不能超过 50 个字符'],
    [{ supplier: '供'.repeat(50), invoiceNo: '9'.repeat(31) }, '发票号不能超过 30 个字符'],
    [{ warrantyUntil: '2026/1/1' }, '请选择正确的保修截止日期'],
    [{ supplier: ' 京东 ', invoiceNo: '9'.repeat(30), warrantyUntil: '2026-01-01' }, ''],
  ])('checks %j as %j', (p, message) => {
    expect(checkPurchase({ supplier: '', invoiceNo: '', warrantyUntil: '', ...p })).toBe(message)
  })

  it('tells a change from the stored fields', () => {
    const s = { supplier: '京东', invoiceNo: '', warrantyUntil: '' }
    expect(purchaseChanged({ ...s, supplier: ' 京东 ' }, s)).toBe(false)
    expect(purchaseChanged({ ...s, invoiceNo: 'A' }, s)).toBe(true)
    expect(purchaseChanged(s, null)).toBe(true)
    expect(purchaseFailure('磁盘已满')).toBe('资产已保存，采购信息保存失败：磁盘已满')
  })

  it('shows the stored fields when editing and saves a change after the asset', async () => {
    const ops = backend()
    const w = await mountForm({ assetNo: 'ZC-2026-0007' })
    expect(ops.GetAssetExtra).toHaveBeenCalledWith('ZC-2026-0007')
    expect(w.find('.purchase-card .card-title').text()).toBe('采购与保修')
    expect(w.find('[name=supplier]').element.value).toBe('京东')
    expect(w.find('[name=invoiceNo]').element.value).toBe('FP-1')
    expect(w.find('[name=warrantyUntil]').element.value).toBe('2027-01-05')
    await w.find('[name=warrantyUntil]').setValue('2028-01-05')
    await w.find('[data-act=save]').trigger('click')
    await flushPromises()
    expect(ops.SaveAssetExtra).toHaveBeenCalledWith({
      assetNo: 'ZC-2026-0007', supplier: '京东', invoiceNo: 'FP-1', warrantyUntil: '2028-01-05',
    })
    expect(ops.SaveAsset.mock.invocationCallOrder[0]).toBeLessThan(ops.SaveAssetExtra.mock.invocationCallOrder[0])
    expect(toastMessages()).toEqual([['success', '资产信息已保存']])
    expect(appState.route).toBe('assets')
  })

  it('saves nothing extra when nothing changed, nor for a new asset left blank', async () => {
    let ops = backend()
    let w = await mountForm({ assetNo: 'ZC-2026-0007' })
    await w.find('[data-act=save]').trigger('click')
    await flushPromises()
    expect(ops.SaveAsset).toHaveBeenCalledTimes(1)
    expect(ops.SaveAssetExtra).not.toHaveBeenCalled()
    w.unmount()

    ops = backend()
    w = await mountForm({})
    expect(ops.GetAssetExtra).not.toHaveBeenCalled()
    await fillNew(w)
    await w.find('[data-act=save]').trigger('click')
    await flushPromises()
    expect(ops.SaveAsset).toHaveBeenCalledTimes(1)
    expect(ops.SaveAssetExtra).not.toHaveBeenCalled()
  })

  it('gives a new asset its papers under the number it was saved with', async () => {
    const ops = backend()
    const w = await mountForm({})
    await fillNew(w)
    await w.find('[name=supplier]').setValue('苏宁')
    await w.find('[data-act=save]').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['success', '资产新增成功']])
    expect(ops.SaveAssetExtra).toHaveBeenCalledWith({ assetNo: 'ZC-2026-0008', supplier: '苏宁', invoiceNo: '', warrantyUntil: '' })
    expect(toastMessages()).toEqual([['success', '资产新增成功']])
  })

  it('a failed save of the papers leaves the asset saved and says so', async () => {
    const ops = backend({ SaveAssetExtra: vi.fn(async () => Promise.reject(new Error('发票号不能超过 30 个字符'))) })
    const w = await mountForm({ assetNo: 'ZC-2026-0007' })
    await w.find('[name=invoiceNo]').setValue('FP-2')
    await w.find('[data-act=save]').trigger('click')
    await flushPromises()
    expect(ops.SaveAsset).toHaveBeenCalledTimes(1)
    expect(toastMessages()).toEqual([['error', '资产已保存，采购信息保存失败：发票号不能超过 30 个字符']])
    expect(appState.route).toBe('assets')
  })

  it('an unreadable stored row is never saved over', async () => {
    const ops = backend({ GetAssetExtra: vi.fn(async () => Promise.reject(new Error('本地数据库初始化失败'))) })
    const w = await mountForm({ assetNo: 'ZC-2026-0007' })
    expect(w.find('.form-error').exists()).toBe(false)
    await w.find('[name=supplier]').setValue('京东')
    await w.find('[data-act=save]').trigger('click')
    await flushPromises()
    expect(ops.SaveAsset).toHaveBeenCalledTimes(1)
    expect(ops.SaveAssetExtra).not.toHaveBeenCalled()
  })
})

describe('the warranty tag', () => {
  it.each([
    ['', null],
    ['2026-03-09', { text: '已过保', color: 'red' }],
    ['2026-03-10', { text: '0 天后到期', color: 'orange' }],
    ['2026-04-09', { text: '30 天后到期', color: 'orange' }],
    ['2026-04-10', { text: '保修中', color: 'green' }],
  ])('a warranty to %j reads %j on 2026-03-10', (until, tag) => {
    expect(warrantyState(until, '2026-03-10')).toEqual(tag)
  })

  it('counts calendar days across a change of month and year', () => {
    expect(daysBetween('2025-12-31', '2026-01-30')).toBe(30)
    expect(daysBetween('2024-02-28', '2024-03-01')).toBe(2)
  })
})
