import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, ref } from 'vue'
import FormInput from './FormInput.vue'

function owner(template, value = '') {
  return defineComponent({
    components: { FormInput },
    setup() {
      return { value: ref(value), heard: ref(0) }
    },
    template,
  })
}

describe('FormInput', () => {
  it.each([
    ['an input', '<FormInput v-model="value" label="领用人" required name="userName" :chars="20" placeholder="请输入领用人姓名" />', 'INPUT', 'input', '*领用人', '请输入领用人姓名'],
    ['a textarea', '<FormInput v-model="value" label="报废原因" area name="reason" :chars="20" placeholder="请填写报废原因" />', 'TEXTAREA', 'textarea', '报废原因', '请填写报废原因'],
  ])('%s: the label over the control, which takes the name, the placeholder and the limit', async (_, template, tag, cls, label, placeholder) => {
    const w = mount(owner(template))
    expect(w.classes()).toEqual(['form-item'])
    expect(w.find('.form-label').text()).toBe(label)
    const control = w.element.children[1]
    expect([control.tagName, control.className]).toEqual([tag, cls])
    expect(w.find(cls).attributes()).toMatchObject({ 'data-maxchars': '20', placeholder })
    await w.find(cls).setValue('领用人😀'.repeat(5) + '乙')
    expect(w.vm.value).toBe('领用人😀'.repeat(5))
  })

  it('gives its class to the field and a note in its slot under the control', () => {
    const w = mount(owner('<FormInput v-model="value" class="form-full" label="初始密码" type="password" name="password"><span class="form-note">注</span></FormInput>'))
    expect(w.classes()).toEqual(['form-item', 'form-full'])
    expect(w.find('input').classes()).toEqual(['input'])
    expect(w.find('input').attributes('type')).toBe('password')
    expect(w.element.children[2].outerHTML).toBe('<span class="form-note">注</span>')
  })

  it('sets no limit when given none, and passes listeners to the control', async () => {
    const w = mount(owner('<FormInput v-model="value" label="预计费用（元）" type="number" min="0" name="cost" @input="heard++" />', 0))
    expect(w.find('input').attributes('data-maxchars')).toBeUndefined()
    expect(w.find('input').attributes('min')).toBe('0')
    await w.find('input').setValue('12.5')
    expect([w.vm.value, w.vm.heard]).toEqual([12.5, 1])
  })

  it('shows a value it may not change', () => {
    const w = mount(owner('<FormInput :model-value="value" label="当前部门" name="currentDept" readonly />', '信息中心'))
    expect(w.find('input').element.value).toBe('信息中心')
    expect(w.find('input').element.readOnly).toBe(true)
  })
})
