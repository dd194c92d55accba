// The settings screen: a category added and renamed, the label template saved, and the
// read-only view of an operator.
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, must, openMenu, seedAssets, toast } from './system-support.mjs'

const MM = 96 / 25.4

async function categoryChoices(page) {
  return page.locator('select[name=category] option').allTextContents()
}

appTest('a category is added, renamed and disabled, and the other screens follow', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  await openMenu(page, '系统设置')
  const panel = page.locator('.dict-panel[data-dict=category]')
  await panel.locator('.card-note', { hasText: '共 6 个分类' }).waitFor()

  await panel.locator('input[name=newName]').fill('  测量工具 ')
  await panel.locator('input[name=newName]').press('Enter')
  await toast(page, '资产分类已新增')
  await panel.locator('.card-note', { hasText: '共 7 个分类' }).waitFor()
  assert.equal(await panel.locator('input[name=newName]').inputValue(), '')
  const row = panel.locator('.dict-row').last()
  assert.equal(await row.locator('.dict-name').inputValue(), '测量工具')

  await row.locator('.dict-name').fill('测量仪表')
  await row.getByRole('button', { name: '保存' }).click()
  await toast(page, '资产分类已保存')
  let stored = await must(ui, 'GetCategories')
  assert.deepEqual(stored.at(-1), { id: stored.at(-1).id, name: '测量仪表', sort: 7, enabled: true })

  // The global dictionaries were refreshed: another screen offers the new name at once.
  await openMenu(page, '折旧报表')
  await page.locator('select[name=category] option', { hasText: '测量仪表' }).waitFor({ state: 'attached' })
  assert.deepEqual((await categoryChoices(page)).slice(-1), ['测量仪表'])

  // Unticking saves at once and the name is offered no more.
  await openMenu(page, '系统设置')
  await page.waitForFunction(() => !document.querySelector('.toast'))
  await panel.locator('.dict-row').nth(6).waitFor()
  await panel.locator('.dict-row').last().locator('.dict-check').uncheck()
  await toast(page, '资产分类已保存')
  await panel.locator('.dict-row').last().locator('.tag', { hasText: '停用' }).waitFor()
  stored = await must(ui, 'GetCategories')
  assert.equal(stored.at(-1).enabled, false)
  await openMenu(page, '折旧报表')
  await page.locator('select[name=category] option', { hasText: '电子设备' }).waitFor({ state: 'attached' })
  assert.equal((await categoryChoices(page)).includes('测量仪表'), false)

  // A name in use cannot be deleted; an unused one can.
  await seedAssets(ui, [{ name: '卡尺', category: '仪器', price: 100 }])
  await openMenu(page, '系统设置')
  await panel.locator('.card-note', { hasText: '共 7 个分类' }).waitFor()
  const usedRow = panel.locator('.dict-row').nth(4)
  assert.equal(await usedRow.locator('.dict-name').inputValue(), '仪器')
  await usedRow.getByRole('button', { name: '删除' }).click()
  const confirm = page.locator('.modal', { hasText: '删除资产分类' })
  await confirm.getByText('确定删除分类「仪器」吗？已被资产使用的分类不可删除，可改为停用。').waitFor()
  await confirm.getByRole('button', { name: '删除' }).click()
  await page.locator('.toast-error .toast-text', { hasText: '该名称已被资产使用，不能删除，可改为停用' }).waitFor()
  assert.equal(await panel.locator('.dict-row').count(), 7)

  await panel.locator('.dict-row').last().getByRole('button', { name: '删除' }).click()
  await page.locator('.modal', { hasText: '删除资产分类' }).getByRole('button', { name: '删除' }).click()
  await toast(page, '资产分类已删除')
  await panel.locator('.card-note', { hasText: '共 6 个分类' }).waitFor()
  assert.deepEqual((await must(ui, 'GetCategories')).map((c) => c.name), ['电子设备', '办公设备', '家具', '车辆', '仪器', '设备'])
  assert.deepEqual(errors, [])
})

