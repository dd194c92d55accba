import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import IssueReturnDialog from './IssueReturnDialog.vue'
import { deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

function record(id, issueNo, issueDate, extra = {}) {
  return {
    id,
    issueNo,
    assetNo: `ZC-2026-000${id}`,
    assetName: '联想笔记本',
    userName: '张三',
    dept: '信息中心',
    issueDate,
    returnDate: '',
    condition: '',
    status: '领用中',
    remark: '',
    createdAt: `${issueDate} 09:00:00`,
    ...extra,
  }
}

// Today is 2026-03-10: one record issued before, one after.
const earlier = record(3, 'LY-2026-0003', '2026-03-01')
const later = record(4, 'LY-2026-0004', '2026-03-20', { assetName: '投影仪', userName: '李四' })

function backEnd(overrides = {}) {
  return installApp({
    ListIssuedAssets: vi.fn(async () => [later, earlier]),
    ReturnIssue: vi.fn(async () => null),
    ...overrides,
  })
}

async function mountDialog(recordId = 0) {
  const w = mount(IssueReturnDialog, { props: { recordId } })
  await flushPromises()
  return w
}

const select = (w) => w.find('select[name=recordId]')
const returnDate = (w) => w.find('input[name=returnDate]')
const issueDate = (w) => w.find('input[name=issueDate]')
const submitButton = (w) => w.find('[data-act=submit]')

beforeEach(() => {
  resetAppState()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2026, 2, 10, 16, 0, 0))
})
afterEach(() => {
  vi.useRealTimers()
  removeApp()
})

