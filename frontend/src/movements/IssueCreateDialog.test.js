import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import IssueCreateDialog from './IssueCreateDialog.vue'
import { appState } from '../state.js'
import { deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

const laptop = { assetNo: 'ZC-2026-0001', name: '联想笔记本', dept: '信息中心', status: '在用' }
const printer = { assetNo: 'ZC-2026-0002', name: '打印机', dept: '旧仓库', status: '在用' }

function backEnd(overrides = {}) {
  return installApp({
    ListAvailableAssets: vi.fn(async (text) => [laptop, printer].filter((a) => a.assetNo.includes(text) || a.name.includes(text))),
    CreateIssue: vi.fn(async () => null),
    ...overrides,
  })
}

async function mountDialog() {
  const w = mount(IssueCreateDialog)
  await flushPromises()
  return w
}

function options(w, name) {
  return w.findAll(`select[name=${name}] option`).map((o) => o.text())
}

function submitButton(w) {
  return w.find('[data-act=submit]')
}

async function fill(w, values) {
  for (const [name, value] of Object.entries(values)) {
    await w.find(`[name=${name}]`).setValue(value)
  }
}

beforeEach(() => {
  resetAppState()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2026, 0, 5, 8, 30, 0))
  appState.departments = [
    { id: 1, name: '信息中心', sort: 1, enabled: true },
    { id: 2, name: '行政部', sort: 2, enabled: true },
    { id: 3, name: '旧仓库', sort: 3, enabled: false },
  ]
})
afterEach(() => {
  vi.useRealTimers()
  removeApp()
})

