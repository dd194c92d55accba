import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import Assets from './Assets.vue'
import { appState } from '../state.js'
import { closeDialog } from '../feedback.js'
import { cancelledError, deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

// A small ledger behind the mocked bridge: it pages, sums and deletes like the real one, so the
// screen's paging arithmetic meets real answers.
function asset(i, extra = {}) {
  return {
    assetNo: `ZC-2025-${String(i).padStart(4, '0')}`,
    name: `资产${i}`,
    category: '电子设备',
    model: '',
    brand: '',
    dept: '信息中心',
    owner: '张三',
    location: '',
    purchaseDate: '2025-01-02',
    price: 100,
    status: '在用',
    lifeYears: 5,
    residualRate: 5,
    remark: '',
    createdAt: '2025-01-02 10:00:00',
    updatedAt: '2025-01-02 10:00:00',
    images: null,
    issued: false,
    ...extra,
  }
}

function fakeLedger(assets) {
  const store = [...assets]
  return {
    store,
    ListAssets: vi.fn(async (f) => {
      const size = f.pageSize > 0 ? f.pageSize : 20
      const page = f.page > 0 ? f.page : 1
      const sum = store.reduce((s, a) => s + a.price, 0)
      return { items: store.slice((page - 1) * size, page * size), total: store.length, sum: Math.round(sum * 100) / 100 }
    }),
    DeleteAsset: vi.fn(async (no) => {
      const i = store.findIndex((a) => a.assetNo === no)
      if (i < 0) throw new Error('资产不存在或已被删除')
      store.splice(i, 1)
      return null
    }),
    GenerateAssetLabels: vi.fn(async (nos) => nos.map((n) => ({ assetNo: n, name: n, barcode: 'data:image/png;base64,AA==', qrCode: 'data:image/png;base64,AA==' }))),
  }
}

const categories = [
  { id: 1, name: '电子设备', sort: 1, enabled: true },
  { id: 2, name: '旧分类', sort: 2, enabled: false },
  { id: 3, name: '办公家具', sort: 3, enabled: true },
]
const departments = [
  { id: 1, name: '信息中心', sort: 1, enabled: true },
  { id: 2, name: '财务部', sort: 2, enabled: true },
  { id: 3, name: '撤销部门', sort: 3, enabled: false },
]

async function mountWith(ops, user = { username: 'admin', name: '管理员', role: 'admin' }) {
  appState.user = user
  appState.categories = categories
  appState.departments = departments
  installApp(ops)
  const w = mount(Assets)
  await flushPromises()
  return w
}

function lastList(ops) {
  return ops.ListAssets.mock.calls.at(-1)[0]
}

function rowNos(w) {
  return w.findAll('tr.asset-row').map((r) => r.attributes('data-asset-no'))
}

function options(w, name) {
  return w.find(`select[name=${name}]`).findAll('option').map((o) => [o.attributes('value'), o.text()])
}

async function tick(w, i) {
  await w.findAll('tr.asset-row')[i].find('input.tick').setValue(true)
}

enableAutoUnmount(afterEach)
beforeEach(resetAppState)
afterEach(() => {
  removeApp()
  vi.restoreAllMocks()
})

describe('Assets layout', () => {
  it('shows its head, five buttons in order and the seven filter fields', async () => {
    const w = await mountWith(fakeLedger([]))
    expect(w.find('.page-title').text()).toBe('资产台账')
    expect(w.find('.page-desc').text()).toBe('资产全生命周期基础档案，支持批量导入、条码标签与 Excel 导出')
    expect(w.findAll('.page-actions button').map((b) => b.text())).toEqual([
      '批量导入',
      '下载模板',
      '导出 Excel',
      '打印标签',
      '+ 新增资产',
    ])
    expect(w.find('.page-actions .btn-primary').text()).toBe('+ 新增资产')
    expect(w.findAll('.filter-field > span').map((s) => s.text())).toEqual([
      '资产编号 / 名称 / 责任人',
      '资产分类',
      '使用部门',
      '责任人',
      '资产状态',
      '采购开始日期',
      '采购结束日期',
    ])
    expect(w.find('input[name=keyword]').attributes('placeholder')).toBe('请输入关键字')
    expect(w.find('input[name=owner]').attributes('placeholder')).toBe('责任人姓名')
    expect(w.find('input[name=dateFrom]').attributes('type')).toBe('date')
    expect(w.find('input[name=dateTo]').attributes('type')).toBe('date')
    expect(w.findAll('.filter-actions button').map((b) => b.text())).toEqual(['重置', '查询'])
  })

  it('feeds the selects from the enabled dictionary entries only', async () => {
    const w = await mountWith(fakeLedger([]))
    expect(options(w, 'category')).toEqual([
      ['', '全部分类'],
      ['电子设备', '电子设备'],
      ['办公家具', '办公家具'],
    ])
    expect(options(w, 'dept')).toEqual([
      ['', '全部部门'],
      ['信息中心', '信息中心'],
      ['财务部', '财务部'],
    ])
    expect(options(w, 'status')).toEqual([
      ['', '全部状态'],
      ['在用', '在用'],
      ['闲置', '闲置'],
      ['维修', '维修'],
      ['报废', '报废'],
    ])
  })

  it('shows the loading row while the list loads, then the empty-state row', async () => {
    const d = deferred()
    installApp({ ListAssets: vi.fn(() => d.promise) })
    appState.user = { role: 'admin' }
    const w = mount(Assets)
    await flushPromises()
    expect(w.find('.table-state').text()).toBe('正在加载…')
    expect(w.find('.table-state td').attributes('colspan')).toBe('12')
    d.resolve({ items: null, total: 0, sum: 0 })
    await flushPromises()
    expect(w.find('.table-state').text()).toBe('暂无资产数据，请点击“新增资产”或“批量导入”')
    expect(w.find('.summary-bar').text()).toBe('共 0 项资产当前筛选原值合计：¥0.00')
  })
})

describe('Assets filter and loading', () => {
  it('loads page 1 of the empty filter on entry', async () => {
    const ops = fakeLedger([])
    await mountWith(ops)
    expect(ops.ListAssets).toHaveBeenCalledTimes(1)
    expect(lastList(ops)).toEqual({
      keyword: '',
      category: '',
      dept: '',
      owner: '',
      status: '',
      dateFrom: '',
      dateTo: '',
      page: 1,
      pageSize: 20,
    })
  })

  it('sends every filter field with page 1 on 查询, and Enter queries from the text fields', async () => {
    const ops = fakeLedger(Array.from({ length: 45 }, (_, i) => asset(i + 1)))
    const w = await mountWith(ops)
    await w.findAll('.pager-num')[2].trigger('click')
    await flushPromises()
    expect(lastList(ops).page).toBe(3)

    await w.find('input[name=keyword]').setValue('笔记本')
    await w.find('select[name=category]').setValue('办公家具')
    await w.find('select[name=dept]').setValue('财务部')
    await w.find('input[name=owner]').setValue('李四')
    await w.find('select[name=status]').setValue('维修')
    await w.find('input[name=dateFrom]').setValue('2025-01-01')
    await w.find('input[name=dateTo]').setValue('2025-06-30')
    expect(ops.ListAssets).toHaveBeenCalledTimes(2)
    await w.find('[data-act=query]').trigger('click')
    await flushPromises()
    const wanted = {
      keyword: '笔记本',
      category: '办公家具',
      dept: '财务部',
      owner: '李四',
      status: '维修',
      dateFrom: '2025-01-01',
      dateTo: '2025-06-30',
      page: 1,
      pageSize: 20,
    }
    expect(lastList(ops)).toEqual(wanted)

    await w.findAll('.pager-num')[1].trigger('click')
    await flushPromises()
    expect(lastList(ops)).toEqual({ ...wanted, page: 2 })

    for (const field of ['keyword', 'owner']) {
      const before = ops.ListAssets.mock.calls.length
      await w.find(`input[name=${field}]`).trigger('keydown', { key: 'Enter' })
      await flushPromises()
      expect(ops.ListAssets.mock.calls.length).toBe(before + 1)
      expect(lastList(ops)).toEqual(wanted)
    }
  })

  it('重置 empties every field, goes to page 1 and loads', async () => {
    const ops = fakeLedger(Array.from({ length: 30 }, (_, i) => asset(i + 1)))
    const w = await mountWith(ops)
    await w.find('input[name=keyword]').setValue('x')
    await w.find('select[name=status]').setValue('闲置')
    await w.find('input[name=dateTo]').setValue('2025-06-30')
    await w.findAll('.pager-num')[1].trigger('click')
    await flushPromises()
    expect(lastList(ops)).toMatchObject({ keyword: 'x', status: '闲置', page: 2 })
    await w.find('[data-act=reset]').trigger('click')
    await flushPromises()
    expect(lastList(ops)).toEqual({
      keyword: '',
      category: '',
      dept: '',
      owner: '',
      status: '',
      dateFrom: '',
      dateTo: '',
      page: 1,
      pageSize: 20,
    })
    expect(w.find('input[name=keyword]').element.value).toBe('')
    expect(w.find('select[name=status]').element.value).toBe('')
  })

  it('a failed list call shows its message as an error toast', async () => {
    await mountWith({ ListAssets: vi.fn(async () => Promise.reject(new Error('登录状态已失效，请重新登录'))) })
    expect(toastMessages()).toEqual([['error', '登录状态已失效，请重新登录']])
  })

  it('an older answer arriving after a newer query does not replace it', async () => {
    const first = deferred()
    const second = deferred()
    const ListAssets = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise)
    appState.user = { role: 'admin' }
    installApp({ ListAssets })
    const w = mount(Assets)
    await w.find('[data-act=query]').trigger('click')
    second.resolve({ items: [asset(2)], total: 1, sum: 100 })
    await flushPromises()
    first.resolve({ items: [asset(1)], total: 1, sum: 100 })
    await flushPromises()
    expect(rowNos(w)).toEqual(['ZC-2025-0002'])
  })
})

