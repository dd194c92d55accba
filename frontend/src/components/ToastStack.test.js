import { afterEach, describe, expect, it } from 'vitest'
import { enableAutoUnmount, mount } from '@vue/test-utils'
import ToastStack from './ToastStack.vue'
import { toast } from '../feedback.js'
import { resetAppState } from '../test-support.js'

enableAutoUnmount(afterEach)
afterEach(() => resetAppState())

describe('ToastStack', () => {
  it('marks each kind of toast with its own icon', async () => {
    const w = mount(ToastStack)
    toast('已保存')
    toast('保存失败', 'error')
    toast('请先选择资产', 'warn')
    await w.vm.$nextTick()
    const shown = w.findAll('.toast').map((t) => [
      t.find('.toast-text').text(),
      t.classes().find((c) => c !== 'toast'),
      t.find('.toast-icon').attributes('data-icon'),
      t.find('.toast-icon path').attributes('d'),
    ])
    expect(shown.map((t) => t.slice(0, 3))).toEqual([
      ['已保存', 'toast-success', 'tick'],
      ['保存失败', 'toast-error', 'cross'],
      ['请先选择资产', 'toast-warn', 'exclamation'],
    ])
    expect(new Set(shown.map((t) => t[3])).size).toBe(3)
  })
})
