import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import FilterCard from './FilterCard.vue'

describe('FilterCard', () => {
  it('shows its fields, then 重置 and 查询, each told to the owner', async () => {
    const w = mount({
      components: { FilterCard },
      template: '<FilterCard @reset="told.push(\'reset\')" @query="told.push(\'query\')"><label class="filter-field">关键字</label></FilterCard>',
      data: () => ({ told: [] }),
    })
    expect(w.findAll('section.card.filter-card > *').map((e) => e.classes()[0])).toEqual(['filter-field', 'filter-actions'])
    await w.find('[data-act=query]').trigger('click')
    await w.find('[data-act=reset]').trigger('click')
    expect(w.vm.told).toEqual(['query', 'reset'])
  })
})
