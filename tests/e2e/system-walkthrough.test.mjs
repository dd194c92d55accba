// A user's walk through the depreciation, report and system screens against the real back end:
// every call the screens make must be one the back end accepts, and the input-method Enter of a
// Chinese user must not add a dictionary entry by itself.
import path from 'node:path'
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, must, openMenu, readWorkbook, seedAssets, tableRows, toast } from './system-support.mjs'

// Every bound call the page makes, with its answer as the back end gave it.
function recordCalls(page) {
  const pending = []
  page.on('response', (res) => {
    const url = res.url()
    if (!url.includes('/api/call/')) return
    const name = decodeURIComponent(url.split('/api/call/')[1])
    pending.push(res.json().then((answer) => ({ name, args: res.request().postData(), answer })))
  })
  return async () => Promise.all(pending)
}

async function query(page) {
  await page.getByRole('button', { name: '查询', exact: true }).click()
}

async function exportTo(page, ui, server, button, name) {
  await page.getByRole('button', { name: button, exact: true }).click()
  await ui.answerSave(name)
  const file = path.join(server.exportDir, name)
  await toast(page, `导出成功：${file}`)
  return readWorkbook(file)
}

appTest('every call of a walk through the report and system screens is accepted', async ({ page, server, ui }) => {
  const calls = recordCalls(page)
  const errors = await createAdminAndLogIn(page)
  const [laptop] = await seedAssets(ui, [
    { name: '联想笔记本', category: '电子设备', dept: '信息中心', purchaseDate: '2024-01-15', price: 12000, residualRate: 5, lifeYears: 5 },
    { name: '会议桌', category: '家具', dept: '行政部', purchaseDate: '2022-01-01', price: 10000, residualRate: 5, lifeYears: 3, status: '维修' },
    { name: '打印机', category: '办公设备', dept: '财务部', purchaseDate: '2023-07-20', price: 1234567.89, residualRate: 3, lifeYears: 10, status: '闲置' },
  ])
  await must(ui, 'CreateIssue', { assetNo: laptop, userName: '王五', dept: '信息中心', issueDate: '2025-03-02', remark: '' })

  // Depreciation over several months and one department.
  await openMenu(page, '折旧报表')
  const dep = page.locator('.dep-table')
  for (const [period, count] of [['2024-06', 3], ['2022-06', 1], ['2021-12', 0]]) {
    await page.locator('input[name=period]').fill(period)
    await query(page)
    await page.locator('.dep-period', { hasText: period }).waitFor()
    await page.locator('[data-figure=count] .dep-figure-value', { hasText: new RegExp(`^${count}$`) }).waitFor()
  }
  await dep.locator('.table-state', { hasText: '当前期间暂无可计提折旧的资产' }).waitFor()
  await page.locator('input[name=period]').fill('2024-06')
  await page.locator('select[name=dept]').selectOption('财务部')
  await query(page)
  await page.locator('[data-figure=count] .dep-figure-value', { hasText: /^1$/ }).waitFor()
  assert.deepEqual((await tableRows(dep))[0].slice(6, 10), ['¥1,234,567.89', '3%', '¥9,979.42', '12 / 120'])
  let book = await exportTo(page, ui, server, '导出 Excel', '折旧.xlsx')
  assert.deepEqual(book.rows[2].slice(0, 2), ['ZC-' + new Date().getFullYear() + '-0003', '打印机'])

  // The three reports, each filtered and exported.
  await openMenu(page, '报表中心')
  await page.locator('[data-report=summary] .card-note', { hasText: '共 3 个分类' }).waitFor()
  await page.locator('select[name=status]').selectOption('维修')
  await query(page)
  await page.locator('[data-report=summary] .card-note', { hasText: '共 1 个分类' }).waitFor()
  book = await exportTo(page, ui, server, '导出当前报表', '汇总.xlsx')
  assert.deepEqual(book.rows[2].slice(0, 2), ['家具', 1])
  await page.locator('.report-kind[data-kind=dept]').click()
  await page.locator('[data-report=dept] .card-note', { hasText: '共 1 个部门' }).waitFor()
  await page.locator('input[name=dateFrom]').fill('2023-01-01')
  await page.locator('select[name=status]').selectOption('')
  await query(page)
  await page.locator('[data-report=dept] .card-note', { hasText: '共 2 个部门' }).waitFor()
  book = await exportTo(page, ui, server, '导出当前报表', '部门.xlsx')
  assert.deepEqual(book.rows.slice(2, 4).map((r) => r[0]), ['财务部', '信息中心'])
  await page.locator('.report-kind[data-kind=issue]').click()
  await page.getByRole('button', { name: '重置', exact: true }).click()
  await page.locator('[data-report=issue] .card-note', { hasText: '共 1 条，其中领用中 1 条' }).waitFor()
  book = await exportTo(page, ui, server, '导出当前报表', '流水.xlsx')
  assert.equal(book.rows[2][1], laptop)

  // Accounts: create, edit, reset the password, disable and enable again, export.
  await openMenu(page, '用户管理')
  await page.getByRole('button', { name: '+ 新增账号' }).click()
  const dialog = page.locator('.modal')
  await dialog.locator('input[name=username]').fill('clerk01')
  await dialog.locator('input[name=name]').fill('李四')
  await dialog.locator('input[name=password]').fill('clerk123')
  await dialog.getByRole('button', { name: '保存' }).click()
  await toast(page, '账号创建成功')
  const clerk = page.locator('.user-table tr[data-user=clerk01]')
  await clerk.getByRole('button', { name: '编辑' }).click()
  await dialog.locator('input[name=name]').fill(' 李四四 ')
  await dialog.getByRole('button', { name: '保存' }).click()
  await toast(page, '账号信息已更新')
  await clerk.getByRole('button', { name: '重置密码' }).click()
  await dialog.locator('input[name=password]').fill('clerk456')
  await dialog.locator('input[name=confirm]').fill('clerk456')
  await dialog.getByRole('button', { name: '确认重置' }).click()
  await toast(page, '账号「clerk01」密码已重置')
  for (const target of ['停用', '启用']) {
    await clerk.getByRole('button', { name: target, exact: true }).click()
    await page.locator('.modal', { hasText: `${target}账号` }).getByRole('button', { name: target, exact: true }).click()
    await toast(page, `账号已${target}`)
  }
  book = await exportTo(page, ui, server, '导出 Excel', '账号.xlsx')
  assert.deepEqual(book.rows.slice(2, 4).map((r) => r.slice(0, 4)).sort(), [['admin', '管理员', '管理员', '启用'], ['clerk01', '李四四', '普通操作员', '启用']])

  // Settings: a department added, renamed, disabled and deleted; the template saved.
  await openMenu(page, '系统设置')
  await page.locator('.settings-tab[data-tab=department]').click()
  const panel = page.locator('.dict-panel[data-dict=department]')
  await panel.locator('.dict-row').first().waitFor()
  const before = await panel.locator('.dict-row').count()
  await panel.locator('input[name=newName]').fill('研发部')
  await panel.getByRole('button', { name: '+ 新增部门' }).click()
  await toast(page, '部门已新增')
  const added = panel.locator('.dict-row').nth(before)
  await added.locator('.dict-name').fill('研发中心')
  await added.getByRole('button', { name: '保存' }).click()
  await toast(page, '部门信息已保存')
  await added.locator('.dict-check').uncheck()
  await added.locator('.tag', { hasText: '停用' }).waitFor()
  await added.getByRole('button', { name: '删除' }).click()
  await page.locator('.modal', { hasText: '删除部门' }).getByRole('button', { name: '删除' }).click()
  await toast(page, '部门已删除')
  await panel.locator('.card-note', { hasText: `共 ${before} 个部门` }).waitFor()
  assert.equal(await panel.locator('.dict-name').evaluateAll((fs) => fs.some((f) => f.value === '研发中心')), false)

  // A fractional font size is the page's own warning, never a call the back end refuses.
  await page.locator('.settings-tab[data-tab=label]').click()
  await page.locator('input[name=fontSize]').fill('9.5')
  await page.getByRole('button', { name: '保存模板' }).click()
  await page.locator('.toast-warn .toast-text', { hasText: '字体大小需在 7 至 20px 之间' }).waitFor()
  await page.locator('input[name=fontSize]').fill('10')
  await page.locator('input[name=width]').fill('60.5')
  await page.getByRole('button', { name: '保存模板' }).click()
  await toast(page, '标签打印模板已保存')
  const tpl = await must(ui, 'GetLabelTemplate')
  assert.deepEqual([tpl.width, tpl.height, tpl.fontSize], [60.5, 30, 10])

  // The log, filtered and exported as filtered.
  await openMenu(page, '操作日志')
  await page.locator('input[name=action]').fill('账号')
  await page.locator('input[name=action]').press('Enter')
  await page.locator('.log-table td', { hasText: '重置账号密码' }).waitFor()
  const actions = (await tableRows(page.locator('.log-table'))).map((r) => r[3])
  assert.deepEqual(actions.filter((a) => a !== '创建管理员账号'), ['导出系统账号', '启用账号', '停用账号', '重置账号密码', '修改账号', '新增账号'])
  book = await exportTo(page, ui, server, '导出 Excel', '日志.xlsx')
  assert.equal(book.rows.length, 2 + actions.length + 2)

  const refused = (await calls()).filter((c) => !c.answer.ok)
  assert.deepEqual(refused, [])
  assert.deepEqual(errors, [])
})

