import { afterEach, describe, expect, it } from 'vitest'
import { enableAutoUnmount, mount } from '@vue/test-utils'
import MenuButton from './MenuButton.vue'

const items = [
  { key: 'one', text: '第一项' },
  { key: 'two', text: '第二项' },
  { key: 'three', text: '第三项' },
]

function mountMenu(props = {}) {
  return mount(MenuButton, { props: { text: '菜单', act: 'menu', items, ...props }, attachTo: document.body })
}

function focusedText() {
  return document.activeElement.textContent.trim()
}

enableAutoUnmount(afterEach)

describe('MenuButton', () => {
  it('opens its choices in order on a click, with the focus on the first; a second click closes them', async () => {
    const w = mountMenu()
    const button = w.find('[data-act=menu]')
    expect(button.text()).toBe('菜单')
    expect(button.attributes('aria-expanded')).toBe('false')
    await button.trigger('click')
    await w.vm.$nextTick()
    expect(w.findAll('.menu-choice').map((c) => [c.attributes('data-act'), c.text()])).toEqual([
      ['one', '第一项'],
      ['two', '第二项'],
      ['three', '第三项'],
    ])
    expect(button.attributes('aria-expanded')).toBe('true')
    expect(focusedText()).toBe('第一项')
    await button.trigger('click')
    expect(w.find('.menu-list').exists()).toBe(false)
  })

  it('emits the chosen key once and closes', async () => {
    const w = mountMenu()
    await w.find('[data-act=menu]').trigger('click')
    await w.find('[data-act=two]').trigger('click')
    expect(w.emitted('choose')).toEqual([['two']])
    expect(w.find('.menu-list').exists()).toBe(false)
  })

  it.each([
    [['ArrowDown'], '第二项'],
    [['ArrowDown', 'ArrowDown', 'ArrowDown'], '第一项'],
    [['ArrowUp'], '第三项'],
  ])('the arrow keys %j walk the choices round to %s', async (keys, wanted) => {
    const w = mountMenu()
    await w.find('[data-act=menu]').trigger('click')
    await w.vm.$nextTick()
    for (const key of keys) await w.find('.menu-list').trigger('keydown', { key })
    expect(focusedText()).toBe(wanted)
  })

  it('Esc closes the choices and gives the focus back to the button', async () => {
    const w = mountMenu()
    await w.find('[data-act=menu]').trigger('click')
    await w.vm.$nextTick()
    await w.find('.menu-list').trigger('keydown', { key: 'Escape' })
    expect(w.find('.menu-list').exists()).toBe(false)
    expect(document.activeElement).toBe(w.find('[data-act=menu]').element)
    expect(w.emitted('choose')).toBeUndefined()
  })

  it('a press outside closes the choices; a press inside keeps them', async () => {
    const w = mountMenu()
    await w.find('[data-act=menu]').trigger('click')
    await w.find('.menu-list').trigger('mousedown')
    expect(w.find('.menu-list').exists()).toBe(true)
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await w.vm.$nextTick()
    expect(w.find('.menu-list').exists()).toBe(false)
  })

  it('a disabled button opens nothing', async () => {
    const w = mountMenu({ disabled: true })
    expect(w.find('[data-act=menu]').attributes('disabled')).toBeDefined()
    await w.find('[data-act=menu]').trigger('click')
    expect(w.find('.menu-list').exists()).toBe(false)
  })
})
