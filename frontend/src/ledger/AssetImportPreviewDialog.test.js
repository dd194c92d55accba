import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import AssetImportPreviewDialog from './AssetImportPreviewDialog.vue'
import { deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

function line(row, action, extra = {}) {
  return { row, action, assetNo: '', name: '', category: '', dept: '', price: 0, reason: '', changes: [], ...extra }
}

// An update of an exported ledger: two changed rows, one unchanged, one new, two refused.
const UPDATE = {
  id: 'stage-7',
  file: '台账.xlsx',
  total: 6,
  mode: 'update',
  rows: [
    line(3, '更新', {
      assetNo: 'ZC-2025-0001',
      name: '联想笔记本电脑',
      category: '电子设备',
      dept: '财务部',
      price: 6999,
      changes: [
        { field: '使用部门', from: '信息中心', to: '财务部' },
        { field: '责任人', from: '张三', to: '李四' },
      ],
    }),
    line(4, '无变化', { assetNo: 'ZC-2025-0002', name: '办公桌', category: '家具', dept: '行政部', price: 1200 }),
    line(5, '错误', { assetNo: 'ZC-2025-0003', name: '旧电脑', category: '电子设备', dept: '信息中心', price: 3000, reason: '已报废资产不能通过导入修改' }),
    line(6, '新增', { assetNo: 'ZC-2025-0009', name: '投影仪', category: '电子设备', dept: '信息中心', price: 3800.25 }),
    line(7, '更新', {
      assetNo: 'ZC-2025-0004',
      name: '打印机',
      category: '办公设备',
      dept: '财务部',
      price: 2600,
      changes: [{ field: '采购金额', from: '2500', to: '2600' }],
    }),
    line(8, '错误', { name: '坏行', reason: '采购金额格式不正确' }),
  ],
}

function mountDialog(preview = UPDATE) {
  return mount(AssetImportPreviewDialog, { props: { preview } })
}

function cells(w) {
  return w.findAll('tr.preview-row').map((r) => r.findAll('td').map((c) => c.text()))
}

function filters(w) {
  return w.findAll('.preview-filter').map((f) => [f.find('.preview-filter-text').text(), f.find('.preview-filter-count').text(), f.attributes('disabled') !== undefined])
}

enableAutoUnmount(afterEach)
beforeEach(resetAppState)
afterEach(() => {
  removeApp()
  vi.restoreAllMocks()
})

describe('AssetImportPreviewDialog', () => {
  it('shows the file, the way in, the counts and every row, errors first', () => {
    const w = mountDialog()
    expect(w.find('.modal-title').text()).toBe('导入预览')
    expect(w.find('.modal').classes()).toContain('modal-wide')
    expect(w.find('[data-fig=file]').text()).toBe('台账.xlsx')
    expect(w.find('[data-fig=mode]').text()).toBe('导入更新已有资产')
    expect(w.find('[data-fig=total]').text()).toBe('6')
    expect(filters(w)).toEqual([
      ['全部', '6', false],
      ['新增', '1', false],
      ['更新', '2', false],
      ['无变化', '1', false],
      ['错误', '2', false],
    ])
    expect(w.findAll('thead th').map((t) => t.text())).toEqual([
      'Excel 行号',
      '处理方式',
      '资产编号',
      '资产名称',
      '分类',
      '使用部门',
      '采购金额',
      '变更内容 / 错误原因',
    ])
    expect(cells(w)).toEqual([
      ['第 5 行', '错误', 'ZC-2025-0003', '旧电脑', '电子设备', '信息中心', '¥3,000.00', '已报废资产不能通过导入修改'],
      ['第 8 行', '错误', '-', '坏行', '-', '-', '-', '采购金额格式不正确'],
      ['第 3 行', '更新', 'ZC-2025-0001', '联想笔记本电脑', '电子设备', '财务部', '¥6,999.00', '使用部门：信息中心 → 财务部责任人：张三 → 李四'],
      ['第 4 行', '无变化', 'ZC-2025-0002', '办公桌', '家具', '行政部', '¥1,200.00', '-'],
      ['第 6 行', '新增', 'ZC-2025-0009', '投影仪', '电子设备', '信息中心', '¥3,800.25', '-'],
      ['第 7 行', '更新', 'ZC-2025-0004', '打印机', '办公设备', '财务部', '¥2,600.00', '采购金额：¥2,500.00 → ¥2,600.00'],
    ])
    expect(w.findAll('tr.preview-row')[2].findAll('.preview-change').map((c) => c.text())).toEqual([
      '使用部门：信息中心 → 财务部',
      '责任人：张三 → 李四',
    ])
    const tags = w.findAll('tr.preview-row .tag').map((t) => [t.text(), t.classes().find((c) => c.startsWith('tag-'))])
    expect(tags.slice(0, 5)).toEqual([
      ['错误', 'tag-red'],
      ['错误', 'tag-red'],
      ['更新', 'tag-blue'],
      ['无变化', 'tag-gray'],
      ['新增', 'tag-green'],
    ])
    expect(w.findAll('.preview-reason-error').map((r) => r.text())).toEqual(['已报废资产不能通过导入修改', '采购金额格式不正确'])
    expect(w.find('[data-act=confirm]').text()).toBe('确认导入 3 条')
    expect(w.find('[data-act=confirm]').attributes('disabled')).toBeUndefined()
    expect(w.find('[data-act=cancel]').text()).toBe('取消')
  })

  it.each([
    ['错误', [5, 8]],
    ['更新', [3, 7]],
    ['无变化', [4]],
    ['新增', [6]],
    ['all', [5, 8, 3, 4, 6, 7]],
  ])('the filter %s shows rows %j and is marked pressed', async (key, wanted) => {
    const w = mountDialog()
    if (key !== 'all') await w.find('[data-filter=错误]').trigger('click')
    await w.find(`[data-filter=${key}]`).trigger('click')
    expect(cells(w).map((c) => Number(c[0].replace(/\D/g, '')))).toEqual(wanted)
    expect(w.findAll('.preview-filter.active').map((f) => f.attributes('data-filter'))).toEqual([key])
    expect(w.find(`[data-filter=${key}]`).attributes('aria-pressed')).toBe('true')
    // Filtering shows; it never changes what a confirm stores.
    expect(w.find('[data-act=confirm]').text()).toBe('确认导入 3 条')
  })

  it.each([
    ['an update of changed, unchanged, new and refused rows', UPDATE.rows, { 新增: 1, 更新: 2, 无变化: 1, 错误: 2 }, 3],
    ['updates that change nothing', [line(3, '无变化'), line(4, '无变化'), line(5, '更新', { changes: [{ field: '备注', from: '', to: 'x' }] })], { 新增: 0, 更新: 1, 无变化: 2, 错误: 0 }, 1],
    ['new rows only', [line(3, '新增'), line(4, '新增')], { 新增: 2, 更新: 0, 无变化: 0, 错误: 0 }, 2],
  ])('the counts of %s add up to the file and agree with the confirm', (_, rows, counts, stored) => {
    const w = mountDialog({ id: 'n', file: 'n.xlsx', total: rows.length, mode: 'update', rows })
    const shown = Object.fromEntries(filters(w).map(([text, count]) => [text, Number(count)]))
    expect(shown).toEqual({ 全部: rows.length, ...counts })
    expect(w.find('[data-act=confirm]').text()).toBe(`确认导入 ${stored} 条`)
  })

  it('a create preview has no updates: that filter is disabled', () => {
    const w = mountDialog({ id: 'c', file: 'x.xlsx', total: 2, mode: 'create', rows: [line(3, '新增', { name: 'a' }), line(4, '错误', { reason: '请填写资产名称' })] })
    expect(w.find('[data-fig=mode]').text()).toBe('导入新资产')
    expect(filters(w)).toEqual([
      ['全部', '2', false],
      ['新增', '1', false],
      ['更新', '0', true],
      ['无变化', '0', true],
      ['错误', '1', false],
    ])
    expect(w.find('.preview-filter-error').attributes('data-filter')).toBe('错误')
  })

  it.each([
    ['only refused rows', [line(3, '错误', { reason: '资产编号已存在' })]],
    ['only unchanged rows', [line(3, '无变化')]],
    ['no rows at all', []],
  ])('with %s the confirm is disabled and sends nothing', async (_, rows) => {
    const ConfirmImport = vi.fn()
    installApp({ ConfirmImport })
    const w = mountDialog({ id: 'z', file: 'z.xlsx', total: rows.length, mode: 'update', rows })
    const confirm = w.find('[data-act=confirm]')
    expect(confirm.text()).toBe('确认导入 0 条')
    expect(confirm.attributes('disabled')).toBeDefined()
    await confirm.trigger('click')
    expect(ConfirmImport).not.toHaveBeenCalled()
    if (!rows.length) expect(w.find('.table-state').text()).toBe('暂无数据')
  })

  it('confirms the staged id once, holds every way out while it runs, then hands the result on', async () => {
    const d = deferred()
    const ConfirmImport = vi.fn(() => d.promise)
    installApp({ ConfirmImport })
    const w = mountDialog()
    await w.find('[data-act=confirm]').trigger('click')
    await w.find('[data-act=confirm]').trigger('click')
    expect(ConfirmImport).toHaveBeenCalledTimes(1)
    expect(ConfirmImport).toHaveBeenCalledWith('stage-7')
    expect(w.find('[data-act=confirm]').text()).toBe('导入中…')
    expect(w.find('[data-act=confirm]').attributes('disabled')).toBeDefined()
    expect(w.find('[data-act=cancel]').attributes('disabled')).toBeDefined()
    await w.find('.modal-close').trigger('click')
    await w.find('.modal-mask').trigger('mousedown')
    expect(w.emitted('close')).toBeUndefined()
    const result = { total: 6, success: 3, errors: [{ row: 5, reason: '已报废资产不能通过导入修改' }], file: '台账.xlsx' }
    d.resolve(result)
    await flushPromises()
    expect(w.emitted('imported')).toEqual([[result]])
    expect(toastMessages()).toEqual([])
  })

  it('a refused confirm puts the message in the red box, not a toast, and may be tried again', async () => {
    const ConfirmImport = vi
      .fn()
      .mockRejectedValueOnce(new Error('导入预览已失效，请重新选择文件'))
      .mockResolvedValueOnce({ total: 6, success: 3, errors: [], file: '台账.xlsx' })
    installApp({ ConfirmImport })
    const w = mountDialog()
    await w.find('[data-act=confirm]').trigger('click')
    await flushPromises()
    expect(w.find('.form-error').text()).toBe('导入预览已失效，请重新选择文件')
    expect(toastMessages()).toEqual([])
    expect(w.emitted('imported')).toBeUndefined()
    expect(w.find('[data-act=confirm]').text()).toBe('确认导入 3 条')
    await w.find('[data-act=confirm]').trigger('click')
    await flushPromises()
    expect(w.find('.form-error').exists()).toBe(false)
    expect(w.emitted('imported')).toHaveLength(1)
  })

  it('draws a long preview a batch at a time: more on asking or on scrolling to the end, afresh for each filter', async () => {
    const rows = Array.from({ length: 450 }, (_, i) => line(3 + i, i % 3 === 0 ? '错误' : '新增', { name: `资产${i}`, reason: i % 3 === 0 ? '请填写责任人' : '' }))
    const w = mountDialog({ id: 'big', file: 'big.xlsx', total: 450, mode: 'create', rows })
    const drawn = () => w.findAll('tr.preview-row').length
    expect(drawn()).toBe(200)
    expect(w.find('.preview-more').text()).toBe('已显示 200 / 450 行 显示更多')
    expect(w.find('[data-act=confirm]').text()).toBe('确认导入 300 条')
    await w.find('[data-act=more]').trigger('click')
    expect(drawn()).toBe(400)
    await w.find('.preview-table').trigger('scroll')
    expect(drawn()).toBe(450)
    expect(w.find('.preview-more').exists()).toBe(false)
    await w.find('.preview-table').trigger('scroll')
    expect(drawn()).toBe(450)
    await w.find('[data-filter=错误]').trigger('click')
    expect(drawn()).toBe(150)
    expect(w.find('.preview-more').exists()).toBe(false)
    await w.find('[data-filter=新增]').trigger('click')
    expect(drawn()).toBe(200)
    expect(w.find('.preview-more').text()).toBe('已显示 200 / 300 行 显示更多')
  })

  it.each([
    ['取消', (w) => w.find('[data-act=cancel]').trigger('click')],
    ['×', (w) => w.find('.modal-close').trigger('click')],
    ['the backdrop', (w) => w.find('.modal-mask').trigger('mousedown')],
  ])('%s asks to close without confirming', async (_, act) => {
    const ConfirmImport = vi.fn()
    installApp({ ConfirmImport })
    const w = mountDialog()
    await act(w)
    expect(w.emitted('close')).toHaveLength(1)
    expect(ConfirmImport).not.toHaveBeenCalled()
  })
})
