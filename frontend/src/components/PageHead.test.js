import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import PageHead from './PageHead.vue'

function mountHead(template) {
  return mount({ components: { PageHead }, template, data: () => ({ exports: 0 }) })
}

describe('PageHead', () => {
  it.each([
    ['an export listener and actions', '<PageHead title="操作日志" @export="exports++"><template #actions><button class="btn" data-act="create">+ 新增</button></template></PageHead>', ['导出 Excel', '+ 新增']],
    ['an export listener alone', '<PageHead title="操作日志" @export="exports++" />', ['导出 Excel']],
    ['actions alone', '<PageHead title="操作日志"><template #actions><button class="btn" data-act="create">+ 新增</button></template></PageHead>', ['+ 新增']],
  ])('with %s: the buttons in their order', (_, template, buttons) => {
    expect(mountHead(template).findAll('.page-actions button').map((b) => b.text())).toEqual(buttons)
  })

  it('without either there is no action area, and 导出 Excel tells the owner', async () => {
    expect(mountHead('<PageHead title="资产卡片" />').find('.page-actions').exists()).toBe(false)
    const w = mountHead('<PageHead title="操作日志" @export="exports++" />')
    await w.find('[data-act=export]').trigger('click')
    expect(w.vm.exports).toBe(1)
  })
})