describe('Assets table', () => {
  it('shows each column as the ledger gives it, the issued tag and the summary bar', async () => {
    const ops = fakeLedger([
      asset(3, { model: 'ThinkPad T14', brand: '联想', location: '总部 3 楼', price: 6999, status: '维修', issued: true }),
      asset(2, { model: '', brand: '得力', price: 1234567.5, status: '闲置' }),
      asset(1, { model: 'X1', brand: '', price: 0.5 }),
    ])
    const w = await mountWith(ops)
    const cells = w.findAll('tr.asset-row').map((r) => r.findAll('td').slice(1, 11).map((c) => c.text()))
    expect(cells).toEqual([
      ['ZC-2025-0003', '资产3', '电子设备', 'ThinkPad T14 / 联想', '信息中心', '张三', '总部 3 楼', '2025-01-02', '¥6,999.00', '维修已领用'],
      ['ZC-2025-0002', '资产2', '电子设备', '得力', '信息中心', '张三', '-', '2025-01-02', '¥1,234,567.50', '闲置'],
      ['ZC-2025-0001', '资产1', '电子设备', 'X1', '信息中心', '张三', '-', '2025-01-02', '¥0.50', '在用'],
    ])
    const firstTags = w.findAll('tr.asset-row')[0].findAll('.tag')
    expect(firstTags.map((t) => [t.text(), t.classes().find((c) => c.startsWith('tag-'))])).toEqual([
      ['维修', 'tag-orange'],
      ['已领用', 'tag-blue'],
    ])
    expect(w.findAll('tr.asset-row')[1].find('.tag').classes()).toContain('tag-gray')
    expect(w.find('.summary-bar').text()).toBe('共 3 项资产当前筛选原值合计：¥1,241,567.00')
    expect(w.find('[data-fig=total]').classes()).toContain('hl')
    expect(w.find('.pager-info').text()).toBe('共 3 条记录，第 1 / 1 页')
  })

  it('gives administrators the delete link and operators only edit and label', async () => {
    const admin = await mountWith(fakeLedger([asset(1)]))
    expect(admin.find('tr.asset-row .action-col').findAll('button').map((b) => b.text())).toEqual(['编辑', '标签', '删除'])
    expect(admin.find('[data-act=delete]').classes()).toContain('link-danger')
    admin.unmount()
    const operator = await mountWith(fakeLedger([asset(1)]), { username: 'op', name: '操作员', role: 'operator' })
    expect(operator.find('tr.asset-row .action-col').findAll('button').map((b) => b.text())).toEqual(['编辑', '标签'])
  })

  it('编辑 opens the form for that asset and + 新增资产 opens an empty one', async () => {
    const w = await mountWith(fakeLedger([asset(1), asset(2)]))
    await w.findAll('[data-act=edit]')[1].trigger('click')
    expect([appState.route, appState.params]).toEqual(['asset-form', { assetNo: 'ZC-2025-0002' }])
    await w.find('[data-act=new]').trigger('click')
    expect([appState.route, appState.params]).toEqual(['asset-form', {}])
  })
})