appTest('the Enter that ends an input-method composition adds no dictionary entry', async ({ page, context, ui }) => {
  const errors = await createAdminAndLogIn(page)
  await openMenu(page, '系统设置')
  const panel = page.locator('.dict-panel[data-dict=category]')
  await panel.locator('.card-note', { hasText: '共 6 个分类' }).waitFor()
  const field = panel.locator('input[name=newName]')
  await field.focus()

  // What Chromium delivers when a pinyin input method commits typed letters with Enter: the
  // composition, a keydown still marked as composing, the committed text, then a bare keyup.
  const cdp = await context.newCDPSession(page)
  await cdp.send('Input.imeSetComposition', { text: 'PC', selectionStart: 2, selectionEnd: 2 })
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229, key: 'Process', code: 'Enter' })
  await cdp.send('Input.insertText', { text: 'PC' })
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13, key: 'Enter', code: 'Enter' })
  assert.equal(await field.inputValue(), 'PC')

  // The user goes on typing; only the Enter pressed afterwards adds the whole name.
  await field.pressSequentially('配件')
  await field.press('Enter')
  await toast(page, '资产分类已新增')
  await panel.locator('.card-note', { hasText: '共 7 个分类' }).waitFor()
  assert.deepEqual((await must(ui, 'GetCategories')).map((c) => c.name).slice(-2), ['设备', 'PC配件'])
  assert.deepEqual(errors, [])
})
