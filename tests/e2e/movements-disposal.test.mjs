// Scrapping one asset and transferring another through the disposal screen.
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, localDate, must, openMenu, seedAssets, tableRows, toast } from './movements-support.mjs'

appTest('one asset is scrapped and another transferred', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [printer, laptop, chair] = await seedAssets(ui, [
    { name: '旧打印机', dept: '行政部', owner: '李四', location: 'A101' },
    { name: '联想笔记本', dept: '财务部', owner: '王五', location: 'B202' },
    { name: '办公椅', dept: '行政部', owner: '李四', category: '家具', status: '闲置' },
  ])
  const year = localDate().slice(0, 4)
  const today = localDate()
  await openMenu(page, '资产处置')
  const table = page.locator('.disposal-table')
  await table.locator('.table-state', { hasText: '暂无处置记录' }).waitFor()

  // Scrapping.
  await page.getByRole('button', { name: '+ 报废登记' }).click()
  const dialog = page.locator('.modal')
  await dialog.locator('.modal-title', { hasText: '报废登记' }).waitFor()
  const assetSelect = dialog.locator('select[name=assetNo]')
  await assetSelect.locator('option', { hasText: '请选择资产（3 项可选）' }).waitFor({ state: 'attached' })
  await assetSelect.selectOption(printer)
  assert.equal(await dialog.locator('input[name=currentDept]').inputValue(), '行政部')
  assert.equal(await dialog.locator('input[name=currentOwner]').inputValue(), '李四 / A101')
  await dialog.locator('textarea[name=reason]').fill('设备老化、无法维修')
  await dialog.getByRole('button', { name: '确认提交' }).click()
  assert.equal(await dialog.locator('.form-error').textContent(), '请填写审批人')
  await dialog.locator('input[name=approver]').fill('陈总')
  await dialog.getByRole('button', { name: '确认提交' }).click()
  await toast(page, '报废登记成功')
  await dialog.waitFor({ state: 'detached' })
  await table.locator('td', { hasText: `CZ-${year}-0001` }).waitFor()

  // Transfer: the targets start from where the asset is now.
  await page.getByRole('button', { name: '部门调拨' }).click()
  await dialog.locator('.modal-title', { hasText: '部门调拨登记' }).waitFor()
  // The scrapped asset is no longer offered.
  await assetSelect.locator('option', { hasText: '请选择资产（2 项可选）' }).waitFor({ state: 'attached' })
  await assetSelect.locator('option', { hasText: chair }).waitFor({ state: 'attached' })
  // Newest asset first, as the ledger lists them.
  assert.deepEqual(await assetSelect.locator('option').allTextContents(), [
    '请选择资产（2 项可选）',
    `${chair}\u3000办公椅（行政部）`,
    `${laptop}\u3000联想笔记本（财务部）`,
  ])
  await assetSelect.selectOption(laptop)
  assert.equal(await dialog.locator('select[name=toDept]').inputValue(), '财务部')
  assert.equal(await dialog.locator('input[name=toOwner]').inputValue(), '王五')
  assert.equal(await dialog.locator('input[name=toLocation]').inputValue(), 'B202')
  await dialog.locator('select[name=toDept]').selectOption('信息中心')
  await dialog.locator('input[name=toOwner]').fill('赵六')
  await dialog.locator('input[name=toLocation]').fill('C303')
  await dialog.locator('textarea[name=reason]').fill('岗位调整')
  await dialog.getByRole('button', { name: '确认提交' }).click()
  await toast(page, '部门调拨登记成功')
  await dialog.waitFor({ state: 'detached' })
  await table.locator('td', { hasText: `CZ-${year}-0002` }).waitFor()

  assert.deepEqual(await tableRows(table), [
    [`CZ-${year}-0002`, '调拨', laptop, '联想笔记本', '财务部', '信息中心', '王五 / 赵六', today, '-', '岗位调整', '已执行', '打印单据'],
    [`CZ-${year}-0001`, '报废', printer, '旧打印机', '行政部', '-', '李四', today, '陈总', '设备老化、无法维修', '已执行', '打印单据'],
  ])
  assert.deepEqual(await table.locator('tbody tr td:nth-child(3) .tag').evaluateAll((t) => t.map((x) => x.className)), [
    'tag tag-blue',
    'tag tag-red',
  ])

  // The filter reaches the back end.
  await page.locator('select[name=type]').selectOption('报废')
  await page.getByRole('button', { name: '查询' }).click()
  await table.locator('tbody tr').nth(1).waitFor({ state: 'detached' })
  // The one row may still be the loading row.
  await table.locator('.table-state .spinner').waitFor({ state: 'detached' })
  assert.deepEqual((await tableRows(table)).map((r) => r[0]), [`CZ-${year}-0001`])

  const scrapped = await must(ui, 'GetAsset', printer)
  assert.equal(scrapped.status, '报废')
  const moved = await must(ui, 'GetAsset', laptop)
  assert.deepEqual([moved.dept, moved.owner, moved.location, moved.status], ['信息中心', '赵六', 'C303', '在用'])
  assert.deepEqual(errors, [])
})