appTest('the label template is checked, previewed in millimetres and saved', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  await openMenu(page, '系统设置')
  await page.locator('.settings-tab[data-tab=label]').click()
  const card = page.locator('.tpl-preview-card')
  await card.waitFor()
  let box = await card.boundingBox()
  assert.ok(Math.abs(box.width - 50 * MM) < 1, `width ${box.width}`)

  await page.locator('input[name=width]').fill('201')
  await page.getByRole('button', { name: '保存模板' }).click()
  await page.locator('.toast-warn .toast-text', { hasText: '标签宽度需在 20 至 200mm 之间' }).waitFor()

  await page.locator('input[name=width]').fill('70')
  await page.locator('input[name=height]').fill('40')
  await page.locator('input[name=fontSize]').fill('12')
  await page.locator('input[name=title]').fill('  仓库资产标签 ')
  await page.locator('input[name=showOwner]').check()
  await page.locator('input[name=showDate]').uncheck()
  box = await card.boundingBox()
  assert.ok(Math.abs(box.width - 70 * MM) < 1, `width ${box.width}`)
  assert.ok(box.height >= 40 * MM - 1, `height ${box.height}`)
  assert.ok(Math.abs(box.height - 40 * MM) < 1, `height ${box.height}`)
  assert.equal(await card.locator('.asset-label-line.line-owner').evaluate((e) => getComputedStyle(e).fontSize), '12px')
  assert.deepEqual(await card.locator('.asset-label-line').allTextContents(), ['联想笔记本电脑', 'ZC-2026-0001', '信息中心', '责任人：张三'])
  // The sample's symbols as a printed label of this template draws them.
  assert.equal(await card.locator('svg.print-symbol[aria-label="ZC-2026-0001"]').count(), 2)

  await page.getByRole('button', { name: '保存模板' }).click()
  await toast(page, '标签打印模板已保存')
  assert.deepEqual(await must(ui, 'GetLabelTemplate'), {
    width: 70, height: 40, fontSize: 12, showName: true, showDept: true, showOwner: true, showPrice: false, showDate: false, title: '仓库资产标签',
  })
  const logged = await must(ui, 'ListLogs', { action: '保存标签模板' })
  assert.deepEqual(logged.map((l) => l.target), ['70×40mm'])
  assert.deepEqual(errors, [])
})

appTest('an operator sees the settings read-only', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  await must(ui, 'CreateUser', { username: 'clerk01', name: '李四', role: 'operator', password: 'clerk123', status: '启用' })
  await page.getByRole('button', { name: '退出', exact: true }).click()
  await page.locator('.modal', { hasText: '退出登录' }).getByRole('button', { name: '退出登录' }).click()
  await page.locator('input[name=username]').waitFor()
  await page.fill('input[name=username]', 'clerk01')
  await page.fill('input[name=password]', 'clerk123')
  await page.click('button[type=submit]')
  await page.locator('.layout').waitFor()
  assert.equal(await page.locator('.sidebar .menu-item', { hasText: '用户管理' }).count(), 0)

  await openMenu(page, '系统设置')
  await page.getByText('当前账号为普通操作员，系统设置页面仅供查看，修改操作需由管理员执行。').waitFor()
  const panel = page.locator('.dict-panel[data-dict=category]')
  await panel.locator('.dict-row').nth(5).waitFor()
  assert.equal(await panel.locator('.dict-add').count(), 0)
  for (const el of await panel.locator('.dict-row input, .dict-row button').all()) assert.equal(await el.isDisabled(), true)
  await page.locator('.settings-tab[data-tab=label]').click()
  for (const el of await page.locator('.tpl-form input').all()) assert.equal(await el.isDisabled(), true)
  assert.equal(await page.getByRole('button', { name: '保存模板' }).isDisabled(), true)
  assert.deepEqual(errors, [])
})
