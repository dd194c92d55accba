// The issue journal exported through the in-page save dialog of browser mode, read back with openpyxl.
import { execFileSync } from 'node:child_process'
import { existsSync } from 'node:fs'
import path from 'node:path'
import { appTest, expect as assert, filesIn } from './harness.mjs'
import { createAdminAndLogIn, localDate, must, openMenu, seedAssets, toast } from './movements-support.mjs'

// Every row of the first sheet as its cell values.
function readWorkbook(file) {
  const script = [
    'import json, sys, openpyxl',
    'ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]',
    'print(json.dumps({"sheet": ws.title, "rows": [list(r) for r in ws.iter_rows(values_only=True)]}, ensure_ascii=False))',
  ].join('\n')
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }))
}

appTest('the filtered journal is saved under the typed name and reported with its path', async ({ page, server, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const assets = await seedAssets(ui, [
    { name: '联想笔记本', dept: '信息中心' },
    { name: '投影仪', dept: '行政部' },
  ])
  const today = localDate()
  const year = today.slice(0, 4)
  await must(ui, 'CreateIssue', { assetNo: assets[0], userName: '王五', dept: '信息中心', issueDate: today, remark: '' })
  await must(ui, 'CreateIssue', { assetNo: assets[1], userName: '李四', dept: '行政部', issueDate: today, remark: '会议用' })
  const outstanding = await must(ui, 'ListIssuedAssets')
  const projector = outstanding.find((r) => r.assetNo === assets[1])
  await must(ui, 'ReturnIssue', { recordId: projector.id, returnDate: today, condition: '完好', remark: '' })

  await openMenu(page, '领用归还')
  await page.locator('.issue-table td', { hasText: `LY-${year}-0002` }).waitFor()
  // Filtered but not queried: the export takes the filter as it stands.
  await page.locator('select[name=status]').selectOption('领用中')

  await page.getByRole('button', { name: '导出 Excel' }).click()
  const proposed = await ui.answerSave('领用中清单.xlsx')
  assert.match(proposed, /^领用归还流水_\d{8}_\d{6}\.xlsx$/)

  const file = path.join(server.exportDir, '领用中清单.xlsx')
  await toast(page, `导出成功：${file}`)
  assert.ok(existsSync(file))
  assert.deepEqual(filesIn(server.exportDir), ['领用中清单.xlsx'])

  const book = readWorkbook(file)
  assert.equal(book.sheet, '领用归还流水')
  assert.equal(book.rows[0][0], '领用归还流水')
  assert.deepEqual(book.rows[1], ['流水号', '资产编号', '资产名称', '领用人', '领用部门', '领用时间', '归还时间', '资产现状', '状态', '备注'])
  // Only the record still out went into the workbook.
  assert.deepEqual(book.rows[2], [`LY-${year}-0001`, assets[0], '联想笔记本', '王五', '信息中心', today, null, null, '领用中', null])
  assert.ok(book.rows[3].every((v) => v === null))
  assert.match(book.rows[4][0], /^导出时间：\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/)

  const logged = await must(ui, 'ListLogs', { action: '导出领用归还流水' })
  assert.deepEqual(logged.map((l) => [l.action, l.target]), [['导出领用归还流水', '1 条']])
  assert.deepEqual(errors, [])
})

appTest('a cancelled save dialog writes nothing and shows nothing', async ({ page, server, ui }) => {
  const errors = await createAdminAndLogIn(page)
  await openMenu(page, '资产处置')
  await page.locator('.disposal-table .table-state', { hasText: '暂无处置记录' }).waitFor()
  await page.getByRole('button', { name: '导出 Excel' }).click()
  await ui.cancelDialog()
  // A later export shows its own toast as the only one: the cancelled one said nothing.
  await page.getByRole('button', { name: '导出 Excel' }).click()
  await ui.answerSave('处置记录.xlsx')
  await toast(page, '导出成功：')
  const shown = await page.locator('.toast .toast-text').allTextContents()
  assert.deepEqual(shown.filter((t) => !['管理员账号创建成功', '欢迎回来，管理员'].includes(t)), [
    `导出成功：${path.join(server.exportDir, '处置记录.xlsx')}`,
  ])
  assert.deepEqual(filesIn(server.exportDir), ['处置记录.xlsx'])
  assert.deepEqual(errors, [])
})