describe('Assets selection and labels', () => {
  it('keeps the ticked numbers in tick order, tints their rows and prints labels for them', async () => {
    const ops = fakeLedger([asset(3), asset(2), asset(1)])
    const w = await mountWith(ops)
    await tick(w, 2)
    await tick(w, 0)
    const tinted = w.findAll('tr.asset-row').map((r) => r.classes().includes('selected'))
    expect(tinted).toEqual([true, false, true])
    expect(w.find('input.tick-all').element.checked).toBe(false)
    await w.find('[data-act=labels]').trigger('click')
    await flushPromises()
    expect(ops.GenerateAssetLabels).toHaveBeenCalledWith(['ZC-2025-0001', 'ZC-2025-0003'])
    expect(w.find('.label-print-modal .modal-title').text()).toBe('资产标签打印预览')
    expect(w.findAll('.label-sheet .asset-label')).toHaveLength(2)
    await w.find('.label-print-modal .modal-close').trigger('click')
    expect(w.find('.label-print-modal').exists()).toBe(false)
  })

  it('the header box selects the whole page and clears it again; unticking a row drops it', async () => {
    const ops = fakeLedger([asset(3), asset(2), asset(1)])
    const w = await mountWith(ops)
    await w.find('input.tick-all').setValue(true)
    expect(w.findAll('tr.asset-row.selected')).toHaveLength(3)
    expect(w.find('input.tick-all').element.checked).toBe(true)
    await w.findAll('tr.asset-row')[1].find('input.tick').setValue(false)
    expect(w.find('input.tick-all').element.checked).toBe(false)
    await w.find('[data-act=labels]').trigger('click')
    await flushPromises()
    expect(ops.GenerateAssetLabels).toHaveBeenLastCalledWith(['ZC-2025-0003', 'ZC-2025-0001'])
    await w.find('.label-print-modal .modal-close').trigger('click')
    await w.find('input.tick-all').setValue(true)
    await w.find('input.tick-all').setValue(false)
    expect(w.findAll('tr.asset-row.selected')).toHaveLength(0)
  })

  it('the header box is unticked on an empty page', async () => {
    const w = await mountWith(fakeLedger([]))
    expect(w.find('input.tick-all').element.checked).toBe(false)
  })

  it('paging clears the ticks, and 打印标签 with nothing ticked warns and calls nothing', async () => {
    const ops = fakeLedger(Array.from({ length: 25 }, (_, i) => asset(25 - i)))
    const w = await mountWith(ops)
    await tick(w, 0)
    await tick(w, 1)
    await w.findAll('.pager-num')[1].trigger('click')
    await flushPromises()
    expect(rowNos(w)).toHaveLength(5)
    expect(w.findAll('tr.asset-row.selected')).toHaveLength(0)
    await w.find('[data-act=labels]').trigger('click')
    await flushPromises()
    expect(ops.GenerateAssetLabels).not.toHaveBeenCalled()
    expect(toastMessages()).toEqual([['warn', '请先选择需要打印标签的资产']])
  })

  it('the row link prints the label of that one asset; a failure shows its message', async () => {
    const ops = fakeLedger([asset(2), asset(1)])
    const w = await mountWith(ops)
    await tick(w, 0)
    await w.findAll('[data-act=label]')[1].trigger('click')
    await flushPromises()
    expect(ops.GenerateAssetLabels).toHaveBeenCalledWith(['ZC-2025-0001'])
    await w.find('.label-print-modal .modal-close').trigger('click')
    ops.GenerateAssetLabels.mockRejectedValueOnce(new Error('未找到可打印标签的资产'))
    await w.findAll('[data-act=label]')[0].trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '未找到可打印标签的资产']])
    expect(w.find('.label-print-modal').exists()).toBe(false)
  })
})