describe('IssueReturnDialog', () => {
  it('lists the outstanding records with nothing chosen', async () => {
    const ops = backEnd()
    const w = await mountDialog()
    expect(ops.ListIssuedAssets).toHaveBeenCalledWith()
    expect(w.find('.modal-title').text()).toBe('归还登记')
    expect(w.find('.modal').classes()).toContain('modal-wide')
    expect(select(w).findAll('option').map((o) => o.text())).toEqual([
      '请选择需要归还的资产（2 项）',
      'LY-2026-0004\u3000ZC-2026-0004 投影仪（领用人：李四）',
      'LY-2026-0003\u3000ZC-2026-0003 联想笔记本（领用人：张三）',
    ])
    expect(select(w).element.selectedIndex).toBe(0)
    expect(issueDate(w).element.value).toBe('')
    expect(issueDate(w).attributes()).toMatchObject({ placeholder: '选择资产后显示' })
    expect(issueDate(w).attributes('readonly')).toBeDefined()
    expect(returnDate(w).element.value).toBe('2026-03-10')
    expect(returnDate(w).attributes('min')).toBeUndefined()
    expect(w.find('textarea[name=condition]').attributes()).toMatchObject({
      'data-maxchars': '200',
      placeholder: '请填写归还时资产现状，例如：外观完好、运行正常',
    })
    expect(w.find('input[name=remark]').attributes()).toMatchObject({ 'data-maxchars': '100', placeholder: '选填' })
    expect(w.findAll('.form-label').map((l) => l.text())).toEqual(['*选择已领用资产', '领用时间', '*归还时间', '*资产现状', '备注'])
    expect(w.text()).not.toContain('当前没有领用中的资产')
    expect(w.findAll('.modal-foot button').map((b) => b.text())).toEqual(['取消', '确认归还'])
  })

  it('says so when nothing is issued', async () => {
    backEnd({ ListIssuedAssets: vi.fn(async () => []) })
    const w = await mountDialog()
    expect(select(w).findAll('option').map((o) => o.text())).toEqual(['请选择需要归还的资产（0 项）'])
    expect(w.find('.form-note').text()).toBe('当前没有领用中的资产')
  })

  it.each([
    ['issued after today: the return date moves to the issue date', 4, 1, '2026-03-20'],
    ['issued before today: the return date stays today', 3, 2, '2026-03-10'],
    ['no longer outstanding: nothing is chosen', 9, 0, '2026-03-10'],
  ])('preselection of a row, %s', async (_, id, index, date) => {
    backEnd()
    const w = await mountDialog(id)
    expect(select(w).element.selectedIndex).toBe(index)
    expect(returnDate(w).element.value).toBe(date)
  })

  it('choosing a record shows its issue date, bars earlier days and pulls the return date along', async () => {
    backEnd()
    const w = await mountDialog()
    await select(w).setValue('3')
    expect(issueDate(w).element.value).toBe('2026-03-01')
    expect(returnDate(w).attributes('min')).toBe('2026-03-01')
    expect(returnDate(w).element.value).toBe('2026-03-10')

    await select(w).setValue('4')
    expect(issueDate(w).element.value).toBe('2026-03-20')
    expect(returnDate(w).attributes('min')).toBe('2026-03-20')
    expect(returnDate(w).element.value).toBe('2026-03-20')

    // A later return date is kept when an earlier record is chosen.
    await returnDate(w).setValue('2026-03-25')
    await select(w).setValue('3')
    expect(returnDate(w).element.value).toBe('2026-03-25')

    // The first entry clears the choice.
    select(w).element.selectedIndex = 0
    await select(w).trigger('change')
    expect(issueDate(w).element.value).toBe('')
    expect(returnDate(w).attributes('min')).toBeUndefined()
    await submitButton(w).trigger('click')
    expect(w.find('.form-error').text()).toBe('请选择需要归还的资产')
  })

  it.each([
    ['no record', [], '请选择需要归还的资产'],
    ['no return date', [['recordId', '3'], ['returnDate', ''], ['condition', '完好']], '请选择归还时间'],
    ['a return before the issue', [['recordId', '3'], ['returnDate', '2026-02-28'], ['condition', '完好']], '归还时间不能早于领用时间'],
    ['a blank condition', [['recordId', '3'], ['condition', ' \n ']], '请填写资产现状备注'],
    // First failure wins.
    ['no record and no condition', [['returnDate', '']], '请选择需要归还的资产'],
    ['early date and no condition', [['recordId', '4'], ['returnDate', '2026-03-19']], '归还时间不能早于领用时间'],
  ])('%s is refused with %j', async (_, steps, message) => {
    const ops = backEnd()
    const w = await mountDialog()
    for (const [name, value] of steps) await w.find(`[name=${name}]`).setValue(value)
    await submitButton(w).trigger('click')
    await flushPromises()
    expect(w.find('.form-error').text()).toBe(message)
    expect(ops.ReturnIssue).not.toHaveBeenCalled()
    expect(toastMessages()).toEqual([])
  })

  it('a return on the issue day itself goes through with the four fields', async () => {
    const ops = backEnd()
    const w = await mountDialog(4)
    await w.find('textarea[name=condition]').setValue('外观完好')
    await w.find('input[name=remark]').setValue('按时归还')
    await submitButton(w).trigger('click')
    await flushPromises()
    expect(ops.ReturnIssue).toHaveBeenCalledWith({ recordId: 4, returnDate: '2026-03-20', condition: '外观完好', remark: '按时归还' })
    expect(toastMessages()).toEqual([['success', '归还登记成功']])
    expect(w.emitted('saved')).toHaveLength(1)
  })

  it('reads 提交中… while the call runs and keeps a refusal in the dialog', async () => {
    const d = deferred()
    backEnd({ ReturnIssue: vi.fn(() => d.promise) })
    const w = await mountDialog(3)
    await w.find('textarea[name=condition]').setValue('屏幕划痕')
    await submitButton(w).trigger('click')
    expect(submitButton(w).text()).toBe('提交中…')
    expect(submitButton(w).attributes('disabled')).toBeDefined()
    d.reject(new Error('该资产已归还，请勿重复操作'))
    await flushPromises()
    expect(w.find('.form-error').text()).toBe('该资产已归还，请勿重复操作')
    expect(submitButton(w).text()).toBe('确认归还')
    expect(toastMessages()).toEqual([])
    expect(w.emitted('saved')).toBeUndefined()
  })

  it('a failed list load is an error toast', async () => {
    backEnd({ ListIssuedAssets: vi.fn(async () => Promise.reject(new Error('数据库繁忙'))) })
    const w = await mountDialog()
    expect(toastMessages()).toEqual([['error', '数据库繁忙']])
    expect(w.text()).not.toContain('当前没有领用中的资产')
  })
})
