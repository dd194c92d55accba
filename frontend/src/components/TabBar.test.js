import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import TabBar from './TabBar.vue'

const TABS = [
  { key: 'a', label: '甲' },
  { key: 'b', label: '乙', disabled: true, class: 'tab-b' },
  { key: '', label: '全部', data: 'all' },
]

function mountBar(props, slot) {
  return mount({
    components: { TabBar },
    template: `<TabBar v-model="current" v-bind="p" @choose="chosen.push($event)">${slot ?? ''}</TabBar>`,
    data: () => ({ p: props, current: 'a', chosen: [] }),
  })
}

describe('TabBar', () => {
  it.each([
    ['line', {}, 'div.tabs[role=tablist]', 'tab', 'data-tab', { role: 'tab', 'aria-selected': 'true' }],
    ['side', { variant: 'side', tag: 'nav', itemClass: 'settings-tab' }, 'nav.tabs-side', 'settings-tab', 'data-tab', {}],
    ['menu', { variant: 'menu', itemClass: 'menu-item', keyAttr: 'key' }, 'div.tabs-menu', 'menu-item', 'data-key', {}],
    ['cards', { variant: 'cards', itemClass: 'report-kind', keyAttr: 'kind' }, 'div.tabs-cards', 'report-kind', 'data-kind', {}],
    ['chips', { variant: 'chips', itemClass: 'preview-filter', keyAttr: 'filter' }, 'div.tabs-chips', 'preview-filter', 'data-filter', { 'aria-pressed': 'true' }],
  ])('%s: its bar, the tabs’ class and data attribute, the current one marked', (_, props, bar, item, attr, marks) => {
    const w = mountBar({ tabs: TABS, ...props })
    expect(w.find(bar).exists()).toBe(true)
    const buttons = w.findAll(`.${item}`)
    expect(buttons.map((b) => [b.text(), b.attributes(attr), b.classes('active')])).toEqual([
      ['甲', 'a', true],
      ['乙', 'b', false],
      ['全部', 'all', false],
    ])
    for (const [name, value] of Object.entries(marks)) expect(buttons[0].attributes(name)).toBe(value)
    if (!marks.role) expect(buttons[0].attributes('role')).toBeUndefined()
    if (!marks['aria-pressed']) expect(buttons[0].attributes('aria-pressed')).toBeUndefined()
    expect(buttons.map((b) => b.element.disabled)).toEqual([false, true, false])
    expect(buttons[1].classes('tab-b')).toBe(true)
  })

  it('moves the model on a press and tells every press, of the current tab too', async () => {
    const w = mountBar({ tabs: TABS })
    await w.findAll('.tab')[2].trigger('click')
    expect(w.vm.current).toBe('')
    expect(w.findAll('.tab.active').map((b) => b.text())).toEqual(['全部'])
    await w.findAll('.tab')[2].trigger('click')
    expect(w.vm.chosen).toEqual(['', ''])
  })

  it('draws a tab’s content from the slot when given', () => {
    const w = mountBar({ tabs: TABS }, '<template #default="{ tab, active }"><b>{{ tab.label }}</b><i v-if="active">当前</i></template>')
    expect(w.findAll('.tab').map((b) => [b.find('b').text(), b.find('i').exists()])).toEqual([
      ['甲', true],
      ['乙', false],
      ['全部', false],
    ])
  })
})
