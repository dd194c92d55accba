// Repairs and purchase papers in a real Chromium: the screen 维修记录 with its dialogs and the
// asset's status through a repair, the export read back with openpyxl, and the form card
// 采购与保修 shown again on the asset card.
import { execFileSync } from 'node:child_process'
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, localDate, must, openMenu, seedAssets, tableRows, toast } from './movements-support.mjs'

function readWorkbook(file) {
  const script = [
    'import json, sys, openpyxl',
    'ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]',
    'print(json.dumps({"sheet": ws.title, "rows": [list(r) for r in ws.iter_rows(values_only=True)]}, ensure_ascii=False))',
  ].join('\n')
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }))
}

appTest('a repair is registered, completed and exported from the screen 维修记录', async ({ page, server, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const today = localDate()
  const year = today.slice(0, 4)
  const [laptop, old] = await seedAssets(ui, [
    { name: '联想笔记本', dept: '行政部', status: '闲置' },
    { name: '旧打印机', dept: '行政部', status: '报废' },
  ])

  // The entry sits under 资产管理, after 资产处置.
  const entries = await page.locator('.sidebar .menu-item').allTextContents()
  const at = entries.map((t) => t.trim()).indexOf('维修记录')
  assert.equal(entries[at - 1].trim(), '资产处置')
  await openMenu(page, '维修记录')
  await page.locator('.page-title', { hasText: '维修记录' }).waitFor()
  await page.locator('.maintenance-table .table-state', { hasText: '暂无维修记录' }).waitFor()

  await page.getByRole('button', { name: '+ 维修登记' }).click()
  const dialog = page.locator('.modal')
  await dialog.locator('.modal-title', { hasText: '维修登记' }).waitFor()
  // A scrapped asset is not offered. (The choices come with the assets' answer.)
  await dialog.locator('select[name=assetNo] option', { hasText: laptop }).waitFor({ state: 'attached' })
  const offered = await dialog.locator('select[name=assetNo] option').allTextContents()
  assert.deepEqual(offered, ['请选择维修资产（1 项）', `${laptop}\u3000联想笔记本（行政部）`])
  assert.ok(!offered.some((t) => t.includes(old)))
  await dialog.locator('select[name=assetNo]').selectOption(laptop)
  await dialog.locator('input[name=vendor]').fill('联想服务站')
  await dialog.locator('textarea[name=description]').fill('屏幕不亮')
  // Text that is no number, and an amount beyond a price's bound, are refused as such.
  const cost = dialog.locator('input[name=cost]')
  await cost.fill('')
  await cost.pressSequentially('1e')
  await dialog.getByRole('button', { name: '确认登记' }).click()
  await dialog.locator('.form-error', { hasText: '维修费用格式不正确' }).waitFor()
  await cost.fill('1000000000000')
  await dialog.getByRole('button', { name: '确认登记' }).click()
  await dialog.locator('.form-error', { hasText: '维修费用超出允许范围' }).waitFor()
  await cost.fill('120')
  await dialog.getByRole('button', { name: '确认登记' }).click()
  await toast(page, '维修登记成功')
  await page.locator('.maintenance-table td', { hasText: `WX-${year}-0001` }).waitFor()
  assert.equal((await must(ui, 'GetAsset', laptop)).status, '维修')

  // A second open repair of the same asset is refused with its number.
  await page.getByRole('button', { name: '+ 维修登记' }).click()
  await dialog.locator('select[name=assetNo]').selectOption(laptop)
  await dialog.locator('textarea[name=description]').fill('键盘失灵')
  await dialog.getByRole('button', { name: '确认登记' }).click()
  await dialog.locator('.form-error', { hasText: `该资产已有未完成的维修单 WX-${year}-0001` }).waitFor()
  await dialog.getByRole('button', { name: '取消' }).click()

  await page.locator('.maintenance-table .link', { hasText: '完成' }).click()
  await dialog.locator('.modal-title', { hasText: '维修完成' }).waitFor()
  await dialog.locator('textarea[name=result]').fill('更换屏幕')
  await dialog.locator('input[name=cost]').fill('350.5')
  await dialog.getByRole('button', { name: '确认完成' }).click()
  await toast(page, '维修完成登记成功')
  await page.locator('.maintenance-table td', { hasText: '更换屏幕' }).waitFor()
  assert.deepEqual(await tableRows(page.locator('.maintenance-table')), [
    [`WX-${year}-0001`, laptop, '联想笔记本', '行政部', today, '联想服务站', '屏幕不亮', '¥350.50', today, '更换屏幕', '已完成', '-'],
  ])
  // The status before the repair is back.
  assert.equal((await must(ui, 'GetAsset', laptop)).status, '闲置')

  await page.getByRole('button', { name: '导出 Excel' }).click()
  const proposed = await ui.answerSave('维修.xlsx')
  assert.match(proposed, /^资产维修记录_\d{8}_\d{6}\.xlsx$/)
  const file = path.join(server.exportDir, '维修.xlsx')
  await toast(page, `导出成功：${file}`)
  const book = readWorkbook(file)
  assert.equal(book.sheet, '维修记录')
  assert.equal(book.rows[0][0], '资产维修记录')
  assert.deepEqual(book.rows[2], [`WX-${year}-0001`, laptop, '联想笔记本', '行政部', today, '联想服务站', '屏幕不亮', 350.5, today, '更换屏幕', '已完成'])
  assert.deepEqual(book.rows[3], ['合计', null, null, null, null, null, null, 350.5, null, null, null])

  const logged = await must(ui, 'ListLogs', {})
  const ours = logged.filter((l) => l.action.includes('维修')).map((l) => [l.action, l.target])
  assert.deepEqual(ours, [
    ['导出维修记录', '1 条'],
    ['维修完成', `WX-${year}-0001 ${laptop}`],
    ['维修登记', `WX-${year}-0001 ${laptop}`],
  ])
  assert.deepEqual(errors, [])
})

appTest('the purchase papers are saved with the asset and shown on its card', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [no] = await seedAssets(ui, [{ name: '投影仪', dept: '行政部' }])
  const until = localDate(20)

  await openMenu(page, '资产台账')
  await page.locator(`.asset-row a.asset-no-link[data-asset-link="${no}"]`).click()
  await page.locator('[data-head=assetNo]', { hasText: no }).waitFor()
  await page.getByRole('button', { name: '编辑' }).click()
  await page.locator('.purchase-card .card-title', { hasText: '采购与保修' }).waitFor()
  await page.locator('input[name=supplier]').fill('京东企业购')
  await page.locator('input[name=invoiceNo]').fill('FP-2024-001')
  await page.locator('input[name=warrantyUntil]').fill(until)
  await page.locator('[data-act=save]').click()
  await toast(page, '资产信息已保存')

  assert.deepEqual(await must(ui, 'GetAssetExtra', no), {
    assetNo: no, supplier: '京东企业购', invoiceNo: 'FP-2024-001', warrantyUntil: until,
  })
  await page.locator(`.asset-row a.asset-no-link[data-asset-link="${no}"]`).click()
  await page.locator('.purchase-fields [data-field=supplier] .field-value', { hasText: '京东企业购' }).waitFor()
  assert.equal(await page.locator('.purchase-fields [data-field=invoiceNo] .field-value').textContent(), 'FP-2024-001')
  assert.equal(await page.locator('.purchase-fields [data-field=warrantyUntil] .field-value').textContent(), until)
  assert.equal(await page.locator('.purchase-fields .warranty-tag').textContent(), '20 天后到期')
  assert.deepEqual(errors, [])
})

