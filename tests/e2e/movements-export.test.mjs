// The issue journal exported through the in-page save dialog of browser mode, read back with openpyxl.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import {
  call,
  createAdminAndLogIn,
  localDate,
  openBrowser,
  openMenu,
  seedAssets,
  startProgram,
  toast,
} from './movements-support.mjs'

let program
let browser
let page
let errors
let assets

// Every row of the first sheet as the cell values.
function readWorkbook(path) {
  const script = [
    'import json, sys, openpyxl',
    'ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]',
    'print(json.dumps({"sheet": ws.title, "rows": [[c for c in r] for r in ws.iter_rows(values_only=True)]}, ensure_ascii=False))',
  ].join('\n')
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path], { encoding: 'utf8' }))
}

before(async () => {
  program = await startProgram()
  ;({ browser, page, errors } = await openBrowser())
  await createAdminAndLogIn(page, program.url)
  assets = await seedAssets(page, [
    { name: '联想笔记本', dept: '信息中心' },
    { name: '投影仪', dept: '行政部' },
  ])
  const today = localDate()
  await call(page, 'CreateIssue', { assetNo: assets[0], userName: '王五', dept: '信息中心', issueDate: today, remark: '' })
  await call(page, 'CreateIssue', { assetNo: assets[1], userName: '李四', dept: '行政部', issueDate: today, remark: '会议用' })
  const [open] = await call(page, 'ListIssuedAssets').then((list) => list.filter((r) => r.assetNo === assets[1]))
  await call(page, 'ReturnIssue', { recordId: open.id, returnDate: today, condition: '完好', remark: '' })
})

after(async () => {
  await browser?.close()
  await program?.stop()
})

test('the filtered journal is saved under the typed name and reported with its path', async () => {
  const year = localDate().slice(0, 4)
  const today = localDate()
  await openMenu(page, '领用归还')
  await page.locator('.issue-table td', { hasText: `LY-${year}-0002` }).waitFor()
  await page.locator('select[name=status]').selectOption('领用中')

  await page.getByRole('button', { name: '导出 Excel' }).click()
  const saveDialog = page.locator('[data-tb-dialog=save]')
  await saveDialog.waitFor()
  const nameField = saveDialog.locator('[data-tb-field=name]')
  assert.match(await nameField.inputValue(), /^领用归还流水_\d{8}_\d{6}\.xlsx$/)
  await nameField.fill('领用中清单.xlsx')
  await saveDialog.locator('[data-tb-action=ok]').click()

  const path = join(program.exportDir, '领用中清单.xlsx')
  await toast(page, `导出成功：${path}`)
  assert.ok(existsSync(path))

  const book = readWorkbook(path)
  assert.equal(book.sheet, '领用归还流水')
  assert.equal(book.rows[0][0], '领用归还流水')
  assert.deepEqual(book.rows[1], ['流水号', '资产编号', '资产名称', '领用人', '领用部门', '领用时间', '归还时间', '资产现状', '状态', '备注'])
  // Only the record still out: the filter on screen went with the export.
  assert.deepEqual(book.rows[2], [`LY-${year}-0001`, assets[0], '联想笔记本', '王五', '信息中心', today, null, null, '领用中', null])
  assert.equal(book.rows[3].every((v) => v === null), true)
  assert.match(book.rows[4][0], /^导出时间：/)

  const logged = await call(page, 'ListLogs', { action: '导出领用归还流水' })
  assert.deepEqual(logged.map((l) => [l.action, l.target]), [['导出领用归还流水', '1 条']])
  assert.deepEqual(errors, [])
})
