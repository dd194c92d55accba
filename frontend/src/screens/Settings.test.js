import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Settings from './Settings.vue'
import { appState, defaultLabelTemplate } from '../state.js'
import { closeDialog } from '../feedback.js'
import { button, deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

const categories = [
  { id: 1, name: '电子设备', sort: 1, enabled: true },
  { id: 2, name: '家具', sort: 2, enabled: false },
]
const departments = [
  { id: 1, name: '信息中心', sort: 1, enabled: true },
  { id: 4, name: '行政部', sort: 2, enabled: true },
]
const storedTemplate = { width: 60, height: 40, fontSize: 11, showName: true, showDept: false, showOwner: true, showPrice: false, showDate: true, title: '资产标签' }

function backEnd(overrides = {}) {
  return installApp({
    GetCategories: vi.fn(async () => categories),
    GetDepartments: vi.fn(async () => departments),
    SaveCategory: vi.fn(async () => null),
    SaveDepartment: vi.fn(async () => null),
    DeleteCategory: vi.fn(async () => null),
    DeleteDepartment: vi.fn(async () => null),
    SaveLabelTemplate: vi.fn(async () => null),
    GetPrintSettings: vi.fn(async () => ({ orgName: '青禾市第一中学', paper: 'A5' })),
    SavePrintSettings: vi.fn(async (s) => ({ ...s })),
    GetBootstrapData: vi.fn(async () => ({
      user: appState.user,
      categories: [...categories, { id: 9, name: '新分类', sort: 3, enabled: true }],
      departments,
      label: storedTemplate,
    })),
    ...overrides,
  })
}

async function mountScreen() {
  const w = mount(Settings)
  await flushPromises()
  return w
}

function dictRows(w) {
  return w.findAll('.dict-row').map((r) => [r.find('.dict-check').element.checked, r.find('.dict-name').element.value, r.find('.tag').text()])
}

function row(w, id) {
  return w.find(`.dict-row[data-id="${id}"]`)
}

async function openTab(w, key) {
  await w.find(`.settings-tab[data-tab=${key}]`).trigger('click')
}

function loginAs(role) {
  appState.user = { id: 1, username: 'admin', name: '管理员', role }
}

beforeEach(() => {
  resetAppState()
  loginAs('admin')
  appState.labelTemplate = { ...defaultLabelTemplate }
})
afterEach(() => removeApp())

describe('Settings: dictionaries', () => {
  it('loads both lists on entry and shows the category tab first', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    expect(ops.GetCategories).toHaveBeenCalledTimes(1)
    expect(ops.GetDepartments).toHaveBeenCalledTimes(1)
    expect(w.find('.page-title').text()).toBe('系统设置')
    expect(w.find('.page-desc').text()).toBe('维护资产分类、部门信息与资产标签打印模板')
    expect(w.find('.readonly-note').exists()).toBe(false)
    expect(w.findAll('.settings-tab').map((t) => t.text())).toEqual(['资产分类', '部门信息', '标签打印模板', '单据打印', '数据备份'])
    expect(w.find('.settings-tab.active').text()).toBe('资产分类')
    expect(w.find('.dict-panel .card-title').text()).toBe('资产分类')
    expect(w.find('.dict-panel .card-note').text()).toBe('共 2 个分类，停用的分类不会出现在新增资产下拉中')
    expect(w.find('input[name=newName]').attributes('placeholder')).toBe('输入新的资产分类名称')
    expect(w.find('input[name=newName]').attributes('data-maxchars')).toBe('30')
    expect(w.find('.dict-add button').text()).toBe('+ 新增分类')
    expect(dictRows(w)).toEqual([
      [true, '电子设备', '启用'],
      [false, '家具', '停用'],
    ])
    expect(w.findAll('.dict-row .tag').map((t) => t.classes().find((c) => c !== 'tag'))).toEqual(['tag-green', 'tag-gray'])
    expect(row(w, 1).findAll('button').map((b) => b.text())).toEqual(['保存', '删除'])
    expect(row(w, 1).find('.btn-danger').text()).toBe('删除')

    await openTab(w, 'department')
    expect(w.find('.settings-tab.active').text()).toBe('部门信息')
    expect(w.find('.dict-panel .card-title').text()).toBe('部门信息')
    expect(w.find('.dict-panel .card-note').text()).toBe('共 2 个部门')
    expect(w.find('input[name=newName]').attributes('placeholder')).toBe('输入新的部门名称')
    expect(w.find('.dict-add button').text()).toBe('+ 新增部门')
    expect(dictRows(w)).toEqual([
      [true, '信息中心', '启用'],
      [true, '行政部', '启用'],
    ])
  })

  it.each([
    ['category', 'GetCategories', '暂无资产分类'],
    ['department', 'GetDepartments', '暂无部门信息'],
  ])('%s: an empty list shows its empty text', async (kind, op, text) => {
    backEnd({ [op]: vi.fn(async () => []) })
    const w = await mountScreen()
    await openTab(w, kind)
    expect(w.find('.dict-empty').text()).toBe(text)
  })

  it.each([
    ['category', 'SaveCategory', 'GetCategories', '请输入资产分类名称', '资产分类已新增'],
    ['department', 'SaveDepartment', 'GetDepartments', '请输入部门名称', '部门已新增'],
  ])('%s: adding warns on a blank name, then saves, empties the field and refreshes', async (kind, save, list, blank, added) => {
    const ops = backEnd()
    const w = await mountScreen()
    await openTab(w, kind)
    await w.find('input[name=newName]').setValue('   ')
    await w.find('input[name=newName]').trigger('keydown', { key: 'Enter' })
    expect(toastMessages()).toEqual([['warn', blank]])
    expect(ops[save]).not.toHaveBeenCalled()

    await w.find('input[name=newName]').setValue('  新分类 ')
    await w.find('.dict-add button').trigger('click')
    await flushPromises()
    expect(ops[save]).toHaveBeenCalledWith({ id: 0, name: '新分类', enabled: true })
    expect(w.find('input[name=newName]').element.value).toBe('')
    expect(toastMessages().at(-1)).toEqual(['success', added])
    // The refresh: the list again, then the start-up record for the global state.
    expect(ops[list]).toHaveBeenCalledTimes(2)
    expect(ops.GetBootstrapData).toHaveBeenCalledTimes(1)
    expect(ops[list].mock.invocationCallOrder[1]).toBeLessThan(ops.GetBootstrapData.mock.invocationCallOrder[0])
    expect(appState.categories.map((c) => c.name)).toEqual(['电子设备', '家具', '新分类'])
    expect(appState.labelTemplate).toEqual(storedTemplate)
  })

  it('the Enter that commits an input method adds nothing; a plain Enter then adds', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    const field = w.find('input[name=newName]')
    await field.setValue('PC')
    // Chromium's order when Enter ends a composition: a composing keydown, then a bare keyup.
    await field.trigger('keydown', { key: 'Enter', isComposing: true, keyCode: 229 })
    await field.trigger('keydown', { key: 'Process', keyCode: 229 })
    await field.trigger('keyup', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(ops.SaveCategory).not.toHaveBeenCalled()
    expect(toastMessages()).toEqual([])

    await field.trigger('keydown', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(ops.SaveCategory).toHaveBeenCalledWith({ id: 0, name: 'PC', enabled: true })
    expect(toastMessages()).toEqual([['success', '资产分类已新增']])
  })

  it('a refused add is an error toast and keeps the typed name', async () => {
    const ops = backEnd({ SaveCategory: vi.fn(async () => Promise.reject(new Error('同名记录已存在'))) })
    const w = await mountScreen()
    await w.find('input[name=newName]').setValue('电子设备')
    await w.find('.dict-add button').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '同名记录已存在']])
    expect(w.find('input[name=newName]').element.value).toBe('电子设备')
    expect(ops.GetBootstrapData).not.toHaveBeenCalled()
  })

  it('renaming in place and saving sends the trimmed name; the save button is off while it runs', async () => {
    const call = deferred()
    const ops = backEnd({ SaveCategory: vi.fn(() => call.promise) })
    const w = await mountScreen()
    await row(w, 2).find('.dict-name').setValue('  办公家具 ')
    await button(row(w, 2), '保存').trigger('click')
    expect(ops.SaveCategory).toHaveBeenCalledWith({ id: 2, name: '办公家具', enabled: false })
    expect(button(row(w, 2), '保存').element.disabled).toBe(true)
    expect(button(row(w, 1), '保存').element.disabled).toBe(false)
    call.resolve(null)
    await flushPromises()
    expect(toastMessages()).toEqual([['success', '资产分类已保存']])
    expect(ops.GetCategories).toHaveBeenCalledTimes(2)
    expect(ops.GetBootstrapData).toHaveBeenCalledTimes(1)
    expect(button(row(w, 2), '保存').element.disabled).toBe(false)
  })

  it.each([
    ['unticking after a rename to a taken name', 1, '家具', false, true],
    ['ticking a disabled entry', 2, '家具', true, false],
  ])('a refused tick puts the row back to what the store holds: %s', async (_, id, name, checked, stored) => {
    const ops = backEnd({ SaveCategory: vi.fn(async () => Promise.reject(new Error('分类名称已存在'))) })
    const w = await mountScreen()
    const storedName = row(w, id).find('.dict-name').element.value
    await row(w, id).find('.dict-name').setValue(name)
    const box = row(w, id).find('.dict-check')
    box.element.checked = checked
    await box.trigger('change')
    await flushPromises()
    expect(ops.SaveCategory).toHaveBeenCalledWith({ id, name, enabled: checked })
    expect(toastMessages()).toEqual([['error', '分类名称已存在']])
    expect([box.element.checked, row(w, id).find('.tag').text(), row(w, id).find('.dict-name').element.value]).toEqual([
      stored,
      stored ? '启用' : '停用',
      storedName,
    ])
  })

  it('unticking saves at once as disabled; a blank name warns and keeps the stored state', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    const box = row(w, 1).find('.dict-check')
    box.element.checked = false
    await box.trigger('change')
    await flushPromises()
    expect(ops.SaveCategory).toHaveBeenCalledWith({ id: 1, name: '电子设备', enabled: false })
    expect(toastMessages()).toEqual([['success', '资产分类已保存']])

    await openTab(w, 'department')
    await row(w, 4).find('.dict-name').setValue('  ')
    const deptBox = row(w, 4).find('.dict-check')
    deptBox.element.checked = false
    await deptBox.trigger('change')
    await flushPromises()
    expect(toastMessages().at(-1)).toEqual(['warn', '部门名称不能为空'])
    expect(ops.SaveDepartment).not.toHaveBeenCalled()
    // Nothing was saved, so the row shows what the store holds: still enabled.
    expect(row(w, 4).find('.tag').text()).toBe('启用')
    expect(deptBox.element.checked).toBe(true)
  })

  it('a failed save is an error toast and the row is marked saved no more', async () => {
    const ops = backEnd({ SaveDepartment: vi.fn(async () => Promise.reject(new Error('同名记录已存在'))) })
    const w = await mountScreen()
    await openTab(w, 'department')
    await row(w, 4).find('.dict-name').setValue('信息中心')
    await button(row(w, 4), '保存').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '同名记录已存在']])
    expect(row(w, 4).find('.dict-name').element.value).toBe('信息中心')
    expect(button(row(w, 4), '保存').element.disabled).toBe(false)
    expect(ops.GetDepartments).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['category', 2, '家具', 'DeleteCategory', '删除资产分类', '确定删除分类「家具」吗？已被资产使用的分类不可删除，可改为停用。', '资产分类已删除'],
    ['department', 4, '行政部', 'DeleteDepartment', '删除部门', '确定删除部门「行政部」吗？已被资产使用的部门不可删除，可改为停用。', '部门已删除'],
  ])('%s: deleting asks with the danger dialog first', async (kind, id, name, op, title, message, done) => {
    const ops = backEnd()
    const w = await mountScreen()
    await openTab(w, kind)
    await button(row(w, id), '删除').trigger('click')
    expect(appState.dialog).toMatchObject({ title, message, okText: '删除', cancelText: '取消', danger: true })
    closeDialog(false)
    await flushPromises()
    expect(ops[op]).not.toHaveBeenCalled()

    await button(row(w, id), '删除').trigger('click')
    closeDialog(true)
    await flushPromises()
    expect(ops[op]).toHaveBeenCalledWith(id)
    expect(toastMessages()).toEqual([['success', done]])
    expect(ops.GetBootstrapData).toHaveBeenCalledTimes(1)
  })

  it('a refused delete keeps the row and shows the reason', async () => {
    const ops = backEnd({ DeleteCategory: vi.fn(async () => Promise.reject(new Error('该名称已被资产使用，不能删除，可改为停用'))) })
    const w = await mountScreen()
    await button(row(w, 1), '删除').trigger('click')
    closeDialog(true)
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '该名称已被资产使用，不能删除，可改为停用']])
    expect(dictRows(w)).toHaveLength(2)
    expect(ops.GetBootstrapData).not.toHaveBeenCalled()
  })

  it('the refresh replaces every row, discarding unsaved edits elsewhere; a failed start-up record is silent', async () => {
    const ops = backEnd({ GetBootstrapData: vi.fn(async () => Promise.reject(new Error('登录状态已失效，请重新登录'))) })
    const w = await mountScreen()
    await row(w, 2).find('.dict-name').setValue('没保存的名字')
    ops.GetCategories.mockResolvedValueOnce([
      { id: 1, name: '电子产品', sort: 1, enabled: true },
      { id: 2, name: '家具', sort: 2, enabled: false },
    ])
    await row(w, 1).find('.dict-name').setValue('电子产品')
    await button(row(w, 1), '保存').trigger('click')
    await flushPromises()
    expect(dictRows(w)).toEqual([
      [true, '电子产品', '启用'],
      [false, '家具', '停用'],
    ])
    expect(toastMessages()).toEqual([['success', '资产分类已保存']])
  })
})

