// The depreciation list of one month and the three reports, on assets registered for the test.
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, footerRows, must, openMenu, seedAssets, tableRows } from './system-support.mjs'

async function seed(ui) {
  return seedAssets(ui, [
    // 12,000 over 5 years with 5% kept: 190.00 a month, 14 months by 2025-02.
    { name: '联想笔记本', category: '电子设备', dept: '信息中心', purchaseDate: '2024-01-15', price: 12000, residualRate: 5, lifeYears: 5 },
    // 10,000 over 3 years: fully depreciated, net value held at the residual 500.00.
    { name: '会议桌', category: '家具', dept: '行政部', purchaseDate: '2022-01-01', price: 10000, residualRate: 5, lifeYears: 3, status: '维修' },
    // Bought after the period: not listed for 2025-02.
    { name: '投影仪', category: '电子设备', dept: '信息中心', purchaseDate: '2025-06-01', price: 6000, residualRate: 0, lifeYears: 5 },
  ])
}

appTest('the depreciation of a past month, filtered, with its totals', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [laptop, desk] = await seed(ui)
  await openMenu(page, '折旧报表')
  const table = page.locator('.dep-table')
  // The current month lists all three assets.
  await table.locator('tbody tr').nth(2).waitFor()

  await page.locator('input[name=period]').fill('2025-02')
  await page.getByRole('button', { name: '查询', exact: true }).click()
  await page.locator('.dep-period', { hasText: '2025-02' }).waitFor()
  await table.locator('tbody tr').nth(1).waitFor()
  await page.waitForFunction(() => document.querySelectorAll('.dep-table tbody tr').length === 2)
  assert.deepEqual(await tableRows(table), [
    [laptop, '联想笔记本', '电子设备', '信息中心', '2024-01-15', '5 年', '¥12,000.00', '5%', '¥190.00', '14 / 60', '¥2,660.00', '¥9,340.00', '正常'],
    [desk, '会议桌', '家具', '行政部', '2022-01-01', '3 年', '¥10,000.00', '5%', '¥263.89', '36 / 36', '¥9,500.04', '¥500.00', '已提足'],
  ])
  assert.deepEqual(await footerRows(table), [['合计（2 项）', '¥22,000.00', '', '', '', '¥12,160.04', '¥9,840.00', '']])
  assert.deepEqual(await page.locator('.dep-figure-value').allTextContents(), ['2', '¥22,000.00', '¥12,160.04', '¥9,840.00'])

  await page.locator('select[name=dept]').selectOption('信息中心')
  await page.getByRole('button', { name: '查询', exact: true }).click()
  await page.waitForFunction(() => document.querySelectorAll('.dep-table tbody tr').length === 1)
  // The one row may still be the loading row.
  await table.locator('.table-state .spinner').waitFor({ state: 'detached' })
  assert.equal((await tableRows(table))[0][0], laptop)

  // Without a period: a warning and the rows stay.
  await page.locator('input[name=period]').fill('')
  await page.getByRole('button', { name: '查询', exact: true }).click()
  await page.locator('.toast-warn .toast-text', { hasText: '请选择折旧期间' }).waitFor()
  assert.equal((await tableRows(table)).length, 1)

  // Viewing a month is what records it as computed.
  const stored = await must(ui, 'ListDepreciation', '2025-02', '', '')
  assert.deepEqual(stored.map((r) => r.assetNo), [laptop, desk].sort())
  assert.deepEqual(errors, [])
})

appTest('the three reports follow the kind and the shared filter', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [laptop, desk] = await seed(ui)
  await must(ui, 'CreateIssue', { assetNo: laptop, userName: '王五', dept: '信息中心', issueDate: '2025-03-02', remark: '' })
  await must(ui, 'CreateIssue', { assetNo: desk, userName: '李四', dept: '行政部', issueDate: '2025-03-05', remark: '' })
  const out = await must(ui, 'ListIssuedAssets')
  await must(ui, 'ReturnIssue', { recordId: out.find((r) => r.assetNo === desk).id, returnDate: '2025-03-09', condition: '桌面划痕', remark: '' })

  await openMenu(page, '报表中心')
  const summary = page.locator('[data-report=summary]')
  await summary.locator('.card-note', { hasText: '共 2 个分类' }).waitFor()
  // Net values are those of the current month, as the depreciation list gives them.
  const now = await must(ui, 'ListDepreciation', '', '', '')
  const netOf = (category) => now.filter((r) => r.category === category).reduce((t, r) => t + r.netValue, 0)
  const money = (v) => `¥${new Intl.NumberFormat('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(v)}`
  assert.deepEqual(await tableRows(summary), [
    ['电子设备', '2', '¥18,000.00', money(netOf('电子设备')), '64.29%'],
    ['家具', '1', '¥10,000.00', money(netOf('家具')), '35.71%'],
  ])
  assert.deepEqual(await footerRows(summary), [['合计', '3', '¥28,000.00', money(netOf('电子设备') + netOf('家具')), '100%']])

  await page.locator('.report-kind[data-kind=dept]').click()
  const dept = page.locator('[data-report=dept]')
  await dept.locator('.card-note', { hasText: '共 2 个部门' }).waitFor()
  assert.deepEqual(await tableRows(dept), [
    ['信息中心', '2', '¥18,000.00', '2', '0', '0', '0', '64.29%'],
    ['行政部', '1', '¥10,000.00', '0', '0', '1', '0', '35.71%'],
  ])
  assert.deepEqual(await footerRows(dept), [['合计', '3', '¥28,000.00', '2', '', '100%']])
  assert.equal(await page.locator('[data-label=dateFrom]').textContent(), '采购开始日期')

  // Only the repaired desk is left with status 维修.
  await page.locator('select[name=status]').selectOption('维修')
  await page.getByRole('button', { name: '查询', exact: true }).click()
  await dept.locator('.card-note', { hasText: '共 1 个部门' }).waitFor()
  assert.deepEqual((await tableRows(dept)).map((r) => r[0]), ['行政部'])

  await page.locator('.report-kind[data-kind=issue]').click()
  const journal = page.locator('[data-report=issue]')
  await journal.locator('.card-note', { hasText: '共 2 条，其中领用中 1 条' }).waitFor()
  assert.equal(await page.locator('[data-label=dateFrom]').textContent(), '领用开始日期')
  assert.equal(await page.locator('select[name=status]').inputValue(), '')
  const year = new Date().getFullYear()
  assert.deepEqual(await tableRows(journal), [
    [`LY-${year}-0002`, desk, '会议桌', '李四', '行政部', '2025-03-05', '2025-03-09', '已归还', '桌面划痕'],
    [`LY-${year}-0001`, laptop, '联想笔记本', '王五', '信息中心', '2025-03-02', '-', '领用中', '-'],
  ])
  await page.locator('select[name=status]').selectOption('领用中')
  await page.locator('input[name=dateTo]').fill('2025-03-04')
  await page.getByRole('button', { name: '查询', exact: true }).click()
  await journal.locator('.card-note', { hasText: '共 1 条，其中领用中 1 条' }).waitFor()

  await page.getByRole('button', { name: '重置', exact: true }).click()
  await journal.locator('.card-note', { hasText: '共 2 条，其中领用中 1 条' }).waitFor()
  assert.deepEqual(errors, [])
})