appTest('the dashboard reminds of a warranty ending soon and of an overdue repair in a card of their own', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [projector, printer] = await seedAssets(ui, [{ name: '投影仪' }, { name: '打印机' }])
  const until = localDate(10)
  const started = localDate(-40)
  await must(ui, 'SaveAssetExtra', { assetNo: projector, supplier: '', invoiceNo: '', warrantyUntil: until })
  const repair = await must(ui, 'CreateMaintenance', { assetNo: printer, startDate: started, vendor: '', description: '卡纸', cost: 0 })

  // Ten to-dos of the list's own kinds fill it; the reminders keep a card of their own.
  const issued = await seedAssets(ui, Array.from({ length: 3 }, (_, i) => ({ name: `显示器${i}`, status: '在用' })))
  for (const no of issued) await must(ui, 'CreateIssue', { assetNo: no, userName: '李四', dept: '行政部', issueDate: localDate(), remark: '' })
  await seedAssets(ui, Array.from({ length: 3 }, (_, i) => ({ name: `旧电脑${i}`, status: '报废' })))

  await openMenu(page, '资产台账')
  await openMenu(page, '工作台')
  const reminders = page.locator('.reminder-card')
  await reminders.locator('td', { hasText: '投影仪 保修将于 10 天后到期' }).waitFor()
  assert.equal(await reminders.locator('.card-title').textContent(), '到期与异常提醒')
  assert.deepEqual((await tableRows(reminders)).map((r) => r.slice(0, 4)), [
    ['保修即将到期', '投影仪 保修将于 10 天后到期', projector, until],
    ['维修超时', '打印机 维修已 40 天', repair.maintNo, started],
  ])
  const todo = page.locator('.todo-card')
  assert.deepEqual((await tableRows(todo)).map((r) => r[0]), [
    '报废待处理', '报废待处理', '报废待处理', '待归还', '待归还', '待归还', '折旧提醒',
  ])

  await reminders.locator('tbody tr', { hasText: '保修即将到期' }).locator('a.link').click()
  await page.locator('[data-head=assetNo]', { hasText: projector }).waitFor()
  await openMenu(page, '工作台')
  await reminders.locator('tbody tr', { hasText: '维修超时' }).locator('a.link').click()
  await page.locator('.page-title', { hasText: '维修记录' }).waitFor()
  assert.deepEqual(errors, [])
})