describe('Settings: label template', () => {
  it('fills the form from the global template and previews it in millimetres', async () => {
    appState.labelTemplate = { ...storedTemplate }
    backEnd()
    const w = await mountScreen()
    await openTab(w, 'label')
    expect(w.find('.label-template-panel .card-title').text()).toBe('资产标签打印模板')
    expect(w.find('.label-template-panel .card-note').text()).toBe('标签尺寸与打印纸张需保持一致')
    expect(w.findAll('.tpl-form .form-label').map((l) => l.text())).toEqual([
      '*标签宽度（mm）', '*标签高度（mm）', '*字体大小（px）', '*标签标题', '标签显示内容',
    ])
    expect(w.findAll('.tpl-check').map((c) => c.text())).toEqual(['资产名称', '使用部门', '责任人', '采购金额', '采购日期'])
    expect(w.find('input[name=width]').element.value).toBe('60')
    expect(w.find('input[name=title]').element.value).toBe('资产标签')
    expect(w.find('input[name=showOwner]').element.checked).toBe(true)
    expect(w.find('input[name=showDept]').element.checked).toBe(false)

    const card = w.find('.tpl-preview-card')
    expect(w.find('.tpl-preview-head').text()).toBe('效果预览')
    expect(card.attributes('style')).toContain('width: 60mm')
    expect(card.attributes('style')).toContain('height: 40mm')
    expect(card.attributes('style')).toContain('font-size: 11px')
    expect(card.find('.asset-label-title').text()).toBe('资产标签')
    expect(card.findAll('.asset-label-line').map((l) => l.text())).toEqual(['联想笔记本电脑', 'ZC-2026-0001', '责任人：张三', '2026-01-08'])
    // The sample's own symbols, drawn as the printed labels draw theirs.
    expect(card.classes()).toContain('asset-label-exact')
    expect(card.findAll('svg.print-symbol').map((e) => e.attributes('aria-label'))).toEqual(['ZC-2026-0001', 'ZC-2026-0001'])
  })

  it('follows every change of the form at once', async () => {
    backEnd()
    const w = await mountScreen()
    await openTab(w, 'label')
    await w.find('input[name=fontSize]').setValue('14')
    await w.find('input[name=width]').setValue('80')
    await w.find('input[name=height]').setValue('25')
    await w.find('input[name=title]').setValue('')
    await w.find('input[name=showPrice]').setValue(true)
    await w.find('input[name=showName]').setValue(false)
    const card = w.find('.tpl-preview-card')
    expect(card.attributes('style')).toContain('font-size: 14px')
    expect(card.attributes('style')).toContain('width: 80mm')
    expect(card.attributes('style')).toContain('height: 25mm')
    expect(card.find('.asset-label-title').text()).toBe('栖簿安 Tallowbrook')
    expect(card.findAll('.asset-label-line').map((l) => l.text())).toEqual(['ZC-2026-0001', '信息中心', '原值：¥6,800.00', '2026-01-08'])
  })

  it.each([
    [{ width: '' }, '标签宽度需在 20 至 200mm 之间'],
    [{ width: '0' }, '标签宽度需在 20 至 200mm 之间'],
    [{ width: '19' }, '标签宽度需在 20 至 200mm 之间'],
    [{ width: '201' }, '标签宽度需在 20 至 200mm 之间'],
    [{ width: '19', height: '10', fontSize: '30', title: '' }, '标签宽度需在 20 至 200mm 之间'],
    [{ height: '' }, '标签高度需在 15 至 200mm 之间'],
    [{ height: '14' }, '标签高度需在 15 至 200mm 之间'],
    [{ height: '201', fontSize: '30' }, '标签高度需在 15 至 200mm 之间'],
    [{ fontSize: '' }, '字体大小需在 7 至 20px 之间'],
    [{ fontSize: '6' }, '字体大小需在 7 至 20px 之间'],
    [{ fontSize: '21', title: '' }, '字体大小需在 7 至 20px 之间'],
    [{ fontSize: '9.5' }, '字体大小需在 7 至 20px 之间'],
    [{ fontSize: '7.01' }, '字体大小需在 7 至 20px 之间'],
    [{ title: '   ' }, '请填写标签标题'],
  ])('refuses %o with the warning "%s" and no call', async (values, message) => {
    const ops = backEnd()
    const w = await mountScreen()
    await openTab(w, 'label')
    for (const [name, v] of Object.entries(values)) await w.find(`input[name=${name}]`).setValue(v)
    await button(w, '保存模板').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['warn', message]])
    expect(ops.SaveLabelTemplate).not.toHaveBeenCalled()
  })

  it('saves the bounds with a trimmed title and puts them into the global state', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await openTab(w, 'label')
    await w.find('input[name=width]').setValue('200')
    await w.find('input[name=height]').setValue('15')
    await w.find('input[name=fontSize]').setValue('7')
    await w.find('input[name=title]').setValue('  仓库标签 ')
    await w.find('input[name=showOwner]').setValue(true)
    await button(w, '保存模板').trigger('click')
    await flushPromises()
    const sent = { width: 200, height: 15, fontSize: 7, showName: true, showDept: true, showOwner: true, showPrice: false, showDate: true, title: '仓库标签' }
    expect(ops.SaveLabelTemplate).toHaveBeenCalledWith(sent)
    expect(appState.labelTemplate).toEqual(sent)
    expect(toastMessages()).toEqual([['success', '标签打印模板已保存']])
  })

  it('a refused save is an error toast and leaves the global template alone', async () => {
    backEnd({ SaveLabelTemplate: vi.fn(async () => Promise.reject(new Error('标签宽高需在合理范围内（宽度 20-200mm，高度 15-150mm）'))) })
    const w = await mountScreen()
    await openTab(w, 'label')
    await w.find('input[name=height]').setValue('180')
    await button(w, '保存模板').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '标签宽高需在合理范围内（宽度 20-200mm，高度 15-150mm）']])
    expect(appState.labelTemplate).toEqual(defaultLabelTemplate)
  })

  it('a dictionary refresh refills the form from the stored template, dropping unsaved edits', async () => {
    backEnd()
    const w = await mountScreen()
    await openTab(w, 'label')
    await w.find('input[name=width]').setValue('99')
    await openTab(w, 'category')
    await button(row(w, 1), '保存').trigger('click')
    await flushPromises()
    await openTab(w, 'label')
    expect(w.find('input[name=width]').element.value).toBe('60')
    expect(w.find('input[name=title]').element.value).toBe('资产标签')
  })
})

