import { describe, expect, it } from 'vitest'
import { checkComplete, checkCreate, emptyMaintenanceFilter, repairableAssets } from './MaintenanceRules.js'

const good = { assetNo: 'ZC-2026-0001', startDate: '2026-03-01', vendor: '', description: '不开机', cost: 0 }

describe('repair rules', () => {
  it.each([
    [{ assetNo: '', startDate: '', description: '' }, '请选择维修资产'],
    [{ startDate: '', description: '' }, '请选择正确的送修日期'],
    [{ description: '  ', cost: -1 }, '请填写故障描述'],
    [{ cost: -0.01 }, '维修费用不能为负数'],
    [{ cost: '' }, '维修费用格式不正确'],
    [{ cost: 'abc' }, '维修费用格式不正确'],
    [{ cost: NaN }, '维修费用格式不正确'],
    [{ cost: null }, '维修费用格式不正确'],
    [{ cost: 1e12 }, '维修费用超出允许范围'],
    [{ cost: 999999999999.99 }, ''],
    [{ cost: '12.5' }, ''],
    [{}, ''],
  ])('registration %j answers %j', (change, message) => {
    expect(checkCreate({ ...good, ...change })).toBe(message)
  })

  const record = { id: 3, startDate: '2026-03-05' }
  const done = { id: 3, endDate: '2026-03-06', result: '更换电源', cost: 80 }
  it.each([
    [{ endDate: '', result: '' }, '请选择正确的完成日期'],
    [{ result: ' ', cost: -1 }, '请填写维修结果'],
    [{ cost: -1, endDate: '2026-03-01' }, '维修费用不能为负数'],
    [{ cost: NaN, endDate: '2026-03-01' }, '维修费用格式不正确'],
    [{ cost: '1000000000000', endDate: '2026-03-01' }, '维修费用超出允许范围'],
    [{ cost: 999999999999.99 }, ''],
    [{ endDate: '2026-03-04' }, '完成日期不能早于送修日期'],
    [{ endDate: '2026-03-05' }, ''],
  ])('completion %j answers %j', (change, message) => {
    expect(checkComplete({ ...done, ...change }, record)).toBe(message)
  })

  it('offers every asset but the scrapped ones, and starts with an empty filter', () => {
    const list = [
      { assetNo: 'A', status: '在用' },
      { assetNo: 'B', status: '报废' },
      { assetNo: 'C', status: '维修' },
      { assetNo: 'D', status: '闲置' },
    ]
    expect(repairableAssets(list).map((a) => a.assetNo)).toEqual(['A', 'C', 'D'])
    expect(emptyMaintenanceFilter()).toEqual({ keyword: '', status: '', dept: '', dateFrom: '', dateTo: '' })
  })
})
