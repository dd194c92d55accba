// What the page does with awkward input: amounts past the cent, number fields holding text,
// characters outside the BMP, refused ticks, stale and pointless dialog submissions, deleted
// assets on an old stocktake, lists empty because of their filter, and the dialogs' keys.
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, must, openMenu, seedAssets, tableRows, toast } from './movements-support.mjs'
import { seedLedger } from './page-mends-support.mjs'

async function openNewAssetForm(page) {
  await openMenu(page, '资产台账')
  await page.getByRole('button', { name: '+ 新增资产' }).click()
  await page.locator('input[name=assetNo]').waitFor()
  await page.fill('input[name=name]', '服务器')
  await page.selectOption('select[name=category]', '电子设备')
  await page.selectOption('select[name=dept]', '信息中心')
  await page.fill('input[name=owner]', '张三')
  await page.fill('input[name=price]', '5000')
}

// Each case leaves one field of the new-asset form holding what the user typed; saving must
// give that field's message and store nothing.
const FORM_REFUSALS = [
  { what: 'an amount of 20 digits', field: 'price', typed: '99999999999999999999', message: '采购金额超出允许范围' },
  { what: 'one cent above the largest amount', field: 'price', typed: '1000000000000', message: '采购金额超出允许范围' },
  { what: '"1e" in the residual rate', field: 'residualRate', typed: '1e', message: '残值率需在 0 至 100 之间' },
  { what: '"2e" in the life', field: 'lifeYears', typed: '2e', message: '折旧年限需为 1 至 30 的整数' },
  { what: '"-" in the amount', field: 'price', typed: '-', message: '请填写正确的采购金额' },
]

appTest('the asset form refuses amounts past the cent and number fields holding text that is no number', async ({ page, ui }) => {
  await createAdminAndLogIn(page)
  const seen = []
  for (const c of FORM_REFUSALS) {
    await openNewAssetForm(page)
    const input = page.locator(`input[name=${c.field}]`)
    await input.fill('')
    // Typed key by key, as a user does: a number field takes no text through fill.
    await input.pressSequentially(c.typed)
    await page.getByRole('button', { name: '保存资产' }).first().click()
    await page.locator('.form-error').waitFor()
    seen.push({ what: c.what, error: await page.locator('.form-error').textContent() })
    await page.getByRole('button', { name: '取消' }).first().click()
  }
  assert.deepEqual(seen, FORM_REFUSALS.map((c) => ({ what: c.what, error: c.message })))
  assert.equal((await must(ui, 'ListAssets', { page: 1, pageSize: 20 })).total, 0)

  // The largest amount is taken, and kept to the cent.
  await openNewAssetForm(page)
  await page.fill('input[name=price]', '999999999999.99')
  await page.getByRole('button', { name: '保存资产' }).first().click()
  await toast(page, '资产新增成功')
  const stored = await must(ui, 'ListAssets', { page: 1, pageSize: 20 })
  assert.equal(stored.items[0].price, 999999999999.99)
})

appTest('every length limit counts characters, not UTF-16 units', async ({ page, ui }) => {
  await createAdminAndLogIn(page)
  const [no] = await seedAssets(ui, [{ name: '联想笔记本', dept: '信息中心' }])
  await openMenu(page, '领用归还')
  await page.getByRole('button', { name: '+ 领用登记' }).click()
  const dialog = page.locator('.modal')
  await dialog.locator('select[name=assetNo]').selectOption(no)
  const twenty = '领用人😀'.repeat(5)
  const cases = [
    ['20 characters, 5 outside the BMP', twenty, twenty],
    ['21 characters', twenty + '甲', twenty],
  ]
  const seen = []
  for (const [what, typed] of cases) {
    await dialog.locator('input[name=userName]').fill(typed)
    seen.push([what, await dialog.locator('input[name=userName]').inputValue()])
  }
  assert.deepEqual(seen, cases.map(([what, , kept]) => [what, kept]))
  await dialog.getByRole('button', { name: '确认领用' }).click()
  await toast(page, '领用登记成功')
  const journal = await must(ui, 'ListIssues', { page: 1, pageSize: 20 })
  assert.equal(journal.items[0].userName, twenty)
})