describe('IssueCreateDialog', () => {
  it('opens with today, the available assets and the enabled departments', async () => {
    const ops = backEnd()
    const w = await mountDialog()
    expect(ops.ListAvailableAssets).toHaveBeenCalledWith('')
    expect(w.find('.modal').classes()).toContain('modal-wide')
    expect(w.find('.modal-title').text()).toBe('领用登记')
    expect(options(w, 'assetNo')).toEqual([
      '请选择可领用资产（2 项）',
      'ZC-2026-0001\u3000联想笔记本（信息中心）',
      'ZC-2026-0002\u3000打印机（旧仓库）',
    ])
    expect(w.find('.form-note').text()).toBe('仅显示“在用”且当前未领用的资产')
    expect(options(w, 'dept')).toEqual(['请选择部门', '信息中心', '行政部'])
    expect(w.find('input[name=issueDate]').element.value).toBe('2026-01-05')
    expect(w.find('input[name=assetFilter]').attributes('placeholder')).toBe('输入资产编号或名称筛选')
    expect(w.find('input[name=userName]').attributes()).toMatchObject({ 'data-maxchars': '20', placeholder: '请输入领用人姓名' })
    expect(w.find('input[name=remark]').attributes()).toMatchObject({ 'data-maxchars': '100', placeholder: '选填' })
    expect(w.findAll('.form-label').map((l) => l.text())).toEqual(['*领用资产', '*领用人', '*领用部门', '*领用时间', '备注'])
    expect(w.findAll('.modal-foot button').map((b) => b.text())).toEqual(['取消', '确认领用'])
  })

  it('filters the choices with the typed text, by the button and by Enter', async () => {
    const ops = backEnd()
    const w = await mountDialog()
    await w.find('input[name=assetFilter]').setValue('打印')
    await w.find('[data-act=filter]').trigger('click')
    await flushPromises()
    expect(ops.ListAvailableAssets).toHaveBeenLastCalledWith('打印')
    expect(options(w, 'assetNo')).toEqual(['请选择可领用资产（1 项）', 'ZC-2026-0002\u3000打印机（旧仓库）'])

    await w.find('input[name=assetFilter]').setValue('0001')
    await w.find('input[name=assetFilter]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(ops.ListAvailableAssets).toHaveBeenLastCalledWith('0001')
    expect(options(w, 'assetNo')).toEqual(['请选择可领用资产（1 项）', 'ZC-2026-0001\u3000联想笔记本（信息中心）'])
  })

  it('choosing an asset copies its department, which stays changeable', async () => {
    const ops = backEnd()
    const w = await mountDialog()
    await w.find('select[name=assetNo]').setValue('ZC-2026-0001')
    expect(w.find('select[name=dept]').element.value).toBe('信息中心')
    await w.find('select[name=dept]').setValue('行政部')
    // A department no longer offered still shows once copied from the asset.
    await w.find('select[name=assetNo]').setValue('ZC-2026-0002')
    expect(w.find('select[name=dept]').element.value).toBe('旧仓库')
    expect(options(w, 'dept')).toEqual(['请选择部门', '信息中心', '行政部', '旧仓库'])
    await fill(w, { userName: '  王五 ', remark: ' 借用一周 ' })
    await submitButton(w).trigger('click')
    await flushPromises()
    // The form goes as it stands; the back end trims.
    expect(ops.CreateIssue).toHaveBeenCalledWith({
      assetNo: 'ZC-2026-0002', userName: '  王五 ', dept: '旧仓库', issueDate: '2026-01-05', remark: ' 借用一周 ',
    })
    expect(toastMessages()).toEqual([['success', '领用登记成功']])
    expect(w.emitted('saved')).toHaveLength(1)
  })

  it('a choice that a new filter no longer lists is dropped', async () => {
    backEnd()
    const w = await mountDialog()
    await w.find('select[name=assetNo]').setValue('ZC-2026-0001')
    await w.find('input[name=assetFilter]').setValue('打印')
    await w.find('[data-act=filter]').trigger('click')
    await flushPromises()
    await submitButton(w).trigger('click')
    expect(w.find('.form-error').text()).toBe('请选择领用资产')
  })

  it.each([
    ['no asset', {}, '请选择领用资产'],
    ['a blank recipient', { assetNo: 'ZC-2026-0001', userName: '   ' }, '请填写领用人'],
    ['no department', { assetNo: 'ZC-2026-0001', userName: '王五', dept: '' }, '请选择领用部门'],
    ['no date', { assetNo: 'ZC-2026-0001', userName: '王五', issueDate: '' }, '请选择领用时间'],
    // Checks run in order: the first failing one speaks.
    ['nothing at all', { issueDate: '' }, '请选择领用资产'],
    ['recipient and department missing', { assetNo: 'ZC-2026-0001', dept: '' }, '请填写领用人'],
  ])('%s is refused with %j', async (_, values, message) => {
    const ops = backEnd()
    const w = await mountDialog()
    await fill(w, values)
    await submitButton(w).trigger('click')
    await flushPromises()
    expect(w.find('.form-error').text()).toBe(message)
    expect(ops.CreateIssue).not.toHaveBeenCalled()
    expect(toastMessages()).toEqual([])
  })

  it('reads 提交中… while the call runs and shows a refusal in the dialog', async () => {
    const d = deferred()
    const ops = backEnd({ CreateIssue: vi.fn(() => d.promise) })
    const w = await mountDialog()
    await fill(w, { assetNo: 'ZC-2026-0001', userName: '王五' })
    await submitButton(w).trigger('click')
    expect(submitButton(w).text()).toBe('提交中…')
    expect(submitButton(w).attributes('disabled')).toBeDefined()
    await submitButton(w).trigger('click')
    expect(ops.CreateIssue).toHaveBeenCalledTimes(1)
    d.reject(new Error('该资产尚未归还（单号 LY-2026-0003），请先办理归还'))
    await flushPromises()
    expect(w.find('.form-error').text()).toBe('该资产尚未归还（单号 LY-2026-0003），请先办理归还')
    expect(submitButton(w).text()).toBe('确认领用')
    expect(submitButton(w).attributes('disabled')).toBeUndefined()
    expect(toastMessages()).toEqual([])
    expect(w.emitted('saved')).toBeUndefined()

    // The next attempt starts with a clear error box.
    await fill(w, { userName: '' })
    await submitButton(w).trigger('click')
    expect(w.findAll('.form-error').map((e) => e.text())).toEqual(['请填写领用人'])
  })

  it('asks its owner to close on 取消 and ×', async () => {
    backEnd()
    const w = await mountDialog()
    await w.find('[data-act=cancel]').trigger('click')
    await w.find('.modal-close').trigger('click')
    expect(w.emitted('close')).toHaveLength(2)
  })
})
