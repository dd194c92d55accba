import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import SettingsSave from './SettingsSave.vue'

describe('SettingsSave', () => {
  it.each([
    ['an administrator', { admin: true, saving: false }, undefined, 1],
    ['an operator', { admin: false, saving: false }, '', 0],
    ['a save already running', { admin: true, saving: true }, '', 0],
  ])('%s: the button is held unless the user may save and no save runs', async (_, props, disabled, saves) => {
    const w = mount(SettingsSave, { props: { text: '保存模板', act: 'save-template', ...props } })
    const b = w.find('button')
    expect([b.text(), b.attributes('data-act'), b.classes()]).toEqual(['保存模板', 'save-template', ['btn', 'btn-primary']])
    expect(b.attributes('disabled')).toBe(disabled)
    await b.trigger('click')
    expect(w.emitted('save') ?? []).toHaveLength(saves)
  })
})