describe('Settings: slip printing', () => {
  it('loads the stored organisation name and paper, A4 portrait or A5 landscape', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    expect(ops.GetPrintSettings).toHaveBeenCalledTimes(1)
    await openTab(w, 'print')
    expect(w.find('.print-settings-panel .card-title').text()).toBe('单据打印')
    expect(w.findAll('.print-settings-panel .form-label').map((l) => l.text())).toEqual(['单位名称', '*单据纸张'])
    expect(w.find('input[name=orgName]').element.value).toBe('青禾市第一中学')
    expect(w.find('input[name=orgName]').attributes('data-maxchars')).toBe('40')
    expect(w.find('select[name=paper]').element.value).toBe('A5')
    expect(w.findAll('select[name=paper] option').map((o) => [o.element.value, o.text()])).toEqual([
      ['A4', 'A4 纵向'],
      ['A5', 'A5 横向'],
    ])
  })

  it('saves the trimmed name and the paper, and shows what was stored', async () => {
    const ops = backEnd({ SavePrintSettings: vi.fn(async () => ({ orgName: '', paper: 'A4' })) })
    const w = await mountScreen()
    await openTab(w, 'print')
    await w.find('input[name=orgName]').setValue('  ')
    await w.find('select[name=paper]').setValue('A4')
    await button(w, '保存设置').trigger('click')
    await flushPromises()
    expect(ops.SavePrintSettings).toHaveBeenCalledWith({ orgName: '', paper: 'A4' })
    expect(toastMessages()).toEqual([['success', '打印设置已保存']])
    expect(w.find('input[name=orgName]').element.value).toBe('')
  })

  it('takes at most 40 characters of name; a refused save is an error toast', async () => {
    const ops = backEnd({ SavePrintSettings: vi.fn(async () => Promise.reject(new Error('无权限执行该操作，仅管理员可操作'))) })
    const w = await mountScreen()
    await openTab(w, 'print')
    await w.find('input[name=orgName]').setValue('单'.repeat(41))
    expect(w.find('input[name=orgName]').element.value).toBe('单'.repeat(40))
    await button(w, '保存设置').trigger('click')
    await flushPromises()
    expect(ops.SavePrintSettings).toHaveBeenCalledWith({ orgName: '单'.repeat(40), paper: 'A5' })
    expect(toastMessages()).toEqual([['error', '无权限执行该操作，仅管理员可操作']])
  })
})