appTest('a refused tick puts the row back to what the store holds, and the toast says why', async ({ page, ui }) => {
  await createAdminAndLogIn(page)
  await openMenu(page, '系统设置')
  const panel = page.locator('.dict-panel')
  const row = panel.locator('.dict-row').nth(1)
  assert.equal(await row.locator('.dict-name').inputValue(), '办公设备')
  // A name another entry has, then the tick: the store refuses the save.
  await row.locator('.dict-name').fill('电子设备')
  // A click, not uncheck(): the box may already be back when the click's own check looks.
  await row.locator('.dict-check').click()
  await page.locator('.toast-error').waitFor()
  const message = await page.locator('.toast-error .toast-text').textContent()
  assert.ok(message.length > 0)
  assert.deepEqual(
    [await row.locator('.dict-check').isChecked(), await row.locator('.tag').textContent(), await row.locator('.dict-name').inputValue()],
    [true, '启用', '办公设备'],
  )
  const stored = (await must(ui, 'GetCategories')).find((c) => c.name === '办公设备')
  assert.equal(stored.enabled, true)
})

appTest('the disposal dialog: switching the type clears the error; a transfer to where the asset is is refused', async ({ page, ui }) => {
  await createAdminAndLogIn(page)
  const [no] = await seedLedger(ui)
  await openMenu(page, '资产处置')
  await page.getByRole('button', { name: '+ 报废登记' }).click()
  const dialog = page.locator('.modal')
  await dialog.locator('select[name=assetNo]').selectOption(no)
  await dialog.locator('textarea[name=reason]').fill('设备老化')
  await dialog.getByRole('button', { name: '确认提交' }).click()
  await dialog.locator('.form-error', { hasText: '请填写审批人' }).waitFor()
  await dialog.getByText('部门调拨', { exact: true }).click()
  await dialog.locator('input[name=toOwner]').waitFor()
  assert.equal(await dialog.locator('.form-error').count(), 0)

  // The targets start as the asset's own place: submitting them unchanged is refused.
  await dialog.getByRole('button', { name: '确认提交' }).click()
  await dialog.locator('.form-error', { hasText: '调拨目标与当前部门、责任人、存放地点相同' }).waitFor()
  await dialog.locator('input[name=toOwner]').fill('王五')
  await dialog.getByRole('button', { name: '确认提交' }).click()
  await toast(page, '部门调拨登记成功')
  const rows = await must(ui, 'ListDisposals', { keyword: '', type: '', dateFrom: '', dateTo: '' })
  assert.deepEqual(rows.map((r) => [r.type, r.assetNo, r.toOwner]), [['调拨', no, '王五']])
})

appTest('a completed stocktake shows （已删除） for a line whose asset was deleted since', async ({ page, ui }) => {
  await createAdminAndLogIn(page)
  const [kept, gone] = await seedAssets(ui, [
    { name: '联想笔记本', dept: '信息中心' },
    { name: '旧投影仪', dept: '信息中心' },
  ])
  const created = await must(ui, 'CreateStocktake', { name: '信息中心盘点', takeDate: '2025-03-01', scopeType: '按部门', scopeValue: '信息中心' })
  const takeNo = created.take.takeNo
  await must(ui, 'SaveStocktake', takeNo, [
    { assetNo: kept, bookQty: 1, realQty: 1, diffNote: '' },
    { assetNo: gone, bookQty: 1, realQty: 1, diffNote: '' },
  ], true)
  await must(ui, 'DeleteAsset', gone)
  await openMenu(page, '资产盘点')
  await page.locator('.stocktake-table tr', { hasText: takeNo }).getByRole('button', { name: '查看' }).click()
  const lines = page.locator('.line-table')
  await lines.locator('tbody tr[data-asset]').nth(1).waitFor()
  assert.deepEqual((await tableRows(lines)).map((r) => r.slice(0, 2)), [[kept, '联想笔记本'], [gone, '（已删除）']])
})

