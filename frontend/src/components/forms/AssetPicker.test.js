import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, ref } from 'vue'
import AssetPicker from './AssetPicker.vue'

const laptop = { assetNo: 'ZC-2026-0001', name: '联想笔记本', dept: '信息中心' }
const desk = { assetNo: 'ZC-2026-0002', name: '办公桌', dept: '' }

// An owner as the dialogs use it: both models bound, and what it saw when told of a pick.
function owner() {
  return defineComponent({
    components: { AssetPicker },
    setup() {
      const assetNo = ref('')
      const filterText = ref('')
      const picked = []
      const filtered = []
      const assets = ref([laptop, desk])
      return { assetNo, filterText, picked, filtered, assets }
    },
    template: `<AssetPicker v-model="assetNo" v-model:filter-text="filterText" :assets="assets"
      :prompt="'请选择资产（' + assets.length + ' 项可选）'"
      @pick="picked.push(assetNo)" @filter="filtered.push(filterText)" />`,
  })
}

describe('AssetPicker', () => {
  it('offers the prompt, then each asset as number, ideographic space, name and department', () => {
    const w = mount(owner())
    expect(w.findAll('select[name=assetNo] option').map((o) => [o.attributes('value'), o.text()])).toEqual([
      ['', '请选择资产（2 项可选）'],
      ['ZC-2026-0001', 'ZC-2026-0001\u3000联想笔记本（信息中心）'],
      ['ZC-2026-0002', 'ZC-2026-0002\u3000办公桌（）'],
    ])
    expect(w.find('input[name=assetFilter]').attributes('placeholder')).toBe('输入资产编号或名称筛选')
  })

  it('tells its owner of a pick only once the owner holds the chosen number', async () => {
    const w = mount(owner())
    await w.find('select[name=assetNo]').setValue('ZC-2026-0002')
    await w.find('select[name=assetNo]').setValue('')
    expect(w.vm.picked).toEqual(['ZC-2026-0002', ''])
  })

  it('asks for a reload with the typed text by 筛选 and by Enter', async () => {
    const w = mount(owner())
    await w.find('input[name=assetFilter]').setValue('桌')
    await w.find('[data-act=filter]').trigger('click')
    await w.find('input[name=assetFilter]').setValue('0001')
    await w.find('input[name=assetFilter]').trigger('keydown', { key: 'Enter' })
    expect(w.vm.filtered).toEqual(['桌', '0001'])
  })
})
