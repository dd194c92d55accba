import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import FormRadios from './FormRadios.vue'

const SCOPES = [
  { value: '全部资产', label: '全部资产' },
  { value: '按分类', label: '按资产分类' },
]

describe('FormRadios', () => {
  it('draws one labelled radio per option, the chosen one checked, and tells of a new choice only', async () => {
    const w = mount(FormRadios, { props: { options: SCOPES, name: 'scopeType', modelValue: '按分类', optionClass: 'stocktake-scope' } })
    expect(w.findAll('label.form-radio.stocktake-scope').map((l) => l.text())).toEqual(['全部资产', '按资产分类'])
    const radios = w.findAll('input[type=radio][name=scopeType]')
    expect(radios.map((r) => [r.element.value, r.element.checked])).toEqual([
      ['全部资产', false],
      ['按分类', true],
    ])
    await radios[0].setValue(true)
    expect(w.emitted('update:modelValue')).toEqual([['全部资产']])
  })
})