appTest('a list empty because of its filter says so and resets; a backward date range is refused', async ({ page, ui }) => {
  await createAdminAndLogIn(page)
  await openMenu(page, '资产台账')
  const table = page.locator('.asset-table')
  await table.locator('.table-state', { hasText: '暂无资产数据，请点击“新增资产”或“批量导入”' }).waitFor()
  await seedLedger(ui)

  await page.fill('input[name=keyword]', '不存在的资产')
  await page.getByRole('button', { name: '查询', exact: true }).click()
  await table.locator('.table-state', { hasText: '没有符合筛选条件的记录' }).waitFor()
  await table.getByRole('button', { name: '重置筛选' }).click()
  await table.locator('tbody tr.asset-row').nth(5).waitFor()
  assert.equal(await page.locator('input[name=keyword]').inputValue(), '')

  await page.fill('input[name=dateFrom]', '2025-03-02')
  await page.fill('input[name=dateTo]', '2025-03-01')
  await page.getByRole('button', { name: '查询', exact: true }).click()
  await toast(page, '开始日期不能晚于结束日期')
  assert.equal(await table.locator('tbody tr.asset-row').count(), 6)
})

appTest('dialogs: focus goes in, Tab stays inside, Esc closes as × does, and focus returns to the opener', async ({ page, ui }) => {
  await createAdminAndLogIn(page)
  await seedLedger(ui)
  await openMenu(page, '领用归还')
  const opener = page.getByRole('button', { name: '+ 领用登记' })
  await opener.click()
  const dialog = page.locator('.modal')
  await dialog.waitFor()
  const inside = () => page.evaluate(() => !!document.activeElement?.closest('.modal'))
  assert.equal(await inside(), true)
  const focused = []
  for (let i = 0; i < 14; i++) {
    await page.keyboard.press(i % 2 ? 'Tab' : 'Shift+Tab')
    focused.push(await inside())
  }
  for (let i = 0; i < 14; i++) {
    await page.keyboard.press('Tab')
    focused.push(await inside())
  }
  assert.deepEqual(focused, Array(28).fill(true))
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })
  assert.equal(await opener.evaluate((b) => b === document.activeElement), true)

  // The confirm dialog answers "no" to Esc.
  await openMenu(page, '资产台账')
  await page.locator('.asset-row').first().locator('[data-act=delete]').click()
  await page.locator('.modal', { hasText: '删除资产' }).waitFor()
  assert.equal(await inside(), true)
  await page.keyboard.press('Escape')
  await page.locator('.modal').waitFor({ state: 'detached' })
  assert.equal((await must(ui, 'ListAssets', { page: 1, pageSize: 20 })).total, 6)
  assert.equal(await page.locator('.asset-row').first().locator('[data-act=delete]').evaluate((b) => b === document.activeElement), true)
})

// The store's own refusals behind the page's checks, through the bound operations, and how the
// ledger shows a refused delete.
appTest('the store refuses what the page refuses, and the ledger shows a refused delete', async ({ page, ui }) => {
  await createAdminAndLogIn(page)
  const [no, other] = await seedLedger(ui)
  const refusals = []
  const saved = await ui.call('SaveAsset', {
    assetNo: '', name: '服务器', category: '电子设备', model: '', brand: '', dept: '信息中心', owner: '张三', location: '',
    purchaseDate: '2025-01-10', price: 99999999999999999999, status: '在用', lifeYears: 5, residualRate: 5, remark: '', images: [],
  })
  refusals.push(saved.error)
  const moved = await ui.call('CreateDisposal', {
    type: '调拨', assetNo: no, disposalDate: '2025-02-03', reason: '', approver: '',
    toDept: '信息中心', toOwner: '张三', toLocation: '总部 3 楼 302 室',
  })
  refusals.push(moved.error)
  const created = await must(ui, 'CreateStocktake', { name: '信息中心盘点', takeDate: '2025-03-01', scopeType: '按部门', scopeValue: '信息中心' })
  const takeNo = created.take.takeNo
  const deleted = await ui.call('DeleteAsset', other)
  refusals.push(deleted.error)
  assert.deepEqual(refusals, [
    '采购金额超出允许范围',
    '调拨目标与当前部门、责任人、存放地点相同',
    `该资产在未完成的盘点单 ${takeNo} 中，请先完成盘点`,
  ])

  await openMenu(page, '资产台账')
  await page.locator('.asset-row', { hasText: no }).locator('[data-act=delete]').click()
  await page.locator('.modal').getByRole('button', { name: '删除' }).click()
  await page.locator('.toast-error', { hasText: `该资产在未完成的盘点单 ${takeNo} 中，请先完成盘点` }).waitFor()
  assert.equal((await must(ui, 'ListAssets', { page: 1, pageSize: 20 })).total, 6)
})
