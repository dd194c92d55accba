// The operation log: filtered on its screen and exported through the in-page save dialog.
import path from 'node:path'
import { appTest, expect as assert, filesIn } from './harness.mjs'
import { createAdminAndLogIn, must, openMenu, readWorkbook, shownToasts, tableRows, toast } from './system-support.mjs'

appTest('the log is filtered by action and person, then exported as filtered', async ({ page, server, ui }) => {
  const errors = await createAdminAndLogIn(page)
  await must(ui, 'SaveCategory', { id: 0, name: '测量仪表', enabled: true })
  await must(ui, 'CreateUser', { username: 'clerk01', name: '李四', role: 'operator', password: 'clerk123', status: '启用' })

  await openMenu(page, '操作日志')
  const table = page.locator('.log-table')
  await table.locator('td', { hasText: '新增账号' }).waitFor()
  const all = await tableRows(table)
  // Newest first; the first administrator was created before anyone was logged in.
  assert.deepEqual(all.map((r) => [r[1], r[2], r[3], r[4], r[5]]), [
    ['管理员', '管理员', '新增账号', 'clerk01（普通操作员）', '本地'],
    ['管理员', '管理员', '保存资产分类', '测量仪表', '本地'],
    ['管理员', '管理员', '登录成功', 'admin', '本地'],
    ['未登录', '-', '创建管理员账号', 'admin', '本地'],
  ])
  assert.match(all[0][0], /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/)
  assert.equal(await page.locator('.summary-bar').textContent(), '共 4 条日志系统自动清理超过 3 个月的日志，仅保留最近三个月')

  // The action field matches the action or the target.
  await page.locator('input[name=action]').fill('admin')
  await page.locator('input[name=action]').press('Enter')
  await page.locator('.summary-bar .hl', { hasText: /^2$/ }).waitFor()
  assert.deepEqual((await tableRows(table)).map((r) => r[3]), ['登录成功', '创建管理员账号'])

  await page.locator('input[name=userName]').fill('管理员')
  await page.getByRole('button', { name: '查询', exact: true }).click()
  await page.locator('.summary-bar .hl', { hasText: /^1$/ }).waitFor()
  assert.deepEqual((await tableRows(table)).map((r) => r[3]), ['登录成功'])

  // A day with nothing in it.
  await page.locator('input[name=dateFrom]').fill('2000-01-01')
  await page.locator('input[name=dateTo]').fill('2000-01-02')
  await page.getByRole('button', { name: '查询', exact: true }).click()
  // Empty only because of the filter, which it says, with a way back.
  await table.locator('.table-state', { hasText: '没有符合筛选条件的记录' }).waitFor()
  await page.getByRole('button', { name: '重置', exact: true }).click()
  await page.locator('.summary-bar .hl', { hasText: /^4$/ }).waitFor()
  assert.equal(await page.locator('input[name=userName]').inputValue(), '')

  // Export with a filter that is typed but not queried: the export takes it as it stands.
  await page.locator('input[name=action]').fill('账号')
  await page.getByRole('button', { name: '导出 Excel' }).click()
  const proposed = await ui.answerSave('账号日志.xlsx')
  assert.match(proposed, /^操作日志_\d{8}_\d{6}\.xlsx$/)
  const file = path.join(server.exportDir, '账号日志.xlsx')
  await toast(page, `导出成功：${file}`)
  assert.deepEqual(await shownToasts(page), [`导出成功：${file}`])
  assert.deepEqual(filesIn(server.exportDir), ['账号日志.xlsx'])

  const book = readWorkbook(file)
  assert.equal(book.sheet, '操作日志')
  assert.equal(book.rows[0][0], '操作日志')
  assert.deepEqual(book.rows[1], ['操作时间', '操作人', '角色', '操作类型', '操作对象', '来源'])
  assert.deepEqual(book.rows.slice(2, 4).map((r) => r.slice(1)), [
    ['管理员', '管理员', '新增账号', 'clerk01（普通操作员）', '本地'],
    ['未登录', null, '创建管理员账号', 'admin', '本地'],
  ])
  assert.match(book.rows.at(-1)[0], /^说明：系统自动保留最近三个月的操作日志。\u3000导出时间：/)

  // The export itself is in the log now.
  await page.getByRole('button', { name: '重置', exact: true }).click()
  await table.locator('td', { hasText: '导出操作日志' }).waitFor()
  assert.deepEqual((await tableRows(table))[0].slice(3, 5), ['导出操作日志', '2 条'])
  assert.deepEqual(errors, [])
})

appTest('the depreciation list is exported without a period check; a cancel says nothing', async ({ page, server, ui }) => {
  const errors = await createAdminAndLogIn(page)
  await openMenu(page, '折旧报表')
  await page.locator('.dep-table .table-state', { hasText: '当前期间暂无可计提折旧的资产' }).waitFor()
  await page.locator('input[name=period]').fill('')
  await page.getByRole('button', { name: '导出 Excel' }).click()
  await ui.cancelDialog()
  await page.getByRole('button', { name: '导出 Excel' }).click()
  const proposed = await ui.answerSave()
  const file = path.join(server.exportDir, proposed)
  await toast(page, `导出成功：${file}`)
  assert.deepEqual(await shownToasts(page), [`导出成功：${file}`])
  // The base "折旧报表_" with an empty period, then the time stamp.
  assert.match(proposed, /^折旧报表__\d{8}_\d{6}\.xlsx$/)
  const book = readWorkbook(file)
  assert.equal(book.sheet, '折旧明细')
  assert.deepEqual((await must(ui, 'ListLogs', { action: '导出折旧报表' })).map((l) => l.target), [''])
  assert.deepEqual(errors, [])
})