describe('Assets delete', () => {
  it('asks with the danger dialog and does nothing on cancel', async () => {
    const ops = fakeLedger([asset(1)])
    const w = await mountWith(ops)
    await w.find('[data-act=delete]').trigger('click')
    expect(appState.dialog).toMatchObject({
      title: '删除资产',
      message: '确定删除资产「资产1（ZC-2025-0001）」吗？删除后不可恢复，相关效果图也会一并删除。',
      okText: '删除',
      cancelText: '取消',
      danger: true,
    })
    closeDialog(false)
    await flushPromises()
    expect(ops.DeleteAsset).not.toHaveBeenCalled()
    expect(ops.ListAssets).toHaveBeenCalledTimes(1)
  })

  it('deletes on OK, says so and reloads the same page', async () => {
    const ops = fakeLedger(Array.from({ length: 25 }, (_, i) => asset(25 - i)))
    const w = await mountWith(ops)
    await w.findAll('.pager-num')[1].trigger('click')
    await flushPromises()
    await w.findAll('[data-act=delete]')[0].trigger('click')
    closeDialog(true)
    await flushPromises()
    expect(ops.DeleteAsset).toHaveBeenCalledWith('ZC-2025-0005')
    expect(toastMessages()).toEqual([['success', '资产已删除']])
    expect(lastList(ops).page).toBe(2)
    expect(rowNos(w)).toEqual(['ZC-2025-0004', 'ZC-2025-0003', 'ZC-2025-0002', 'ZC-2025-0001'])
  })

  it('deleting the last row of page 3 shows page 2', async () => {
    const ops = fakeLedger(Array.from({ length: 41 }, (_, i) => asset(41 - i)))
    const w = await mountWith(ops)
    await w.findAll('.pager-num')[2].trigger('click')
    await flushPromises()
    expect(rowNos(w)).toEqual(['ZC-2025-0001'])
    await w.find('[data-act=delete]').trigger('click')
    closeDialog(true)
    await flushPromises()
    expect(lastList(ops).page).toBe(2)
    expect(rowNos(w)).toHaveLength(20)
    expect(w.find('.pager-info').text()).toBe('共 40 条记录，第 2 / 2 页')
  })

  it('deleting the only row of page 1 shows the empty-state row', async () => {
    const ops = fakeLedger([asset(1)])
    const w = await mountWith(ops)
    await w.find('[data-act=delete]').trigger('click')
    closeDialog(true)
    await flushPromises()
    expect(lastList(ops).page).toBe(1)
    expect(w.find('.table-state').text()).toBe('暂无资产数据，请点击“新增资产”或“批量导入”')
  })

  it('a refused delete shows the message and keeps the list', async () => {
    const ops = fakeLedger([asset(1)])
    ops.DeleteAsset.mockRejectedValueOnce(new Error('该资产正在领用中，请先办理归还后再删除'))
    const w = await mountWith(ops)
    await w.find('[data-act=delete]').trigger('click')
    closeDialog(true)
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '该资产正在领用中，请先办理归还后再删除']])
    expect(ops.ListAssets).toHaveBeenCalledTimes(1)
    expect(rowNos(w)).toEqual(['ZC-2025-0001'])
  })
})

