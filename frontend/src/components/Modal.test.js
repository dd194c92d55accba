import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import Modal from './Modal.vue'

describe('Modal', () => {
  it.each([
    ['', 'modal'],
    ['wide', 'modal modal-wide'],
    ['small', 'modal modal-small'],
  ])('size %j draws the dialog with classes %s', (size, classes) => {
    const w = mount(Modal, { props: { title: '标题', size } })
    expect(w.find('[role=dialog]').classes().sort()).toEqual(classes.split(' ').sort())
  })

  it('shows its title, body and footer', () => {
    const w = mount(Modal, {
      props: { title: '领用登记' },
      slots: { default: '<p class="b">正文</p>', footer: '<button class="f">确认领用</button>' },
    })
    expect(w.find('.modal-title').text()).toBe('领用登记')
    expect(w.find('.modal-body .b').text()).toBe('正文')
    expect(w.find('.modal-foot .f').text()).toBe('确认领用')
  })

  it('draws no footer row without footer content', () => {
    const w = mount(Modal, { slots: { default: '正文' } })
    expect(w.find('.modal-foot').exists()).toBe(false)
    expect(w.find('.modal-title').text()).toBe('')
  })

  it('asks to close through × and a press on the backdrop itself only', async () => {
    const w = mount(Modal, { props: { title: 't' }, slots: { default: '<input class="x" />' } })
    const close = w.find('.modal-close')
    expect(close.attributes('title')).toBe('关闭')
    expect(close.text()).toBe('×')
    await close.trigger('click')
    expect(w.emitted('close')).toHaveLength(1)

    await w.find('[role=dialog]').trigger('mousedown')
    await w.find('.x').trigger('mousedown')
    expect(w.emitted('close')).toHaveLength(1)

    await w.find('.modal-mask').trigger('mousedown')
    expect(w.emitted('close')).toHaveLength(2)
    // It never removes itself.
    expect(w.find('.modal-mask').exists()).toBe(true)
  })
})
