import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import FormField from './FormField.vue'

function render(props, attrs = {}) {
  return mount(FormField, { props, attrs, slots: { default: '<input class="input" name="x" />' } })
}

describe('FormField', () => {
  it.each([
    ['a required field', { label: '资产名称', required: true }, 'LABEL', '*资产名称', 1],
    ['an optional field', { label: '备注' }, 'LABEL', '备注', 0],
    ['a group of controls', { label: '盘点范围', required: true, tag: 'div' }, 'DIV', '*盘点范围', 1],
  ])('%s: label over the control', (_, props, tag, label, stars) => {
    const w = render(props)
    expect(w.element.tagName).toBe(tag)
    expect(w.classes()).toEqual(['form-item'])
    expect(w.element.children[0].className).toBe('form-label')
    expect(w.find('.form-label').text()).toBe(label)
    expect(w.findAll('.form-label > span.req').map((r) => r.text())).toEqual(stars ? ['*'] : [])
    expect(w.element.children[1].outerHTML).toBe('<input class="input" name="x">')
  })

  it('keeps the classes and conditions the form gives it', () => {
    const w = render({ label: '初始密码', required: true }, { class: 'form-full' })
    expect(w.classes()).toEqual(['form-item', 'form-full'])
  })
})
