import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import SettingsPanel from './SettingsPanel.vue'

describe('SettingsPanel', () => {
  it.each([
    ['with a note', { title: '单据打印', note: '抬头与纸张' }, ['单据打印', '抬头与纸张']],
    ['without one', { title: '资产分类' }, ['资产分类']],
  ])('a card whose head holds the title %s, then the body, keeping its owner\'s class', (_, props, head) => {
    const w = mount(SettingsPanel, { props, attrs: { class: 'dict-panel', 'data-dict': 'category' }, slots: { default: '<div class="card-body">正文</div>' } })
    expect(w.element.tagName).toBe('SECTION')
    expect(w.classes()).toEqual(['card', 'settings-panel', 'dict-panel'])
    expect(w.attributes('data-dict')).toBe('category')
    expect(w.findAll('.card-head > div').map((d) => d.text())).toEqual(head)
    expect(w.element.children[1].outerHTML).toBe('<div class="card-body">正文</div>')
  })
})
