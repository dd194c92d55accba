import { describe, expect, it } from 'vitest'
import { actionCounts, changeText, modeText, previewRows, rowsOf, storedCount, willStore } from './AssetImportPreview.js'

const row = (n, action, extra = {}) => ({ row: n, action, reason: '', changes: [], ...extra })

describe('import preview rules', () => {
  it('puts refused rows first and keeps the order within each group', () => {
    const rows = [row(3, '新增'), row(4, '错误'), row(5, '更新'), row(6, '错误'), row(7, '新增')]
    expect(previewRows(rows).map((r) => r.row)).toEqual([4, 6, 3, 5, 7])
    expect(previewRows(null)).toEqual([])
  })

  it('counts by action and filters by one, the empty action meaning all', () => {
    const rows = [row(3, '新增'), row(4, '错误'), row(5, '更新'), row(6, '错误'), row(7, '无变化')]
    expect(actionCounts(rows)).toEqual({ 新增: 1, 更新: 1, 无变化: 1, 错误: 2 })
    expect(actionCounts(undefined)).toEqual({ 新增: 0, 更新: 0, 无变化: 0, 错误: 0 })
    expect(rowsOf(rows, '错误').map((r) => r.row)).toEqual([4, 6])
    expect(rowsOf(rows, '')).toBe(rows)
  })

  it.each([
    ['a new row', row(3, '新增'), true],
    ['an update with a change', row(3, '更新', { changes: [{ field: 'owner', from: '张三', to: '李四' }] }), true],
    ['an update that changes nothing', row(3, '无变化'), false],
    ['a refused row', row(3, '错误', { reason: '资产编号已存在' }), false],
  ])('%s is stored: %s', (_, r, wanted) => {
    expect(willStore(r)).toBe(wanted)
  })

  it('counts the rows a confirm would store', () => {
    expect(storedCount([row(3, '新增'), row(4, '错误'), row(5, '无变化'), row(6, '更新', { changes: [{}] })])).toBe(2)
    expect(storedCount([])).toBe(0)
  })

  it.each([
    [{ field: '使用部门', from: '行政部', to: '财务部' }, '使用部门：行政部 → 财务部'],
    [{ field: 'dept', from: '行政部', to: '财务部' }, '使用部门：行政部 → 财务部'],
    [{ field: 'price', from: 1200, to: 1350.5 }, '采购金额：¥1,200.00 → ¥1,350.50'],
    [{ field: '采购金额', from: '1234567.80', to: '1234567.8' }, '采购金额：¥1,234,567.80 → ¥1,234,567.80'],
    [{ field: '采购金额', from: '', to: '99' }, '采购金额：- → ¥99.00'],
    [{ field: 'model', from: '', to: 'X1' }, '规格型号：- → X1'],
    [{ field: 'remark', from: '旧', to: null }, '备注：旧 → -'],
    [{ field: 'toString', from: 'a', to: 'b' }, 'toString：a → b'],
  ])('shows %j as %s', (c, wanted) => {
    expect(changeText(c)).toBe(wanted)
  })

  it.each([
    ['create', '导入新资产'],
    ['update', '导入更新已有资产'],
    ['', '导入新资产'],
  ])('mode %j reads %s', (mode, wanted) => {
    expect(modeText(mode)).toBe(wanted)
  })
})
