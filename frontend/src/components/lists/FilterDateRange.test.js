import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, reactive } from 'vue'
import FilterDateRange from './FilterDateRange.vue'

describe('FilterDateRange', () => {
  it('draws two labelled date fields bound to the filter', async () => {
    const Owner = defineComponent({
      components: { FilterDateRange },
      setup: () => ({ filter: reactive({ dateFrom: '2026-01-01', dateTo: '' }) }),
      template: `<div class="filter-card"><FilterDateRange v-model:from="filter.dateFrom" v-model:to="filter.dateTo"
        from-label="领用开始日期" to-label="领用结束日期" /></div>`,
    })
    const w = mount(Owner)
    const fields = w.findAll('.filter-card > label.filter-field')
    expect(fields.map((f) => f.find('span').text())).toEqual(['领用开始日期', '领用结束日期'])
    expect(fields.map((f) => f.find('input').attributes('type'))).toEqual(['date', 'date'])
    expect(w.find('input[name=dateFrom]').element.value).toBe('2026-01-01')
    await w.find('input[name=dateTo]').setValue('2026-03-31')
    await w.find('input[name=dateFrom]').setValue('')
    expect(w.vm.filter).toEqual({ dateFrom: '', dateTo: '2026-03-31' })
  })
})
