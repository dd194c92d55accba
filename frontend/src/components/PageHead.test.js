import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import PageHead from './PageHead.vue'

function mountHead(template) {
  return mount({ components: { PageHead }, template, data: () => ({ exports: 0, creates: 0 }) })
}

describe('PageHead', () => {
  it.each([
    ['an export listener and actions', '<PageHead title="操作日志" @export="exports++"><template #actions><button class="btn" data-act="create">+ 新增</button></template></PageHead>', ['导出 Excel', '+ 新增']],
    ['an export listener alone', '<PageHead title="操作日志" @export="exports++" />', ['导出 Excel']],
    ['actions alone', '<PageHead title="操作日志"><template #actions><button class="btn" data-act="create">+ 新增</button></template></PageHead>', ['+ 新增']],
    ['export, actions and create', '<PageHead title="资产处置" create="+ 报废登记" @export="exports++" @create="creates++"><template #actions><button class="btn">部门调拨</button></template></PageHead>', ['导出 Excel', '部门调拨', '+ 报废登记']],
  ])('with %s: the buttons in their order', (_, template, buttons) => {
    expect(mountHead(template).findAll('.page-actions button').map((b) => b.text())).toEqual(buttons)
  })

  it('without either there is no action area, and 导出 Excel tells the owner', async () => {
    expect(mountHead('<PageHead title="资产卡片" />').find('.page-actions').exists()).toBe(false)
    const w = mountHead('<PageHead title="操作日志" @export="exports++" />')
    await w.find('[data-act=export]').trigger('click')
    expect(w.vm.exports).toBe(1)
  })

  it.each([
    ['its own data-act', ' create-act="scrap"', 'scrap'],
    ['data-act create unless told', '', 'create'],
  ])('the create button is the primary one, with %s, and tells the owner', async (_, act, expected) => {
    const w = mountHead(`<PageHead title="资产处置" create="+ 报废登记"${act} @create="creates++" />`)
    const b = w.find('.page-actions .btn-primary')
    expect([b.text(), b.attributes('data-act')]).toEqual(['+ 报废登记', expected])
    await b.trigger('click')
    expect(w.vm.creates).toBe(1)
  })
})
