// Issuing an asset and taking it back, through the issue and return screen.
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, localDate, must, openMenu, seedAssets, tableRows, toast } from './movements-support.mjs'

appTest('an asset is issued, drops out of the choices, and is returned', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [laptop, projector] = await seedAssets(ui, [
    { name: '联想笔记本', dept: '信息中心', owner: '张三' },
    { name: '投影仪', dept: '行政部' },
  ])
  const year = localDate().slice(0, 4)
  const issueDate = localDate(3)
  await openMenu(page, '领用归还')
  const journal = page.locator('.issue-table')
  await journal.locator('.table-state', { hasText: '暂无领用归还记录' }).waitFor()

  // Issue, dated three days ahead.
  await page.getByRole('button', { name: '+ 领用登记' }).click()
  const dialog = page.locator('.modal')
  await dialog.locator('.modal-title', { hasText: '领用登记' }).waitFor()
  const assetSelect = dialog.locator('select[name=assetNo]')
  await assetSelect.locator('option', { hasText: '请选择可领用资产（2 项）' }).waitFor({ state: 'attached' })
  await assetSelect.selectOption({ label: `${laptop}\u3000联想笔记本（信息中心）` })
  assert.equal(await dialog.locator('select[name=dept]').inputValue(), '信息中心')

  await dialog.getByRole('button', { name: '确认领用' }).click()
  assert.equal(await dialog.locator('.form-error').textContent(), '请填写领用人')

  await dialog.locator('input[name=userName]').fill('王五')
  await dialog.locator('input[name=issueDate]').fill(issueDate)
  await dialog.getByRole('button', { name: '确认领用' }).click()
  await toast(page, '领用登记成功')
  await dialog.waitFor({ state: 'detached' })
  await journal.locator('td', { hasText: `LY-${year}-0001` }).waitFor()
  assert.deepEqual(await tableRows(journal), [
    [`LY-${year}-0001`, laptop, '联想笔记本', '王五', '信息中心', issueDate, '-', '领用中', '-', '归还打印单据'],
  ])

  // The issued asset is no longer offered.
  await page.getByRole('button', { name: '+ 领用登记' }).click()
  await assetSelect.locator('option', { hasText: '请选择可领用资产（1 项）' }).waitFor({ state: 'attached' })
  await assetSelect.locator('option', { hasText: projector }).waitFor({ state: 'attached' })
  assert.deepEqual(await assetSelect.locator('option').allTextContents(), [
    '请选择可领用资产（1 项）',
    `${projector}\u3000投影仪（行政部）`,
  ])
  await dialog.getByRole('button', { name: '取消' }).click()
  await dialog.waitFor({ state: 'detached' })

  // Return from the row: the record is chosen and the return date follows the later issue date.
  await journal.getByRole('button', { name: '归还' }).click()
  await dialog.locator('.modal-title', { hasText: '归还登记' }).waitFor()
  const recordSelect = dialog.locator('select[name=recordId]')
  await recordSelect.locator('option', { hasText: '请选择需要归还的资产（1 项）' }).waitFor({ state: 'attached' })
  const chosen = await recordSelect.evaluate((s) => s.options[s.selectedIndex].textContent)
  assert.equal(chosen, `LY-${year}-0001\u3000${laptop} 联想笔记本（领用人：王五）`)
  assert.equal(await dialog.locator('input[name=issueDate]').inputValue(), issueDate)
  const returnDate = dialog.locator('input[name=returnDate]')
  assert.equal(await returnDate.inputValue(), issueDate)
  assert.equal(await returnDate.getAttribute('min'), issueDate)

  await returnDate.fill(localDate())
  await dialog.locator('textarea[name=condition]').fill('外观完好、运行正常')
  await dialog.getByRole('button', { name: '确认归还' }).click()
  assert.equal(await dialog.locator('.form-error').textContent(), '归还时间不能早于领用时间')

  await returnDate.fill(issueDate)
  await dialog.getByRole('button', { name: '确认归还' }).click()
  await toast(page, '归还登记成功')
  await dialog.waitFor({ state: 'detached' })
  await journal.locator('td', { hasText: '已归还' }).waitFor()
  assert.deepEqual(await tableRows(journal), [
    [`LY-${year}-0001`, laptop, '联想笔记本', '王五', '信息中心', issueDate, issueDate, '已归还', '外观完好、运行正常', '-打印单据'],
  ])

  // The journal filter goes to the back end: nothing is out any more.
  await page.locator('select[name=status]').selectOption('领用中')
  await page.getByRole('button', { name: '查询' }).click()
  await journal.locator('.table-state', { hasText: '没有符合筛选条件的记录' }).waitFor()

  const stored = await must(ui, 'ListIssues', { page: 1, pageSize: 20 })
  assert.equal(stored.total, 1)
  assert.equal(stored.items[0].status, '已归还')
  assert.equal(stored.items[0].returnDate, issueDate)
  assert.equal(stored.items[0].condition, '外观完好、运行正常')
  assert.equal((await must(ui, 'GetAsset', laptop)).issued, false)
  assert.deepEqual(errors, [])
})
