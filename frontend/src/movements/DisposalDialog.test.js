import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import DisposalDialog from './DisposalDialog.vue'
import { appState } from '../state.js'
import { deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

function asset(assetNo, name, extra = {}) {
  return { assetNo, name, dept: '行政部', owner: '王五', location: 'A101', status: '在用', ...extra }
}

const laptop = asset('ZC-2026-0001', '联想笔记本')
const scrapped = asset('ZC-2026-0002', '旧打印机', { status: '报废' })
const chair = asset('ZC-2026-0003', '办公椅', { dept: '旧仓库', owner: '李四', location: '', status: '闲置' })

function backEnd(overrides = {}) {
  return installApp({
    ListAssets: vi.fn(async () => ({ items: [laptop, scrapped, chair], total: 3, sum: 0 })),
    CreateDisposal: vi.fn(async () => null),
    ...overrides,
  })
}

async function mountDialog(type) {
  const w = mount(DisposalDialog, { props: { type } })
  await flushPromises()
  return w
}

const submit = (w) => w.find('[data-act=submit]')
const field = (w, name) => w.find(`[name=${name}]`)
const radios = (w) => w.findAll('input[name=type]')

async function fill(w, values) {
  for (const [name, value] of Object.entries(values)) await field(w, name).setValue(value)
}

beforeEach(() => {
  resetAppState()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2026, 2, 10, 9, 0, 0))
  appState.departments = [
    { id: 1, name: '行政部', sort: 1, enabled: true },
    { id: 2, name: '财务部', sort: 2, enabled: true },
    { id: 3, name: '旧仓库', sort: 3, enabled: false },
  ]
})
afterEach(() => {
  vi.useRealTimers()
  removeApp()
})

