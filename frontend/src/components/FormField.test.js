import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import FormField from './FormField.vue'

function render(props, attrs = {}) {
  return mount(FormField, { props, attrs, slots: { default: '<input class="input" name="x" />' } })
}

describe('FormField', () => {
  it.each([
    ['a required field', { label: '资产名称', required: true }, 'LABEL', '<span class="form-label"><span class="req">*</span>资产名称</span>'],
    ['an optional field', { label: '备注' }, 'LABEL', '<span class="form-label">备注</span>'],
    ['a group of controls', { label: '盘点范围', required: true, tag: 'div' }, 'DIV', '<span class="form-label"><span class="req">*</span>盘点范围</span>'],
  ])('%s: label over the control', (_, props, tag, label) => {
    const w = render(props)
    expect(w.element.tagName).toBe(tag)
    expect(w.classes()).toEqual(['form-item'])
    expect(w.find('.form-label').element.outerHTML).toBe(label)
    expect(w.element.children[1].outerHTML).toBe('<input class="input" name="x">')
  })

  it('keeps the classes and conditions the form gives it', () => {
    const w = render({ label: '初始密码', required: true }, { class: 'form-full' })
    expect(w.classes()).toEqual(['form-item', 'form-full'])
  })
})
