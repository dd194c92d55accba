import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { exportedText, saveWorkbook, toastUnlessCancelled } from './exporting.js'
import { cancelledError, installApp, removeApp, resetAppState, toastMessages } from './test-support.js'

beforeEach(resetAppState)
afterEach(removeApp)

describe('saveWorkbook', () => {
  it('sends the arguments as they are and shows where the workbook went', async () => {
    const op = vi.fn().mockResolvedValue('D:/导出/资产台账.xlsx')
    installApp({ ExportAssets: op })
    const path = await saveWorkbook('ExportAssets', [{ keyword: '电脑', page: 1, pageSize: 1000000 }])
    expect(op).toHaveBeenCalledWith({ keyword: '电脑', page: 1, pageSize: 1000000 })
    expect(path).toBe('D:/导出/资产台账.xlsx')
    expect(toastMessages()).toEqual([['success', '导出成功：D:/导出/资产台账.xlsx']])
  })

  it('uses the success text it is given', async () => {
    installApp({ ExportStocktake: vi.fn().mockResolvedValue('/tmp/盘点.xlsx') })
    await saveWorkbook('ExportStocktake', ['PD-2026-0001'], (p) => `盘点报告已导出：${p}`)
    expect(toastMessages()).toEqual([['success', '盘点报告已导出：/tmp/盘点.xlsx']])
  })

  it.each([
    ['a closed dialog shows nothing', cancelledError(), []],
    ['any other failure is an error toast', new Error('导出失败：磁盘已满'), [['error', '导出失败：磁盘已满']]],
  ])('%s', async (_, failure, toasts) => {
    installApp({ ExportIssues: vi.fn().mockRejectedValue(failure) })
    expect(await saveWorkbook('ExportIssues', [{}])).toBe('')
    expect(toastMessages()).toEqual(toasts)
  })
})

describe('toastUnlessCancelled', () => {
  it('stays silent on a cancel and shows anything else', () => {
    toastUnlessCancelled(cancelledError())
    toastUnlessCancelled(new Error('文件不是有效的 Excel 工作簿'))
    expect(toastMessages()).toEqual([['error', '文件不是有效的 Excel 工作簿']])
  })

  it('writes the export text with the path', () => {
    expect(exportedText('C:/a.xlsx')).toBe('导出成功：C:/a.xlsx')
  })
})