describe('DisposalDialog', () => {
  it('offers every asset but the scrapped ones, from the first 500 matching the filter', async () => {
    const ops = backEnd()
    const w = await mountDialog('报废')
    expect(ops.ListAssets).toHaveBeenCalledWith({ keyword: '', page: 1, pageSize: 500 })
    expect(w.find('.modal').classes()).toContain('modal-wide')
    expect(w.findAll('select[name=assetNo] option').map((o) => o.text())).toEqual([
      '请选择资产（2 项可选）',
      'ZC-2026-0001\u3000联想笔记本（行政部）',
      'ZC-2026-0003\u3000办公椅（旧仓库）',
    ])
    await field(w, 'assetFilter').setValue('椅')
    await w.find('[data-act=filter]').trigger('click')
    await flushPromises()
    expect(ops.ListAssets).toHaveBeenLastCalledWith({ keyword: '椅', page: 1, pageSize: 500 })
    await field(w, 'assetFilter').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(ops.ListAssets).toHaveBeenCalledTimes(3)
  })

  it('scrapping: its fields, the current place of the chosen asset, and the eight fields sent', async () => {
    const ops = backEnd()
    const w = await mountDialog('报废')
    expect(w.find('.modal-title').text()).toBe('报废登记')
    expect(radios(w).map((r) => r.element.checked)).toEqual([true, false])
    expect(w.findAll('.disposal-type').map((l) => l.text())).toEqual(['报废登记', '部门调拨'])
    expect(w.findAll('.form-label').map((l) => l.text())).toEqual(['处置类型', '*处置资产', '*报废日期', '*审批人', '*报废原因'])
    expect(field(w, 'disposalDate').element.value).toBe('2026-03-10')
    expect(field(w, 'approver').attributes()).toMatchObject({ 'data-maxchars': '20', placeholder: '请输入审批人姓名' })
    expect(field(w, 'reason').attributes()).toMatchObject({ 'data-maxchars': '200', placeholder: '请填写报废原因，例如：设备老化、无法维修' })
    expect(w.find('.form-note').text()).toBe('报废提交后资产状态将自动变更为“报废”。')
    expect(w.find('[name=currentDept]').exists()).toBe(false)

    await field(w, 'assetNo').setValue('ZC-2026-0003')
    expect(field(w, 'currentDept').element.value).toBe('旧仓库')
    expect(field(w, 'currentOwner').element.value).toBe('李四 / -')
    expect(w.findAll('.form-label').map((l) => l.text())).toEqual([
      '处置类型', '*处置资产', '当前部门', '当前责任人 / 存放地点', '*报废日期', '*审批人', '*报废原因',
    ])
    await fill(w, { approver: ' 陈总 ', reason: ' 椅背断裂 ' })
    await submit(w).trigger('click')
    await flushPromises()
    expect(ops.CreateDisposal).toHaveBeenCalledWith({
      type: '报废',
      assetNo: 'ZC-2026-0003',
      reason: ' 椅背断裂 ',
      approver: ' 陈总 ',
      disposalDate: '2026-03-10',
      toDept: '',
      toOwner: '',
      toLocation: '',
    })
    expect(toastMessages()).toEqual([['success', '报废登记成功']])
    expect(w.emitted('saved')).toHaveLength(1)
  })

  it('transfer: choosing an asset fills the targets from where it is now', async () => {
    const ops = backEnd()
    const w = await mountDialog('调拨')
    expect(w.find('.modal-title').text()).toBe('部门调拨登记')
    expect(radios(w).map((r) => r.element.checked)).toEqual([false, true])
    expect(w.findAll('.form-label').map((l) => l.text())).toEqual([
      '处置类型', '*处置资产', '*调拨日期', '*目标部门', '*新责任人', '新存放地点', '备注 / 调拨原因',
    ])
    expect(w.findAll('select[name=toDept] option').map((o) => o.text())).toEqual(['请选择部门', '行政部', '财务部'])
    expect(field(w, 'toOwner').attributes()).toMatchObject({ 'data-maxchars': '20', placeholder: '请输入新责任人姓名' })
    expect(field(w, 'toLocation').attributes()).toMatchObject({ 'data-maxchars': '60', placeholder: '请输入新的存放地点' })
    expect(field(w, 'reason').attributes()).toMatchObject({ 'data-maxchars': '200', placeholder: '选填' })

    await field(w, 'assetNo').setValue('ZC-2026-0001')
    expect(field(w, 'currentOwner').element.value).toBe('王五 / A101')
    expect(field(w, 'toDept').element.value).toBe('行政部')
    expect(field(w, 'toOwner').element.value).toBe('王五')
    expect(field(w, 'toLocation').element.value).toBe('A101')

    // A department no longer offered still shows once prefilled.
    await field(w, 'assetNo').setValue('ZC-2026-0003')
    expect(field(w, 'toDept').element.value).toBe('旧仓库')
    expect(w.findAll('select[name=toDept] option').map((o) => o.text())).toEqual(['请选择部门', '行政部', '财务部', '旧仓库'])
    expect(field(w, 'toOwner').element.value).toBe('李四')
    expect(field(w, 'toLocation').element.value).toBe('')

    await fill(w, { toDept: '财务部', toOwner: '赵六', toLocation: 'B202', reason: '岗位调整' })
    await submit(w).trigger('click')
    await flushPromises()
    expect(ops.CreateDisposal).toHaveBeenCalledWith({
      type: '调拨',
      assetNo: 'ZC-2026-0003',
      reason: '岗位调整',
      approver: '',
      disposalDate: '2026-03-10',
      toDept: '财务部',
      toOwner: '赵六',
      toLocation: 'B202',
    })
    expect(toastMessages()).toEqual([['success', '部门调拨登记成功']])
  })

  it('switching to a transfer with an asset chosen prefills; switching keeps the other fields', async () => {
    backEnd()
    const w = await mountDialog('报废')
    await field(w, 'assetNo').setValue('ZC-2026-0001')
    await fill(w, { reason: '设备老化', disposalDate: '2026-03-05' })
    await radios(w)[1].setValue(true)
    expect(w.find('.modal-title').text()).toBe('部门调拨登记')
    expect(field(w, 'toDept').element.value).toBe('行政部')
    expect(field(w, 'toOwner').element.value).toBe('王五')
    expect(field(w, 'toLocation').element.value).toBe('A101')
    expect(field(w, 'reason').element.value).toBe('设备老化')
    expect(field(w, 'disposalDate').element.value).toBe('2026-03-05')
    expect(field(w, 'assetNo').element.value).toBe('ZC-2026-0001')

    await radios(w)[0].setValue(true)
    expect(w.find('.modal-title').text()).toBe('报废登记')
    expect(field(w, 'reason').element.value).toBe('设备老化')
  })

  it('switching to a transfer without an asset leaves the targets empty', async () => {
    backEnd()
    const w = await mountDialog('报废')
    await radios(w)[1].setValue(true)
    expect(field(w, 'toDept').element.value).toBe('')
    expect(field(w, 'toOwner').element.value).toBe('')
  })

  it.each([
    ['报废', 'no asset', {}, '请选择处置资产'],
    ['报废', 'no date', { assetNo: 'ZC-2026-0001', disposalDate: '' }, '请选择处置日期'],
    ['报废', 'a blank reason', { assetNo: 'ZC-2026-0001', reason: '  ', approver: '陈总' }, '请填写报废原因'],
    ['报废', 'a blank approver', { assetNo: 'ZC-2026-0001', reason: '老化', approver: ' ' }, '请填写审批人'],
    ['报废', 'neither reason nor approver', { assetNo: 'ZC-2026-0001' }, '请填写报废原因'],
    ['调拨', 'no asset', { toOwner: '赵六' }, '请选择处置资产'],
    ['调拨', 'no date', { assetNo: 'ZC-2026-0001', disposalDate: '' }, '请选择处置日期'],
    ['调拨', 'no target department', { assetNo: 'ZC-2026-0001', toDept: '' }, '请选择目标部门'],
    ['调拨', 'a blank new owner', { assetNo: 'ZC-2026-0001', toOwner: '  ' }, '请填写新责任人'],
    ['调拨', 'neither department nor owner', { assetNo: 'ZC-2026-0001', toDept: '', toOwner: '' }, '请选择目标部门'],
  ])('%s with %s is refused with %j', async (type, _, values, message) => {
    const ops = backEnd()
    const w = await mountDialog(type)
    await fill(w, values)
    await submit(w).trigger('click')
    await flushPromises()
    expect(w.find('.form-error').text()).toBe(message)
    expect(ops.CreateDisposal).not.toHaveBeenCalled()
    expect(toastMessages()).toEqual([])
  })

  it('a choice that a new filter no longer lists is dropped', async () => {
    const ops = backEnd()
    const w = await mountDialog('报废')
    await field(w, 'assetNo').setValue('ZC-2026-0001')
    ops.ListAssets.mockResolvedValueOnce({ items: [chair] })
    await w.find('[data-act=filter]').trigger('click')
    await flushPromises()
    expect(w.find('[name=currentDept]').exists()).toBe(false)
    await submit(w).trigger('click')
    expect(w.find('.form-error').text()).toBe('请选择处置资产')
  })

  it('reads 提交中… while the call runs and keeps a refusal in the dialog', async () => {
    const d = deferred()
    const ops = backEnd({ CreateDisposal: vi.fn(() => d.promise) })
    const w = await mountDialog('报废')
    await fill(w, { assetNo: 'ZC-2026-0001', reason: '老化', approver: '陈总' })
    await submit(w).trigger('click')
    expect(submit(w).text()).toBe('提交中…')
    expect(submit(w).attributes('disabled')).toBeDefined()
    await submit(w).trigger('click')
    expect(ops.CreateDisposal).toHaveBeenCalledTimes(1)
    d.reject(new Error('该资产已报废，无需重复登记'))
    await flushPromises()
    expect(w.find('.form-error').text()).toBe('该资产已报废，无需重复登记')
    expect(submit(w).text()).toBe('确认提交')
    expect(toastMessages()).toEqual([])
    expect(w.emitted('saved')).toBeUndefined()
  })

  it.each([
    ['nothing changed', {}, '调拨目标与当前部门、责任人、存放地点相同'],
    ['only spaces added', { toOwner: ' 王五 ', toLocation: 'A101 ' }, '调拨目标与当前部门、责任人、存放地点相同'],
    ['another department', { toDept: '财务部' }, ''],
    ['another owner', { toOwner: '赵六' }, ''],
    ['another place', { toLocation: 'B202' }, ''],
  ])('a transfer to where the asset already is is refused: %s', async (_, change, message) => {
    const ops = backEnd()
    const w = await mountDialog('调拨')
    await field(w, 'assetNo').setValue('ZC-2026-0001')
    await fill(w, change)
    await submit(w).trigger('click')
    await flushPromises()
    expect(w.find('.form-error').exists() ? w.find('.form-error').text() : '').toBe(message)
    expect(ops.CreateDisposal).toHaveBeenCalledTimes(message ? 0 : 1)
  })

  it.each([
    ['scrapping to transfer', '报废', 1, '请填写报废原因'],
    ['transfer to scrapping', '调拨', 0, '请选择目标部门'],
  ])('switching the type clears the error line: %s', async (_, type, other, message) => {
    backEnd()
    const w = await mountDialog(type)
    await field(w, 'assetNo').setValue('ZC-2026-0003')
    if (type === '调拨') await field(w, 'toDept').setValue('')
    await submit(w).trigger('click')
    await flushPromises()
    expect(w.find('.form-error').text()).toBe(message)
    await radios(w)[other].trigger('change')
    expect(w.find('.form-error').exists()).toBe(false)
  })

})