describe('Assets workbooks', () => {
  it('exports the current filter with page 1 and a page size of a million', async () => {
    const ops = { ...fakeLedger([]), ExportAssets: vi.fn(async () => '/home/u/Downloads/资产台账_20250314_093005.xlsx') }
    const w = await mountWith(ops)
    await w.find('select[name=category]').setValue('电子设备')
    await w.find('input[name=owner]').setValue('张')
    await w.findAll('.pager-num')[0].trigger('click')
    await w.find('[data-act=export]').trigger('click')
    await flushPromises()
    expect(ops.ExportAssets).toHaveBeenCalledWith({
      keyword: '',
      category: '电子设备',
      dept: '',
      owner: '张',
      status: '',
      dateFrom: '',
      dateTo: '',
      page: 1,
      pageSize: 1000000,
    })
    expect(toastMessages()).toEqual([['success', '导出成功：/home/u/Downloads/资产台账_20250314_093005.xlsx']])
  })

  it.each([
    ['ExportAssets', 'export', '导出失败：磁盘已满'],
    ['DownloadAssetTemplate', 'template', '模板生成失败：磁盘已满'],
  ])('%s: a cancelled dialog shows nothing, another failure an error toast', async (op, act, message) => {
    const fn = vi.fn().mockRejectedValueOnce(cancelledError()).mockRejectedValueOnce(new Error(message))
    const w = await mountWith({ ...fakeLedger([]), [op]: fn })
    await w.find(`[data-act=${act}]`).trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([])
    await w.find(`[data-act=${act}]`).trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['error', message]])
  })

  it('downloads the template and shows where it went', async () => {
    const ops = { ...fakeLedger([]), DownloadAssetTemplate: vi.fn(async () => '/tmp/资产批量导入模板.xlsx') }
    const w = await mountWith(ops)
    await w.find('[data-act=template]').trigger('click')
    await flushPromises()
    expect(ops.DownloadAssetTemplate).toHaveBeenCalledWith()
    expect(toastMessages()).toEqual([['success', '模板已保存：/tmp/资产批量导入模板.xlsx']])
  })
})