describe('Settings for an operator', () => {
  it('shows the note, no add row, and disables every field and button', async () => {
    loginAs('operator')
    const ops = backEnd()
    const w = await mountScreen()
    expect(w.find('.readonly-note').text()).toBe('当前账号为普通操作员，系统设置页面仅供查看，修改操作需由管理员执行。')
    for (const kind of ['category', 'department']) {
      await openTab(w, kind)
      expect(w.find('.dict-add').exists()).toBe(false)
      expect(w.findAll('.dict-row')).toHaveLength(2)
      expect(w.findAll('.dict-row input').every((i) => i.element.disabled)).toBe(true)
      expect(w.findAll('.dict-row button').every((b) => b.element.disabled)).toBe(true)
    }
    await openTab(w, 'label')
    expect(w.findAll('.tpl-form input').length).toBe(9)
    expect(w.findAll('.tpl-form input').every((i) => i.element.disabled)).toBe(true)
    expect(button(w, '保存模板').element.disabled).toBe(true)
    await openTab(w, 'print')
    expect(w.find('input[name=orgName]').element.value).toBe('青禾市第一中学')
    expect(['input[name=orgName]', 'select[name=paper]'].every((f) => w.find(f).element.disabled)).toBe(true)
    expect(button(w, '保存设置').element.disabled).toBe(true)
    // The tabs themselves stay usable for looking.
    expect(w.findAll('.settings-tab').every((t) => !t.element.disabled)).toBe(true)
    expect(ops.SaveCategory).not.toHaveBeenCalled()
  })
})
