// The asset card in a real Chromium: opened from the ledger, the journals and the dashboard,
// its timeline with document links, its schedule against the depreciation list, the as-of
// figures and the schedule's workbook read back with openpyxl.
import { execFileSync } from 'node:child_process'
import path from 'node:path'
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, localDate, must, openMenu, seedAssets, toast } from './movements-support.mjs'

function readWorkbook(file) {
  const script = [
    'import json, sys, openpyxl',
    'wb = openpyxl.load_workbook(sys.argv[1])',
    'ws = wb.worksheets[0]',
    'print(json.dumps({"sheets": wb.sheetnames, "rows": [list(r) for r in ws.iter_rows(values_only=True)],',
    '  "merged": sorted(str(m) for m in ws.merged_cells.ranges), "freeze": ws.freeze_panes,',
    '  "fmt": ws["C3"].number_format}, ensure_ascii=False))',
  ].join('\n')
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }))
}

const money = (v) => `¥${new Intl.NumberFormat('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(v)}`

appTest('the card tells the whole story and the book value of any month', async ({ page, server, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const today = localDate()
  const month = today.slice(0, 7)
  const [no] = await seedAssets(ui, [
    { name: '联想笔记本', dept: '财务部', owner: '张三', location: 'A栋', purchaseDate: '2024-01-15', price: 12000, residualRate: 5, lifeYears: 5 },
  ])
  await must(ui, 'CreateIssue', { assetNo: no, userName: '李四', dept: '行政部', issueDate: today, remark: '' })
  const [issue] = await must(ui, 'ListIssuedAssets')
  await must(ui, 'ReturnIssue', { recordId: issue.id, returnDate: today, condition: '完好', remark: '' })
  await must(ui, 'CreateDisposal', { type: '调拨', assetNo: no, disposalDate: today, toDept: '行政部', toOwner: '李四', toLocation: 'B栋', reason: '', approver: '' })

  // From the ledger.
  await openMenu(page, '资产台账')
  await page.locator(`.asset-row a.asset-no-link[data-asset-link="${no}"]`).click()
  await page.locator('[data-head=assetNo]', { hasText: no }).waitFor()
  assert.equal(await page.locator('[data-head=name]').textContent(), '联想笔记本')
  assert.equal(await page.locator('[data-field=location] .field-value').textContent(), 'B栋')
  assert.equal(await page.locator('[data-field=price] .field-value').textContent(), '¥12,000.00')
  assert.equal(await page.locator('.sidebar .menu-item.active').textContent().then((t) => t.trim()), '资产台账')

  // The timeline, oldest first, with who did what.
  const kinds = await page.locator('.timeline .event').evaluateAll((els) => els.map((e) => e.dataset.kind))
  assert.deepEqual(kinds, ['register', 'issue', 'return', 'transfer'])
  const titles = await page.locator('.timeline .event-title').allTextContents()
  assert.deepEqual(titles, ['登记入账', '领用', '归还', '调拨'])
  const operators = await page.locator('.timeline .event-operator').allTextContents()
  assert.deepEqual(operators, Array(4).fill('操作人：管理员'))
  assert.equal(
    await page.locator('.timeline .event[data-kind=transfer] .event-detail').textContent(),
    `使用部门：财务部 → 行政部，责任人：张三 → 李四，存放地点：A栋 → B栋，处置日期：${today}`,
  )

  // A document number opens its journal, whose asset number leads back to the card.
  await page.locator('.timeline .event[data-kind=issue] .event-doc', { hasText: issue.issueNo }).click()
  await page.locator('.issue-table td', { hasText: issue.issueNo }).waitFor()
  await page.locator(`.issue-table a.asset-no-link[data-asset-link="${no}"]`).click()
  await page.locator('[data-head=assetNo]', { hasText: no }).waitFor()
  await page.locator('.timeline .event[data-kind=transfer] .event-doc').click()
  await page.locator(`.disposal-table a.asset-no-link[data-asset-link="${no}"]`).click()
  await page.locator('[data-head=assetNo]', { hasText: no }).waitFor()

  // The schedule: every month of the life, this month marked and equal to the depreciation list.
  await page.locator('[data-tab=schedule]').click()
  const periods = await page.locator('.schedule-table tbody tr[data-period]').evaluateAll((rs) => rs.map((r) => r.dataset.period))
  assert.equal(periods.length, 60)
  assert.equal(periods[0], '2024-01')
  assert.equal(periods[59], '2028-12')
  const current = page.locator('.schedule-table tr.current')
  assert.equal(await current.getAttribute('data-period'), month)
  const [listed] = (await must(ui, 'ListDepreciation', month, '', '')).filter((r) => r.assetNo === no)
  const cells = await current.locator('td').allTextContents()
  assert.deepEqual([cells[0], cells[1], cells[4], cells[5], cells[6]], [month, String(listed.months), money(listed.accumulated), money(listed.netValue), listed.status])
  const figures = () => page.locator('.as-of-figure .as-of-value').allTextContents()
  assert.deepEqual(await figures(), ['¥12,000.00', money(listed.accumulated), money(listed.netValue), String(listed.months)])

  // The figures of another month, and of a month before the purchase.
  await page.locator('input[name=asOf]').fill('2024-06')
  await page.locator('.as-of-figure[data-figure=months] .as-of-value', { hasText: /^6$/ }).waitFor()
  assert.deepEqual(await figures(), ['¥12,000.00', '¥1,140.00', '¥10,860.00', '6'])
  await page.locator('input[name=asOf]').fill('2023-12')
  await page.locator('.as-of-figure[data-figure=months] .as-of-value', { hasText: /^0$/ }).waitFor()
  assert.deepEqual(await figures(), ['¥12,000.00', '¥0.00', '¥12,000.00', '0'])

  // The workbook of the schedule.
  await page.locator('[data-act=export]').click()
  const proposed = await ui.answerSave('折旧明细.xlsx')
  assert.match(proposed, new RegExp(`^资产折旧明细表_${no}_\\d{8}_\\d{6}\\.xlsx$`))
  const file = path.join(server.exportDir, '折旧明细.xlsx')
  await toast(page, `导出成功：${file}`)
  const book = readWorkbook(file)
  assert.deepEqual(book.sheets, ['折旧明细'])
  assert.equal(book.rows[0][0], '资产折旧明细表')
  assert.deepEqual(book.rows[1], ['期间', '已提月数', '期初净值', '本月折旧额', '累计折旧', '期末净值', '状态'])
  assert.deepEqual(book.rows[2], ['2024-01', 1, 12000, 190, 190, 11810, '正常'])
  assert.deepEqual(book.rows[61], ['2028-12', 60, 790, 190, 11400, 600, '已提足'])
  assert.ok(book.rows[62].every((v) => v === null))
  assert.equal(book.rows[63][0], `资产编号：${no}\u3000资产名称：联想笔记本\u3000采购日期：2024-01-15\u3000资产原值：12000.00\u3000折旧年限：5 年\u3000残值率：5%`)
  assert.match(book.rows[64][0], /^折旧方法：平均年限法（直线法）\u3000导出时间：\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/)
  assert.equal(book.freeze, 'A3')
  assert.equal(book.fmt, '#,##0.00')
  assert.ok(book.merged.includes('A1:G1'))
  const logged = await must(ui, 'ListLogs', { action: '导出资产折旧明细' })
  assert.deepEqual(logged.map((l) => [l.action, l.target]), [['导出资产折旧明细', no]])

  // 编辑 opens the form on this asset.
  await page.locator('[data-act=edit]').click()
  await page.locator('input[name=assetNo]').waitFor()
  assert.equal(await page.locator('input[name=assetNo]').inputValue(), no)
  assert.deepEqual(errors, [])
})

appTest('asset numbers on the dashboard, the depreciation list and a stocktake open the card', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [scrapped, other] = await seedAssets(ui, [
    { name: '旧打印机', status: '报废' },
    { name: '会议桌', category: '家具' },
  ])
  const take = await must(ui, 'CreateStocktake', { name: '年度盘点', takeDate: localDate(), scopeType: '全部资产', scopeValue: '' })

  // The dashboard was drawn before the assets existed: leave it and come back.
  await openMenu(page, '资产台账')
  await openMenu(page, '工作台')
  await page.locator(`.todo-card a.asset-no-link[data-asset-link="${scrapped}"]`).click()
  await page.locator('[data-head=assetNo]', { hasText: scrapped }).waitFor()
  assert.equal(await page.locator('.page-title .tag').first().textContent(), '报废')

  await openMenu(page, '折旧报表')
  await page.locator(`a.asset-no-link[data-asset-link="${other}"]`).click()
  await page.locator('[data-head=assetNo]', { hasText: other }).waitFor()

  await page.locator('.timeline .event[data-kind=stocktake] .event-doc', { hasText: take.take.takeNo }).click()
  await page.locator(`.line-table a.asset-no-link[data-asset-link="${scrapped}"]`).click()
  await page.locator('[data-head=assetNo]', { hasText: scrapped }).waitFor()
  await ui.see('登记入账')
  assert.deepEqual(errors, [])
})
