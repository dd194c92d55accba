import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import SlipPrintArea from './SlipPrintArea.vue'
import { printSlips, printStocktakeReports, slipJob } from './slipPrinting.js'
import { disposalSlip, issueSlip } from './slips.js'
import { appState } from '../state.js'
import { installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

enableAutoUnmount(afterEach)

const scrap = {
  disposalNo: 'CZ-2026-0001', type: '报废', assetNo: 'ZC-1', assetName: '旧打印机', fromDept: '行政部', fromOwner: '李四',
  fromLocation: '', reason: '老化', approver: '陈总', disposalDate: '2026-03-09',
}
const transfer = { ...scrap, disposalNo: 'CZ-2026-0002', type: '调拨', toDept: '财务部', toOwner: '赵六', toLocation: 'B2' }
// A 1 × 1 PNG stands for the barcode image; only its header is read here.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg=='

function backEnd(overrides = {}) {
  return installApp({
    GetPrintSettings: vi.fn(async () => ({ orgName: '青禾市第一中学', paper: 'A5' })),
    GenerateDocumentBarcode: vi.fn(async () => PNG),
    GetStocktake: vi.fn(async (no) => ({ take: { takeNo: no, scopeType: '全部资产', scopeValue: '' }, items: [] })),
    ...overrides,
  })
}

// What is on each printed page at the moment window.print is called.
function capturePrint() {
  const pages = []
  window.print = vi.fn(() => {
    for (const s of document.querySelectorAll('body > .print-area > .slip')) {
      pages.push({
        classes: [...s.classList],
        width: s.style.width,
        title: s.querySelector('.slip-title').textContent,
        no: s.querySelector('.slip-no').textContent,
        date: s.querySelector('.slip-date').textContent,
        barcode: s.querySelector('.slip-barcode')?.getAttribute('alt') ?? null,
        fields: [...s.querySelectorAll('.slip-fields tr')].map((tr) => [...tr.children].map((c) => c.textContent)),
        operator: s.querySelector('.slip-operator').textContent,
        signatures: [...s.querySelectorAll('.slip-signature')].map((x) => x.textContent),
        fonts: s.style.fontFamily,
      })
    }
    pages.announced = document.documentElement.dataset.printPage
  })
  return pages
}

beforeEach(() => {
  resetAppState()
  appState.user = { id: 1, username: 'admin', name: '管理员甲', role: 'admin' }
  mount(SlipPrintArea, { attachTo: document.body })
})
afterEach(() => {
  window.dispatchEvent(new Event('afterprint'))
  removeApp()
  delete window.print
})

describe('printSlips', () => {
  it('prints one page a slip on the stored paper, each with its title, number, barcode, fields, operator and signatures', async () => {
    const ops = backEnd()
    const pages = capturePrint()
    printSlips([disposalSlip(transfer), disposalSlip(scrap)])
    await flushPromises()
    expect(ops.GenerateDocumentBarcode.mock.calls).toEqual([['CZ-2026-0002'], ['CZ-2026-0001']])
    expect(pages.announced).toBe('210x148')
    expect(pages.map((p) => [p.title, p.no, p.date, p.barcode, p.operator])).toEqual([
      ['青禾市第一中学资产调拨单', '单号：CZ-2026-0002', '日期：2026-03-09', 'CZ-2026-0002', '经办人：管理员甲'],
      ['青禾市第一中学资产报废单', '单号：CZ-2026-0001', '日期：2026-03-09', 'CZ-2026-0001', '经办人：管理员甲'],
    ])
    expect(pages.map((p) => p.signatures)).toEqual([
      ['调出部门负责人签字：', '调入部门负责人签字：', '日期：'],
      ['部门负责人签字：', '审批人签字：', '日期：'],
    ])
    expect(pages[1].fields).toEqual([
      ['处置单号', 'CZ-2026-0001', '报废日期', '2026-03-09'],
      ['资产编号', 'ZC-1', '资产名称', '旧打印机'],
      ['使用部门', '行政部', '责任人', '李四'],
      ['存放地点', '-', '审批人', '陈总'],
      ['报废原因', '老化'],
    ])
    expect(pages.every((p) => p.classes.includes('slip-a5') && p.width === '210mm')).toBe(true)
    // The font installed with the program first.
    expect(pages[0].fonts.replace(/["']/g, '')).toBe('WenQuanYi Micro Hei, Noto Sans CJK SC, sans-serif')
    window.dispatchEvent(new Event('afterprint'))
    await flushPromises()
    expect(slipJob.slips).toEqual([])
    expect(document.querySelector('.print-area')).toBeNull()
  })

  it('a batch issue lists its assets on one A4 slip', async () => {
    backEnd({ GetPrintSettings: vi.fn(async () => ({ orgName: '', paper: 'A4' })) })
    const pages = capturePrint()
    const rec = { issueNo: 'LY-2026-0001', assetNo: 'ZC-1', assetName: '笔记本', userName: '张三', dept: '信息中心', issueDate: '2026-03-02', remark: '' }
    printSlips([issueSlip([rec, { ...rec, issueNo: 'LY-2026-0002', assetNo: 'ZC-2', assetName: '投影仪' }])])
    await flushPromises()
    expect(pages.announced).toBe('210x297')
    expect(pages.map((p) => [p.title, p.classes.includes('slip-a4')])).toEqual([['资产领用单', true]])
    const lines = [...document.querySelectorAll('.slip-lines tbody tr')].map((tr) => [...tr.children].map((c) => c.textContent))
    expect(lines).toEqual([
      ['1', 'LY-2026-0001', 'ZC-1', '笔记本'],
      ['2', 'LY-2026-0002', 'ZC-2', '投影仪'],
    ])
  })

  it('stocktake reports are read afresh, one a page', async () => {
    const ops = backEnd()
    const pages = capturePrint()
    printStocktakeReports(['PD-2026-0001', 'PD-2026-0002'])
    await flushPromises()
    expect(ops.GetStocktake.mock.calls).toEqual([['PD-2026-0001'], ['PD-2026-0002']])
    expect(pages.map((p) => p.no)).toEqual(['单号：PD-2026-0001', '单号：PD-2026-0002'])
    expect(document.querySelector('.slip-lines-empty').textContent).toBe('本次盘点账实相符，无差异资产')
  })

  it('a sheet still being counted prints as a draft, with the codes no line is below its lines', async () => {
    backEnd({
      GetStocktake: vi.fn(async (no) => ({
        take: { takeNo: no, name: '月度盘点', scopeType: '全部资产', scopeValue: '', status: '进行中', planQty: 2, realQty: 2 },
        items: [
          { assetNo: 'ZC-1', bookQty: 1, realQty: 1, diffType: '正常', scannedAt: '2026-03-02 09:00:00' },
          { assetNo: 'ZC-2', bookQty: 1, realQty: 1, diffType: '正常', scannedAt: '' },
        ],
        extraCodes: [{ code: 'zc-x', kind: 'unknown', assetNo: '', name: '', dept: '', category: '', scannedAt: '2026-03-02 09:05:00' }],
      })),
    })
    const pages = capturePrint()
    printStocktakeReports(['PD-2026-0003'])
    await flushPromises()
    expect(pages.map((p) => p.title)).toEqual(['青禾市第一中学盘点进度报告（未完成）'])
    expect(pages[0].fields.slice(-2)).toEqual([
      ['盘亏数量', '0', '差异资产', '0 项'],
      ['扫描进度', '已扫描 1 / 2', '范围外与未知编码', '1 项'],
    ])
    expect(document.querySelector('.slip-lines-empty').textContent).toBe('暂无差异资产')
    const codes = document.querySelector('.slip-extra-lines')
    expect(codes.querySelector('caption').textContent).toBe('范围外与未知编码')
    expect([...codes.querySelectorAll('tbody tr')].map((tr) => [...tr.children].map((c) => c.textContent))).toEqual([
      ['zc-x', '未知编码', '-', '-', '-', '-', '2026-03-02 09:05:00'],
    ])
  })

  it.each([
    ['GetPrintSettings', '登录状态已失效，请重新登录'],
    ['GenerateDocumentBarcode', '条码内容只能包含英文字母、数字和常用符号'],
  ])('a failing %s shows its message and prints nothing', async (op, message) => {
    backEnd({ [op]: vi.fn(async () => Promise.reject(new Error(message))) })
    const pages = capturePrint()
    await printSlips([disposalSlip(scrap)])
    expect(window.print).not.toHaveBeenCalled()
    expect(pages).toEqual([])
    expect(toastMessages()).toEqual([['error', message]])
  })
})
