import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, ref } from 'vue'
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

describe('Modal keys and focus', () => {
  const esc = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))

  it.each([
    ['idle', false, 1],
    ['while its call runs', true, 0],
  ])('Esc asks to close as × does: %s', async (_, busy, closes) => {
    const w = mount(Modal, { props: { title: 't', busy }, attachTo: document.body })
    esc()
    expect(w.emitted('close') ?? []).toHaveLength(closes)
    w.unmount()
  })

  it('the Esc that ends a composition stays with the input method', () => {
    const w = mount(Modal, { props: { title: 't' }, attachTo: document.body })
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', isComposing: true, bubbles: true }))
    expect(w.emitted('close')).toBeUndefined()
    w.unmount()
  })

  it('only the dialog on top takes Esc', () => {
    const under = mount(Modal, { props: { title: '下' }, attachTo: document.body })
    const over = mount(Modal, { props: { title: '上' }, attachTo: document.body })
    esc()
    expect([under.emitted('close')?.length ?? 0, over.emitted('close')?.length ?? 0]).toEqual([0, 1])
    over.unmount()
    esc()
    expect(under.emitted('close')).toHaveLength(1)
    under.unmount()
  })

  it('takes the focus when it opens and gives it back to the opener when it goes', async () => {
    const Owner = defineComponent({
      components: { Modal },
      setup() {
        return { open: ref(false) }
      },
      template: '<div><button class="opener" @click="open = true">开</button><Modal v-if="open" title="t" @close="open = false"><p>正文</p></Modal></div>',
    })
    const w = mount(Owner, { attachTo: document.body })
    const opener = w.find('.opener').element
    opener.focus()
    await w.find('.opener').trigger('click')
    expect(w.find('[role=dialog]').element.contains(document.activeElement)).toBe(true)
    esc()
    await w.vm.$nextTick()
    expect(w.find('[role=dialog]').exists()).toBe(false)
    expect(document.activeElement).toBe(opener)
    w.unmount()
  })
})
