import { describe, expect, it } from 'vitest'
import { MAX_AMOUNT, checkAssetForm } from './AssetFormRules.js'
import { withBadNumbers } from '../numbers.js'

const TODAY = '2026-03-10'
const good = {
  name: '笔记本', category: '电子设备', dept: '行政部', owner: '李四', purchaseDate: '2026-03-01',
  price: 100, lifeYears: 5, residualRate: 5, remark: '',
}

describe('checkAssetForm', () => {
  it.each([
    ['the largest amount', { price: MAX_AMOUNT }, ''],
    ['one cent more', { price: 1000000000000 }, '采购金额超出允许范围'],
    ['20 digits', { price: '99999999999999999999' }, '采购金额超出允许范围'],
    ['an amount as text', { price: '999999999999.99' }, ''],
    ['200 characters of remark, some outside the BMP', { remark: '备注😀'.repeat(66) + '甲甲' }, ''],
    ['201 characters of remark', { remark: '备'.repeat(201) }, '备注不能超过 200 个字符'],
  ])('%s: %j gives %j', (_, change, message) => {
    expect(checkAssetForm({ ...good, ...change }, TODAY)).toBe(message)
  })

  // A number field holding "1e" shows v-model an empty value; the field's own check answers.
  it.each([
    ['price', '请填写正确的采购金额'],
    ['lifeYears', '折旧年限需为 1 至 30 的整数'],
    ['residualRate', '残值率需在 0 至 100 之间'],
  ])('%s holding text that is not a number gives %s', (field, message) => {
    expect(checkAssetForm(withBadNumbers({ ...good, [field]: '' }, { [field]: true }), TODAY)).toBe(message)
  })

  it('an empty residual rate that is really empty still counts as 0', () => {
    expect(checkAssetForm(withBadNumbers({ ...good, residualRate: '' }, { residualRate: false }), TODAY)).toBe('')
  })
})