describe('Assets import', () => {
  function figures(w) {
    return w.findAll('.import-figure').map((f) => [f.find('.import-figure-label').text(), f.find('.import-figure-value').text()])
  }

  // A staged file of `good` new rows and `bad` refused ones, as PreviewImport answers it.
  function staged(good, bad = [], file = '资产.xlsx') {
    const rows = [
      ...Array.from({ length: good }, (_, i) => ({ row: 3 + i, action: '新增', assetNo: `ZC-2025-${String(i + 1).padStart(4, '0')}`, name: `资产${i + 1}`, category: '电子设备', dept: '信息中心', price: 100, reason: '', changes: [] })),
      ...bad.map(([row, reason]) => ({ row, action: '错误', assetNo: '', name: '坏行', category: '', dept: '', price: 0, reason, changes: [] })),
    ]
    return { id: 'p1', file, total: rows.length, mode: 'create', rows }
  }

  async function choose(w, act) {
    await w.find('[data-act=import]').trigger('click')
    await w.find(`.menu-list [data-act=${act}]`).trigger('click')
    await flushPromises()
  }

  // Through the menu and the preview to the confirm; the import's answer is left to the test.
  async function previewAndConfirm(w, act = 'import-create') {
    await choose(w, act)
    await w.find('.asset-import-preview [data-act=confirm]').trigger('click')
    await flushPromises()
  }

  it('批量导入 opens the two ways in; each previews its mode, and nothing is stored yet', async () => {
    const ops = fakeLedger([])
    ops.PreviewImport = vi.fn(async ({ mode }) => ({ ...staged(1), mode }))
    ops.ConfirmImport = vi.fn()
    const w = await mountWith(ops)
    expect(w.find('.menu-list').exists()).toBe(false)
    await w.find('[data-act=import]').trigger('click')
    expect(w.findAll('.menu-list .menu-choice').map((b) => [b.attributes('data-act'), b.text()])).toEqual([
      ['import-create', '导入新资产'],
      ['import-update', '导入更新已有资产'],
    ])
    await w.find('.menu-list [data-act=import-update]').trigger('click')
    await flushPromises()
    expect(w.find('.menu-list').exists()).toBe(false)
    expect(ops.PreviewImport).toHaveBeenCalledWith({ mode: 'update' })
    expect(w.find('.asset-import-preview .modal-title').text()).toBe('导入预览')
    expect(w.find('.asset-import-preview [data-fig=mode]').text()).toBe('导入更新已有资产')
    await w.find('.asset-import-preview [data-act=cancel]').trigger('click')
    expect(w.find('.asset-import-preview').exists()).toBe(false)
    await choose(w, 'import-create')
    expect(ops.PreviewImport).toHaveBeenLastCalledWith({ mode: 'create' })
    expect(w.find('.asset-import-preview [data-fig=mode]').text()).toBe('导入新资产')
    expect(ops.ConfirmImport).not.toHaveBeenCalled()
    expect(ops.ListAssets).toHaveBeenCalledTimes(1)
  })

  it('two bad rows and eight good: reloads, no success toast, lists the rows with their reasons', async () => {
    const ops = fakeLedger([])
    const previewing = deferred()
    const storing = deferred()
    ops.PreviewImport = vi.fn(() => previewing.promise)
    ops.ConfirmImport = vi.fn(() => storing.promise)
    const w = await mountWith(ops)
    await choose(w, 'import-create')
    expect(w.find('[data-act=import]').attributes('disabled')).toBeDefined()
    previewing.resolve(staged(8, [[4, '采购金额格式不正确'], [9, '资产分类不存在或已停用']]))
    await flushPromises()
    expect(w.find('[data-act=import]').attributes('disabled')).toBeUndefined()
    await w.find('.asset-import-preview [data-act=confirm]').trigger('click')
    expect(ops.ConfirmImport).toHaveBeenCalledWith('p1')
    expect(w.find('.asset-import-preview [data-act=confirm]').attributes('disabled')).toBeDefined()
    for (let i = 1; i <= 8; i++) ops.store.push(asset(i))
    storing.resolve({
      total: 10,
      success: 8,
      errors: [
        { row: 4, reason: '采购金额格式不正确' },
        { row: 9, reason: '资产分类不存在或已停用' },
      ],
      file: '资产.xlsx',
    })
    await flushPromises()
    expect(w.find('.asset-import-preview').exists()).toBe(false)
    expect(ops.ListAssets).toHaveBeenCalledTimes(2)
    expect(rowNos(w)).toHaveLength(8)
    expect(toastMessages()).toEqual([])
    const dlg = w.find('.asset-import-result')
    expect(dlg.find('.modal-title').text()).toBe('批量导入结果')
    expect(dlg.find('.modal').classes()).toContain('modal-wide')
    expect(figures(w)).toEqual([
      ['导入文件', '资产.xlsx'],
      ['数据总行数', '10'],
      ['成功导入', '8'],
      ['失败', '2'],
    ])
    expect(dlg.find('[data-fig=failed] .import-figure-value').classes()).toContain('fig-orange')
    expect(dlg.find('[data-fig=success] .import-figure-value').classes()).toContain('fig-green')
    expect(dlg.findAll('thead th').map((t) => t.text())).toEqual(['Excel 行号', '失败原因'])
    expect(dlg.findAll('tr.import-error').map((r) => r.findAll('td').map((c) => c.text()))).toEqual([
      ['第 4 行', '采购金额格式不正确'],
      ['第 9 行', '资产分类不存在或已停用'],
    ])
    expect(dlg.find('.import-ok').exists()).toBe(false)
    await dlg.find('.modal-foot button').trigger('click')
    expect(w.find('.asset-import-result').exists()).toBe(false)
  })

  it('an import without errors shows the toast and the note about generated numbers', async () => {
    const ops = fakeLedger([])
    ops.PreviewImport = vi.fn(async () => staged(3, [], ''))
    ops.ConfirmImport = vi.fn(async () => ({ total: 3, success: 3, errors: [], file: '' }))
    const w = await mountWith(ops)
    await previewAndConfirm(w)
    expect(toastMessages()).toEqual([['success', '成功导入 3 条资产']])
    expect(ops.ListAssets).toHaveBeenCalledTimes(2)
    expect(figures(w)).toEqual([
      ['导入文件', '-'],
      ['数据总行数', '3'],
      ['成功导入', '3'],
      ['失败', '0'],
    ])
    expect(w.find('[data-fig=failed] .import-figure-value').classes()).not.toContain('fig-orange')
    expect(w.find('.import-ok').text()).toBe('全部数据导入成功。资产编号留空的行已自动生成编号。')
    expect(w.find('tr.import-error').exists()).toBe(false)
    await w.find('.asset-import-result .modal-close').trigger('click')
    expect(w.find('.asset-import-result').exists()).toBe(false)
  })

  it('a confirm that stored nothing (a number taken meanwhile) does not reload; the backdrop closes the dialog', async () => {
    const ops = fakeLedger([])
    ops.PreviewImport = vi.fn(async () => staged(1, [], 'a.xlsx'))
    ops.ConfirmImport = vi.fn(async () => ({ total: 1, success: 0, errors: [{ row: 3, reason: '资产编号已存在' }], file: 'a.xlsx' }))
    const w = await mountWith(ops)
    await previewAndConfirm(w)
    expect(ops.ListAssets).toHaveBeenCalledTimes(1)
    expect(w.findAll('tr.import-error').map((r) => r.text())).toEqual(['第 3 行资产编号已存在'])
    await w.find('.asset-import-result').trigger('mousedown')
    expect(w.find('.asset-import-result').exists()).toBe(false)
  })

  it('a cancelled open dialog shows nothing; another failure an error toast; the button comes back', async () => {
    const ops = fakeLedger([])
    ops.PreviewImport = vi
      .fn()
      .mockRejectedValueOnce(cancelledError())
      .mockRejectedValueOnce(new Error('未找到正确的表头，请下载并使用系统模板'))
    const w = await mountWith(ops)
    await choose(w, 'import-create')
    expect(toastMessages()).toEqual([])
    expect(w.find('.asset-import-preview').exists()).toBe(false)
    expect(w.find('.asset-import-result').exists()).toBe(false)
    await choose(w, 'import-update')
    expect(toastMessages()).toEqual([['error', '未找到正确的表头，请下载并使用系统模板']])
    expect(w.find('.asset-import-preview').exists()).toBe(false)
    expect(w.find('[data-act=import]').attributes('disabled')).toBeUndefined()
  })

  it('an expired preview keeps the dialog with the message in its red box, stores and reloads nothing', async () => {
    const ops = fakeLedger([])
    ops.PreviewImport = vi.fn(async () => staged(2))
    ops.ConfirmImport = vi.fn(async () => Promise.reject(new Error('导入预览已失效，请重新选择文件')))
    const w = await mountWith(ops)
    await previewAndConfirm(w)
    const dlg = w.find('.asset-import-preview')
    expect(dlg.find('.form-error').text()).toBe('导入预览已失效，请重新选择文件')
    expect(toastMessages()).toEqual([])
    expect(w.find('.asset-import-result').exists()).toBe(false)
    expect(ops.ListAssets).toHaveBeenCalledTimes(1)
    expect(dlg.find('[data-act=confirm]').attributes('disabled')).toBeUndefined()
    await dlg.find('[data-act=cancel]').trigger('click')
    expect(w.find('.asset-import-preview').exists()).toBe(false)
  })
})
