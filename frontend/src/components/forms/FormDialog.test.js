import { describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, ref } from 'vue'
import FormDialog from './FormDialog.vue'
import FormInput from './FormInput.vue'
import { useSubmission } from '../../submitting.js'
import { button, deferred } from '../../test-support.js'

// An owner as the dialogs use it: one field, its check, and a call it waits on.
function owner(props = {}) {
  return defineComponent({
    components: { FormDialog, FormInput },
    setup() {
      const name = ref('')
      const submission = useSubmission()
      const call = deferred()
      const sent = []
      const open = ref(false)
      function submit() {
        return submission.submit(
          () => (name.value.trim() ? '' : '请填写盘点名称'),
          async () => {
            sent.push(name.value)
            await call.promise
          },
        )
      }
      return { name, submission, call, sent, open, submit, props }
    },
    template: `<div>
      <button class="opener" @click="open = true">开</button>
      <FormDialog v-if="open" title="新建盘点单" text="创建盘点单" busy-text="创建中…" :submission="submission" v-bind="props"
        @close="open = false" @submit="submit">
        <template #lead><p class="lead">说明</p></template>
        <FormInput v-model="name" label="盘点名称" required name="name" :chars="50" />
      </FormDialog>
    </div>`,
  })
}

async function opened(props) {
  const w = mount(owner(props), { attachTo: document.body })
  w.find('.opener').element.focus()
  await w.find('.opener').trigger('click')
  return w
}

describe('FormDialog', () => {
  it('draws the title, the lead, the fields and 取消 beside the primary button, and focuses the first field', async () => {
    const w = await opened()
    expect(w.find('.modal-title').text()).toBe('新建盘点单')
    expect(w.find('.modal-body').element.children[0].className).toBe('lead')
    expect(w.find('.modal-body .form-grid input[name=name]').exists()).toBe(true)
    expect(w.findAll('.modal-foot button').map((b) => [b.text(), b.attributes('data-act')])).toEqual([
      ['取消', 'cancel'],
      ['创建盘点单', 'submit'],
    ])
    expect(document.activeElement).toBe(w.find('input[name=name]').element)
    expect(w.find('.form-error').exists()).toBe(false)
    w.unmount()
  })

  it.each([
    ['after the fields, across both columns', {}, '.form-grid > .form-error.form-full:last-child'],
    ['above the fields', { errorAt: 'top' }, '.modal-body > .form-error.form-error-top'],
    ['as a red line', { line: true }, '.form-grid > .form-error-line:last-child'],
    ['in a one-column form', { stack: true }, '.form-stack > .form-error.form-full:last-child'],
  ])('shows the first problem %s, and none once it is mended', async (_, props, where) => {
    const w = await opened(props)
    await button(w, '创建盘点单').trigger('click')
    expect(w.find(where).text()).toBe('请填写盘点名称')
    expect(w.findAll('.form-error, .form-error-line')).toHaveLength(1)
    await w.find('input[name=name]').setValue('季度盘点')
    await button(w, '创建盘点单').trigger('click')
    expect(w.find('.form-error, .form-error-line').exists()).toBe(false)
    w.vm.call.resolve()
    await flushPromises()
    w.unmount()
  })

  it('holds the primary button with its busy text while the call runs; Esc waits, then closes', async () => {
    const w = await opened()
    await w.find('input[name=name]').setValue('季度盘点')
    await w.findAll('.modal-foot button')[1].trigger('click')
    const primary = w.findAll('.modal-foot button')[1]
    expect([primary.text(), primary.attributes('disabled')]).toEqual(['创建中…', ''])
    await primary.trigger('click')
    expect(w.vm.sent).toEqual(['季度盘点'])
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await w.vm.$nextTick()
    expect(w.find('.modal').exists()).toBe(true)

    w.vm.call.resolve()
    await flushPromises()
    expect([primary.text(), primary.attributes('disabled')]).toEqual(['创建盘点单', undefined])
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await w.vm.$nextTick()
    expect(w.find('.modal').exists()).toBe(false)
    expect(document.activeElement).toBe(w.find('.opener').element)
    w.unmount()
  })

  it('asks to close through 取消 and gives the focus back to the opener', async () => {
    const w = await opened()
    await button(w, '取消').trigger('click')
    expect(w.find('.modal').exists()).toBe(false)
    expect(document.activeElement).toBe(w.find('.opener').element)
    w.unmount()
  })
})
