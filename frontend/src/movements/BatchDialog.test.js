import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, ref } from 'vue'
import BatchDialog from './BatchDialog.vue'
import ConfirmDialog from '../components/ConfirmDialog.vue'
import { useSubmission } from '../submitting.js'
import { button, resetAppState } from '../test-support.js'

// An owner with one shared field; a scanned code is taken as it is.
const Owner = defineComponent({
  components: { BatchDialog },
  setup() {
    const mode = ref('single')
    const batch = ref([])
    const closed = ref(0)
    const accept = async (code) => ({ assetNo: code, name: `资产 ${code}`, dept: '信息中心' })
    return { mode, batch, closed, accept, submission: useSubmission() }
  },
  template: `<BatchDialog v-model:mode="mode" v-model:batch="batch" title="领用登记" label="领用资产" text="确认领用"
    :accept="accept" :submission="submission" @close="closed++">
    <label v-if="mode !== 'batch'" class="single">单个</label><label class="shared">共用</label>
  </BatchDialog>`,
})

async function scan(w, code) {
  await w.find('input[name=batchScan]').setValue(code)
  await w.find('input[name=batchScan]').trigger('keydown', { key: 'Enter' })
  await flushPromises()
}

afterEach(resetAppState)

describe('BatchDialog', () => {
  it('the batch tab puts the scan field first in the form and counts its assets on the primary button', async () => {
    const w = mount(Owner, { attachTo: document.body })
    expect(w.findAll('.form-grid > *').map((x) => x.classes()[0])).toEqual(['single', 'shared'])
    expect(w.findAll('.modal-foot button')[1].text()).toBe('确认领用')

    await w.find('[data-tab=batch]').trigger('click')
    expect(w.vm.mode).toBe('batch')
    expect(w.find('.form-grid > .form-item.form-full .form-label').text()).toBe('*领用资产')
    expect(w.findAll('.form-grid > *').map((x) => x.classes()[0])).toEqual(['form-item', 'shared'])
    expect(w.findAll('.modal-foot button')[1].text()).toBe('确认领用 0 项')
    await scan(w, 'ZC-1')
    await scan(w, 'ZC-2')
    expect(w.vm.batch.map((x) => x.assetNo)).toEqual(['ZC-1', 'ZC-2'])
    expect(w.findAll('.modal-foot button')[1].text()).toBe('确认领用 2 项')
    w.unmount()
  })

  it('closes at once over an empty batch, and over scanned assets only once the user gives them up', async () => {
    const confirm = mount(ConfirmDialog, { attachTo: document.body })
    const w = mount(Owner, { attachTo: document.body })
    await button(w, '取消').trigger('click')
    await flushPromises()
    expect(w.vm.closed).toBe(1)

    await w.find('[data-tab=batch]').trigger('click')
    await scan(w, 'ZC-1')
    await button(w, '取消').trigger('click')
    await flushPromises()
    expect(confirm.find('.confirm-message').text()).toBe('放弃已扫描的 1 项资产吗？')
    await button(confirm, '继续扫描').trigger('click')
    await flushPromises()
    expect(w.vm.closed).toBe(1)
    await button(w, '取消').trigger('click')
    await flushPromises()
    await button(confirm, '放弃').trigger('click')
    await flushPromises()
    expect(w.vm.closed).toBe(2)
    w.unmount()
    confirm.unmount()
  })
})
