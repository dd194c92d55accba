import { beforeEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import DeptSelect from './DeptSelect.vue'
import { appState } from '../../state.js'
import { resetAppState } from '../../test-support.js'

beforeEach(() => {
  resetAppState()
  appState.departments = [
    { id: 1, name: '信息中心', enabled: true },
    { id: 2, name: '撤销部门', enabled: false },
    { id: 3, name: '财务部', enabled: true },
  ]
})

function choices(w) {
  return w.findAll('option').map((o) => o.text())
}

describe('DeptSelect', () => {
  it.each([
    ['nothing chosen', '', '', ['请选择部门', '信息中心', '财务部']],
    ['an enabled department', '财务部', 'first', ['请选择部门', '信息中心', '财务部']],
    ['a disabled department kept first', '撤销部门', 'first', ['请选择部门', '撤销部门', '信息中心', '财务部']],
    ['a disabled department kept last', '撤销部门', 'last', ['请选择部门', '信息中心', '财务部', '撤销部门']],
    ['a disabled department not kept', '撤销部门', '', ['请选择部门', '信息中心', '财务部']],
  ])('%s', (_, value, keep, expected) => {
    const w = mount(DeptSelect, { props: { modelValue: value, name: 'dept', keep } })
    expect(w.attributes('name')).toBe('dept')
    expect(choices(w)).toEqual(expected)
  })

  it('hands the chosen department to its model', async () => {
    const w = mount(DeptSelect, { props: { modelValue: '', name: 'toDept', 'onUpdate:modelValue': (v) => w.setProps({ modelValue: v }) } })
    await w.setValue('财务部')
    expect(w.emitted('update:modelValue')).toEqual([['财务部']])
    expect(w.element.value).toBe('财务部')
  })
})