appTest('the card tabs 维修 and 附件: a repair from the card, a file kept, saved and deleted, each told in the history', async ({ page, server, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [no] = await seedAssets(ui, [{ name: '扫描仪', status: '在用' }])
  const year = localDate().slice(0, 4)
  await openMenu(page, '资产台账')
  await page.locator(`.asset-row a.asset-no-link[data-asset-link="${no}"]`).click()
  await page.locator('[data-head=assetNo]', { hasText: no }).waitFor()
  assert.deepEqual((await page.locator('.tabs .tab').allTextContents()).map((t) => t.trim()), ['履历', '折旧明细', '维修', '附件'])

  await page.locator('[data-tab=maintenance]').click()
  await page.locator('.card-maintenance-table .table-state', { hasText: '暂无维修记录' }).waitFor()
  await page.locator('[data-act=create-maintenance]').click()
  const dialog = page.locator('.modal')
  await dialog.locator('textarea[name=description]').fill('进纸异常')
  await dialog.getByRole('button', { name: '确认登记' }).click()
  await toast(page, '维修登记成功')
  await page.locator('.card-maintenance-table td', { hasText: `WX-${year}-0001` }).waitFor()
  // The head shows the status the repair set.
  await page.locator('.page-title .tag', { hasText: '维修' }).waitFor()

  await page.locator('[data-tab=attachments]').click()
  await page.locator('.attachment-table .table-state', { hasText: '暂无附件' }).waitFor()
  await page.locator('[data-act=upload]').click()
  const source = path.join(server.exportDir, '..', '采购合同.txt')
  writeFileSync(source, '合同正文')
  await ui.answerOpen(source)
  await toast(page, '已上传附件 采购合同.txt')
  await page.locator('.attachment-table td', { hasText: '采购合同.txt' }).waitFor()
  assert.deepEqual((await must(ui, 'ListAssetAttachments', no)).map((a) => [a.fileName, a.size]), [['采购合同.txt', 12]])

  await page.locator('.attachment-table [data-act=save]').click()
  const proposed = await ui.answerSave('合同副本.txt')
  assert.equal(proposed, '采购合同.txt')
  const copy = path.join(server.exportDir, '合同副本.txt')
  await toast(page, `附件已保存：${copy}`)
  assert.equal(readFileSync(copy, 'utf8'), '合同正文')

  await page.locator('.attachment-table [data-act=delete]').click()
  await page.locator('.confirm-mask .btn-danger').click()
  await toast(page, '附件已删除')
  await page.locator('.attachment-table .table-state', { hasText: '暂无附件' }).waitFor()

  // The history tells the repair and the file's upload and deletion, in order, without a reload.
  await page.locator('[data-tab=history]').click()
  await page.locator('.event[data-kind=detach]').waitFor()
  const events = await page.locator('.event').evaluateAll((items) =>
    items.map((e) => [e.dataset.kind, e.querySelector('.event-title').textContent, e.querySelector('.event-detail').textContent]),
  )
  assert.deepEqual(events, [
    ['register', '登记入账', `采购日期：${(await must(ui, 'GetAsset', no)).purchaseDate}`],
    ['repair', '送修', `送修日期：${localDate()}，维修单位：-，故障描述：进纸异常`],
    ['attach', '上传附件', '文件名：采购合同.txt'],
    ['detach', '删除附件', '文件名：采购合同.txt'],
  ])
  await page.locator('.event[data-kind=repair] .event-doc', { hasText: `WX-${year}-0001` }).click()
  await page.locator('.page-title', { hasText: '维修记录' }).waitFor()
  assert.deepEqual(errors, [])
})

appTest('the tab 附件 refuses a name with a direction control and keeps a hidden file under a name its save dialog takes', async ({ page, server, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [no] = await seedAssets(ui, [{ name: '扫描仪', status: '在用' }])
  await openMenu(page, '资产台账')
  await page.locator(`.asset-row a.asset-no-link[data-asset-link="${no}"]`).click()
  await page.locator('[data-tab=attachments]').click()
  await page.locator('.attachment-table .table-state', { hasText: '暂无附件' }).waitFor()

  // Shown as "发票exe.txt" in a list that honours the override.
  const spoof = path.join(server.exportDir, '..', '发票\u202Etxt.exe')
  writeFileSync(spoof, 'x')
  await page.locator('[data-act=upload]').click()
  await ui.answerOpen(spoof)
  await toast(page, '文件名不能包含双向控制字符')
  assert.deepEqual(await must(ui, 'ListAssetAttachments', no), [])

  const hidden = path.join(server.exportDir, '..', '.合同.txt')
  writeFileSync(hidden, '合同正文')
  await page.locator('[data-act=upload]').click()
  await ui.answerOpen(hidden)
  await toast(page, '已上传附件 合同.txt')
  assert.deepEqual((await must(ui, 'ListAssetAttachments', no)).map((a) => a.fileName), ['合同.txt'])

  // The proposal taken as it stands.
  await page.locator('.attachment-table [data-act=save]').click()
  assert.equal(await ui.answerSave(), '合同.txt')
  const copy = path.join(server.exportDir, '合同.txt')
  await toast(page, `附件已保存：${copy}`)
  assert.equal(readFileSync(copy, 'utf8'), '合同正文')
  assert.deepEqual(errors, [])
})
