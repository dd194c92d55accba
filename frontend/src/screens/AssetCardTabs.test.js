import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import AssetCard from './AssetCard.vue'
import ConfirmDialog from '../components/ConfirmDialog.vue'
import { appState, navigate } from '../state.js'
import { button, cancelledError, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'
import { sizeText } from '../ledger/AssetAttachments.js'

const asset = {
  assetNo: 'ZC-2026-0007', name: '投影仪', category: '电子设备', model: '', brand: '', dept: '财务部',
  owner: '张三', location: '', purchaseDate: '2026-01-15', price: 3000, status: '维修', lifeYears: 5,
  residualRate: 5, remark: '', createdAt: '2026-01-15 09:00:00', updatedAt: '2026-01-15 09:00:00', images: [], issued: false,
}
const repair = {
  id: 4, maintNo: 'WX-2026-0004', assetNo: asset.assetNo, assetName: '投影仪', dept: '财务部', startDate: '2026-03-01',
  vendor: '', description: '不亮', cost: 0, endDate: '', result: '', status: '维修中', createdAt: '',
}
const files = [
  { id: 1, fileName: '发票.pdf', size: 2048, createdAt: '2026-03-01 10:00:00' },
  { id: 2, fileName: '合同.docx', size: 3 * 1024 * 1024, createdAt: '2026-03-02 10:00:00' },
]

function backEnd(overrides = {}) {
  return installApp({
    GetAsset: vi.fn(async () => asset),
    GetAssetHistory: vi.fn(async () => []),
    GetDepreciationSchedule: vi.fn(async () => ({ asset, rows: [], asOfRow: null })),
    GenerateAssetLabels: vi.fn(async () => []),
    GetAssetExtra: vi.fn(async () => null),
    ListMaintenance: vi.fn(async () => ({ items: [repair], total: 1, totalCost: 0 })),
    CompleteMaintenance: vi.fn(async () => ({ ...repair, status: '已完成' })),
    ListAssetAttachments: vi.fn(async () => files),
    AddAssetAttachment: vi.fn(async () => files[0]),
    SaveAssetAttachment: vi.fn(async () => '/home/u/发票.pdf'),
    DeleteAssetAttachment: vi.fn(async () => null),
    ...overrides,
  })
}

async function mountCard() {
  const w = mount({ components: { AssetCard, ConfirmDialog }, template: '<AssetCard /><ConfirmDialog />' }, { attachTo: document.body })
  await flushPromises()
  return w
}

beforeEach(() => {
  resetAppState()
  appState.user = { id: 1, username: 'admin', name: '管理员', role: 'admin' }
  navigate('asset-card', { assetNo: 'ZC-2026-0007' })
})
afterEach(() => {
  removeApp()
  document.body.innerHTML = ''
})

describe('the asset card tabs 维修 and 附件', () => {
  it('lists the tabs in order', async () => {
    backEnd()
    const w = await mountCard()
    expect(w.findAll('.tabs .tab').map((t) => t.text())).toEqual(['履历', '折旧明细', '维修', '附件'])
  })

  it('shows the asset\'s repairs and completes one, reloading the asset', async () => {
    const ops = backEnd()
    const w = await mountCard()
    await w.find('[data-tab=maintenance]').trigger('click')
    await flushPromises()
    expect(ops.ListMaintenance).toHaveBeenCalledWith({ assetNo: 'ZC-2026-0007', page: 1, pageSize: 1000 })
    expect(w.findAll('.card-maintenance-table tbody td').map((t) => t.text())).toEqual([
      'WX-2026-0004', '2026-03-01', '-', '不亮', '¥0.00', '-', '-', '维修中', '完成',
    ])
    expect(w.find('[data-act=create-maintenance]').exists()).toBe(true)
    await w.find('.card-maintenance-table .link').trigger('click')
    await w.find('textarea[name=result]').setValue('修好')
    await button(w, '确认完成').trigger('click')
    await flushPromises()
    expect(ops.CompleteMaintenance).toHaveBeenCalledTimes(1)
    expect(ops.GetAsset).toHaveBeenCalledTimes(2)
    expect(ops.ListMaintenance).toHaveBeenCalledTimes(2)
    // The completion is part of the history, read again.
    expect(ops.GetAssetHistory).toHaveBeenCalledTimes(2)
  })

  it('offers no new repair for a scrapped asset', async () => {
    backEnd({ GetAsset: vi.fn(async () => ({ ...asset, status: '报废' })) })
    const w = await mountCard()
    await w.find('[data-tab=maintenance]').trigger('click')
    await flushPromises()
    expect(w.find('[data-act=create-maintenance]').exists()).toBe(false)
  })

  it('lists the attachments, uploads, saves a copy and deletes after asking', async () => {
    const ops = backEnd()
    const w = await mountCard()
    await w.find('[data-tab=attachments]').trigger('click')
    await flushPromises()
    expect(w.findAll('.attachment-table tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))).toEqual([
      ['发票.pdf', '2.0 KB', '2026-03-01 10:00:00', '下载删除'],
      ['合同.docx', '3.0 MB', '2026-03-02 10:00:00', '下载删除'],
    ])
    await w.find('[data-act=upload]').trigger('click')
    await flushPromises()
    expect(ops.AddAssetAttachment).toHaveBeenCalledWith('ZC-2026-0007')
    expect(ops.GetAssetHistory).toHaveBeenCalledTimes(2)
    await w.find('[data-attachment="1"] [data-act=save]').trigger('click')
    await flushPromises()
    expect(ops.SaveAssetAttachment).toHaveBeenCalledWith(1)
    expect(toastMessages()).toEqual([['success', '已上传附件 发票.pdf'], ['success', '附件已保存：/home/u/发票.pdf']])
    await w.find('[data-attachment="2"] [data-act=delete]').trigger('click')
    await flushPromises()
    expect(document.body.textContent).toContain('确定删除附件“合同.docx”吗？删除后不可恢复。')
    document.querySelector('.confirm-mask .btn-danger').click()
    await flushPromises()
    expect(ops.DeleteAssetAttachment).toHaveBeenCalledWith(2)
    expect(ops.ListAssetAttachments).toHaveBeenCalledTimes(3)
    expect(ops.GetAssetHistory).toHaveBeenCalledTimes(3)
  })

  it('a cancelled upload shows nothing, and an operator cannot delete', async () => {
    appState.user = { id: 2, username: 'op', name: '操作员', role: 'operator' }
    backEnd({ AddAssetAttachment: vi.fn(async () => Promise.reject(cancelledError())) })
    const w = await mountCard()
    await w.find('[data-tab=attachments]').trigger('click')
    await flushPromises()
    expect(w.find('[data-act=delete]').exists()).toBe(false)
    await w.find('[data-act=upload]').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([])
  })

  it.each([
    [0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [20 * 1024 * 1024, '20.0 MB'],
  ])('writes %d bytes as %s', (n, text) => {
    expect(sizeText(n)).toBe(text)
  })
})
