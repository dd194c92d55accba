import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import IssueCreateDialog from './IssueCreateDialog.vue'
import IssueReturnDialog from './IssueReturnDialog.vue'
import ConfirmDialog from '../components/ConfirmDialog.vue'
import { appState } from '../state.js'
import { dropBatchText, issueRefusal } from './IssueBatch.js'
import { installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

const batchAssets = {
  'ZC-1': { assetNo: 'ZC-1', name: '联想笔记本', dept: '信息中心', status: '在用', issued: true },
  'ZC-2': { assetNo: 'ZC-2', name: '戴尔笔记本', dept: '信息中心', status: '在用' },
  'ZC-3': { assetNo: 'ZC-3', name: '旧打印机', dept: '行政部', status: '报废' },
  'ZC-4': { assetNo: 'ZC-4', name: '投影仪', dept: '行政部', status: '在用', issued: true },
  'ZC-5': { assetNo: 'ZC-5', name: '碎纸机', dept: '行政部', status: '闲置' },
  'ZC-6': { assetNo: 'ZC-6', name: '服务器', dept: '信息中心', status: '维修' },
  'ZC-7': { assetNo: 'ZC-7', name: '扫描仪', dept: '信息中心', status: '在用' },
}

// The store's match of a code: its number exactly, else in another letter case.
function findByCode(code) {
  const all = Object.values(batchAssets)
  const found = all.find((a) => a.assetNo === code) ?? all.find((a) => a.assetNo.toLowerCase() === code.toLowerCase())
  if (found) return found
  throw new Error('资产不存在或已被删除')
}
const openIssues = [
  { id: 9, issueNo: 'LY-2026-0009', assetNo: 'ZC-4', assetName: '投影仪', dept: '行政部', userName: '王五', issueDate: '2026-03-01', status: '领用中' },
  { id: 8, issueNo: 'LY-2026-0008', assetNo: 'ZC-1', assetName: '联想笔记本', dept: '信息中心', userName: '王五', issueDate: '2026-03-05', status: '领用中' },
]

function batchBackEnd(open) {
  return installApp({
    ListAvailableAssets: vi.fn(async () => []),
    ListIssuedAssets: vi.fn(async () => open),
    FindAssetByCode: vi.fn(async (code) => findByCode(code)),
    CreateIssues: vi.fn(async () => [{ issueNo: 'LY-2026-0010', assetNo: 'ZC-2' }]),
    ReturnIssues: vi.fn(async () => [{ issueNo: 'LY-2026-0009', assetNo: 'ZC-4' }]),
  })
}

async function openBatch(component) {
  const w = mount(component, { attachTo: document.body })
  await flushPromises()
  await w.find('[data-tab=batch]').trigger('click')
  await flushPromises()
  return w
}

async function scanAll(w, codes) {
  for (const code of codes) {
    const box = w.find('input[name=batchScan]')
    await box.setValue(code)
    await box.trigger('keydown', { key: 'Enter' })
    await flushPromises()
  }
}

const listed = (w) => w.findAll('.scan-batch tr[data-asset]').map((r) => r.findAll('td').slice(0, 3).map((td) => td.text()))

beforeEach(resetAppState)
afterEach(() => {
  removeApp()
  document.body.innerHTML = ''
})

describe('batch issue by scan', () => {
  it('collects issuable assets, refuses the others at once and issues them in one call', async () => {
    const ops = batchBackEnd(openIssues)
    const w = await openBatch(IssueCreateDialog)
    await scanAll(w, ['ZC-2', ' ZC-2 ', 'ZC-3', 'ZC-4', 'NONE', 'ZC-1', 'ZC-5', 'zc-6', 'zc-2'])
    expect(listed(w)).toEqual([['ZC-2', '戴尔笔记本', '信息中心']])
    expect(toastMessages().map((t) => t[1])).toEqual([
      '重复扫描：ZC-2',
      '资产 ZC-3：报废资产不能领用',
      '资产 ZC-4：该资产尚未归还（单号 LY-2026-0009），请先办理归还',
      '资产 NONE：资产不存在或已被删除',
      '资产 ZC-1：该资产尚未归还（单号 LY-2026-0008），请先办理归还',
      '资产 ZC-5：闲置资产不能领用',
      '资产 zc-6：该资产正在维修中，不能领用',
      '重复扫描：zc-2',
    ])
    expect(w.find('select[name=dept]').element.value).toBe('信息中心')
    const submit = w.find('[data-act=submit]')
    expect(submit.text()).toBe('确认领用 1 项')
    await w.find('input[name=userName]').setValue('王五')
    await w.find('input[name=issueDate]').setValue('2026-03-10')
    await submit.trigger('click')
    await flushPromises()
    expect(ops.CreateIssues).toHaveBeenCalledWith({ assetNos: ['ZC-2'], userName: '王五', dept: '信息中心', issueDate: '2026-03-10', remark: '' })
    // The records go to the screen, which offers their slip.
    expect(w.emitted('saved')).toEqual([[[{ issueNo: 'LY-2026-0010', assetNo: 'ZC-2' }]]])
    w.unmount()
  })

  it('an empty batch asks for assets and sends nothing', async () => {
    const ops = batchBackEnd([])
    const w = await openBatch(IssueCreateDialog)
    await w.find('[data-act=submit]').trigger('click')
    expect(w.find('.form-error').text()).toBe('请选择领用资产')
    expect(ops.CreateIssues).not.toHaveBeenCalled()
    w.unmount()
  })
})

describe('batch return by scan', () => {
  it('collects open issues, refuses the others and returns them in one call', async () => {
    const ops = batchBackEnd(openIssues)
    const w = await openBatch(IssueReturnDialog)
    await scanAll(w, ['zc-4', 'ZC-1', 'ZC-2', 'ZC-3', 'ZC-4', 'NONE'])
    expect(listed(w)).toEqual([
      ['ZC-4', '投影仪', '行政部'],
      ['ZC-1', '联想笔记本', '信息中心'],
    ])
    expect(toastMessages().map((t) => t[1])).toEqual([
      '资产 ZC-2：该资产当前未领用',
      '资产 ZC-3：该资产当前未领用',
      '重复扫描：ZC-4',
      '资产 NONE：资产不存在或已被删除',
    ])
    const date = w.find('input[name=returnDate]')
    await date.setValue('2026-03-04')
    await w.find('textarea[name=condition]').setValue('外观完好')
    await w.find('[data-act=submit]').trigger('click')
    expect(w.find('.form-error').text()).toBe('归还时间不能早于领用时间')
    await date.setValue('2026-03-05')
    expect(w.find('[data-act=submit]').text()).toBe('确认归还 2 项')
    await w.find('[data-act=submit]').trigger('click')
    await flushPromises()
    expect(ops.ReturnIssues).toHaveBeenCalledWith({ assetNos: ['ZC-4', 'ZC-1'], returnDate: '2026-03-05', condition: '外观完好', remark: '' })
    // The records go to the screen, which offers their slip.
    expect(w.emitted('saved')).toEqual([[[{ issueNo: 'LY-2026-0009', assetNo: 'ZC-4' }]]])
    w.unmount()
  })
})

describe('the batch tabs alike', () => {
  it.each([
    // [status, open issue, refusal]
    ['在用', null, ''],
    ['闲置', null, '闲置资产不能领用'],
    ['维修', null, '该资产正在维修中，不能领用'],
    ['报废', null, '报废资产不能领用'],
    ['在用', { issueNo: 'LY-2026-0001' }, '该资产尚未归还（单号 LY-2026-0001），请先办理归还'],
    ['维修', { issueNo: 'LY-2026-0001' }, '该资产尚未归还（单号 LY-2026-0001），请先办理归还'],
  ])('an asset %s (open issue %j) is refused with %j', (status, open, refusal) => {
    expect(issueRefusal({ assetNo: 'ZC-1', status }, open)).toBe(refusal)
  })

  it.each([
    [IssueCreateDialog, 'ZC-2'],
    [IssueReturnDialog, 'ZC-4'],
  ])('%# Esc, × and 取消 over scanned assets ask first; an empty batch closes at once', async (component, code) => {
    batchBackEnd(openIssues)
    const confirm = mount(ConfirmDialog, { attachTo: document.body })
    const w = await openBatch(component)
    const leaveBy = {
      Esc: () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
      '×': () => w.find('.modal-close').trigger('click'),
      取消: () => w.find('[data-act=cancel]').trigger('click'),
    }
    for (const how of Object.values(leaveBy)) {
      await how()
      await flushPromises()
    }
    expect(w.emitted('close')).toHaveLength(3)
    expect(appState.dialog).toBeNull()

    await scanAll(w, [code])
    for (const [name, how] of Object.entries(leaveBy)) {
      await how()
      await flushPromises()
      expect(confirm.find('.confirm-message').text(), name).toBe(dropBatchText(1))
      expect(confirm.find('.confirm-message').text()).toBe('放弃已扫描的 1 项资产吗？')
      await confirm.findAll('button').find((b) => b.text() === '继续扫描').trigger('click')
      await flushPromises()
      expect(w.emitted('close'), name).toHaveLength(3)
    }
    await leaveBy['取消']()
    await flushPromises()
    await confirm.findAll('button').find((b) => b.text() === '放弃').trigger('click')
    await flushPromises()
    expect(w.emitted('close')).toHaveLength(4)
    w.unmount()
    confirm.unmount()
  })

  it('the newest scanned row is scrolled into view', async () => {
    batchBackEnd([])
    const scrolled = []
    Element.prototype.scrollIntoView = function () {
      scrolled.push(this.getAttribute('data-asset'))
    }
    const w = await openBatch(IssueCreateDialog)
    await scanAll(w, ['ZC-2', 'ZC-3', 'zc-7'])
    expect(scrolled).toEqual(['ZC-2', 'ZC-7'])
    delete Element.prototype.scrollIntoView
    w.unmount()
  })
})
