import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, reactive } from 'vue'
import AssetPicker from './AssetPicker.vue'
import { useAssetChoices } from './assetChoices.js'
import { deferred, resetAppState, toastMessages } from '../../test-support.js'

const laptop = { assetNo: 'ZC-1', name: '联想笔记本', dept: '信息中心' }
const chair = { assetNo: 'ZC-2', name: '办公椅', dept: '行政部' }

// A dialog's asset field: the picker over the choices; each fetch makes the next of `answers`.
function owner(answers, start = '') {
  const asked = []
  const Owner = defineComponent({
    components: { AssetPicker },
    setup() {
      const form = reactive({ assetNo: '' })
      const choices = useAssetChoices((keyword) => (asked.push(keyword), answers.shift()()), form, start)
      return { form, ...choices }
    },
    template: `<AssetPicker v-model="form.assetNo" v-model:filter-text="filterText" :assets="assets" prompt="请选择资产" @filter="load" />`,
  })
  return { w: mount(Owner), asked }
}

afterEach(resetAppState)

describe('useAssetChoices', () => {
  it('loads with the starting filter once mounted, knows the chosen asset, and drops a choice the new list lacks', async () => {
    const { w, asked } = owner([async () => [laptop, chair], async () => [chair]], 'ZC')
    await flushPromises()
    expect(asked).toEqual(['ZC'])
    await w.find('select[name=assetNo]').setValue('ZC-1')
    expect(w.vm.chosen).toEqual(laptop)

    await w.find('input[name=assetFilter]').setValue('椅')
    await w.find('[data-act=filter]').trigger('click')
    await flushPromises()
    expect(asked).toEqual(['ZC', '椅'])
    expect([w.vm.form.assetNo, w.vm.chosen, w.findAll('option').length]).toEqual(['', null, 2])
  })

  it('only the latest load fills the choices; a failure is told and leaves them', async () => {
    const slow = deferred()
    const refused = async () => {
      throw new Error('数据库已锁定')
    }
    const { w } = owner([async () => [laptop], () => slow.promise, refused])
    await flushPromises()
    w.vm.load()
    w.vm.load()
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '数据库已锁定']])
    slow.resolve([chair])
    await flushPromises()
    expect(w.vm.assets).toEqual([laptop])
  })
})
