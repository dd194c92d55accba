// The bridge in a real Chromium against `tallowbrook --serve`: window.App, calls and their
// answers, the token cookie, and the in-page file dialogs.
import path from 'node:path'
import { readFileSync, existsSync } from 'node:fs'
import { test } from 'node:test'
import { appTest, browser, expect, filesIn, ROOT, startServer } from './harness.mjs'

// Every bound operation of the program.
const OPERATIONS = [
  'GetBootstrap', 'CreateFirstAdmin', 'Login', 'Logout', 'GetSession', 'GetBootstrapData',
  'ChangePassword', 'ListUsers', 'ExportUsers', 'CreateUser', 'UpdateUser', 'ResetUserPassword',
  'SetUserStatus', 'ListLogs', 'ExportLogs', 'GetCategories', 'GetDepartments', 'SaveCategory',
  'DeleteCategory', 'SaveDepartment', 'DeleteDepartment', 'ListAssets', 'GetAsset', 'GetNextAssetNo',
  'SaveAsset', 'DeleteAsset', 'ExportAssets', 'ReadAssetImage', 'GetLabelTemplate', 'SaveLabelTemplate',
  'GenerateAssetLabels', 'DownloadAssetTemplate', 'ImportAssets', 'ListIssues', 'ListAvailableAssets',
  'ListIssuedAssets', 'CreateIssue', 'ReturnIssue', 'ExportIssues', 'ListDisposals', 'CreateDisposal',
  'ExportDisposals', 'ListStocktakes', 'CreateStocktake', 'GetStocktake', 'SaveStocktake',
  'ExportStocktake', 'ListDepreciation', 'ExportDepreciation', 'SummaryReport', 'DeptReport',
  'IssueFlowReport', 'ExportReport', 'GetDashboard', 'GetAssetHistory', 'GetDepreciationSchedule',
  'ExportDepreciationSchedule',
]

const FIXTURE = path.join(ROOT, 'tests', 'data', 'import-libreoffice.xlsx')

appTest('window.App holds every operation as a frozen set of async functions', async ({ page, ui }) => {
  const seen = await page.evaluate(() => ({
    names: Object.keys(window.App).sort(),
    frozen: Object.isFrozen(window.App),
    async: Object.values(window.App).every((f) => f.constructor.name === 'AsyncFunction'),
    replaced: (() => {
      try { window.App = {} } catch (e) { /* strict pages throw */ }
      return Object.keys(window.App).length
    })(),
  }))
  expect.deepEqual(seen.names, [...OPERATIONS].sort())
  expect.equal(seen.frozen, true)
  expect.equal(seen.async, true)
  expect.equal(seen.replaced, OPERATIONS.length)
  expect.deepEqual(await ui.call('GetBootstrap'), { ok: true, result: { hasUsers: false } })
})

appTest('calls answer records, null, lists and error texts', async ({ page, server, ui }) => {
  expect.deepEqual(await ui.call('GetSession'), { ok: true, result: null })
  expect.deepEqual(await ui.call('ListUsers'), { ok: false, error: '登录状态已失效，请重新登录', isError: true })
  await server.createAdmin()
  expect.deepEqual(await ui.call('GetBootstrap'), { ok: true, result: { hasUsers: true } })
  expect.deepEqual(await ui.call('Login', 'admin', 'nope-nope'), { ok: false, error: '用户名或密码错误', isError: true })
  const login = await ui.call('Login', 'admin', 'Admin123')
  expect.equal(login.ok, true)
  expect.equal(login.result.username, 'admin')
  expect.equal(login.result.name, '管理员甲')
  const users = await ui.call('ListUsers')
  expect.deepEqual(users.result.map((u) => u.username), ['admin'])
  expect.ok(Array.isArray((await ui.call('GetCategories')).result))
  // Two calls at once both answer, each with its own result.
  const both = await page.evaluate(() => Promise.all([window.App.GetSession(), window.App.GetBootstrap()]))
  expect.equal(both[0].username, 'admin')
  expect.deepEqual(both[1], { hasUsers: true })
  // Arguments that cannot travel as JSON are refused in the page.
  expect.equal(await page.evaluate(() => window.App.GetSession(1n).catch((e) => e.message)), '参数格式不正确')
})

appTest('the token moves into an HttpOnly cookie and the address loses it', async ({ page, server }) => {
  expect.equal(page.url(), server.origin + '/')
  expect.equal(await page.evaluate(() => document.cookie), '')
  const cookies = await page.context().cookies()
  const c = cookies.find((x) => x.name === `tallowbrook_${server.port}`)
  expect.ok(c, 'cookie set')
  expect.equal(c.value, server.token)
  expect.equal(c.httpOnly, true)
  expect.equal(c.sameSite, 'Strict')

  // A page opened without the token URL is refused by the server.
  const b = await browser()
  const context = await b.newContext()
  try {
    const bare = await context.newPage()
    await bare.goto(server.origin + '/')
    const r = await bare.evaluate(() => window.App.GetBootstrap().then(() => 'resolved', (e) => e.message))
    expect.equal(r, '访问被拒绝，请使用程序启动时显示的地址打开页面')
  } finally {
    await context.close()
  }
})

appTest('the page keeps to its own scripts', async ({ page, server }) => {
  const res = await page.request.get(server.origin + '/')
  expect.match(res.headers()['content-security-policy'], /script-src 'self'/)
  const ran = await page.evaluate(async () => {
    const s = document.createElement('script')
    s.textContent = 'window.__inlineRan = true'
    document.head.appendChild(s)
    await new Promise((r) => setTimeout(r, 50))
    return window.__inlineRan === true
  })
  expect.equal(ran, false)
})

appTest('the in-page save dialog refuses a path and saves into the export folder', async ({ page, server, ui }) => {
  await server.createAdmin()
  await ui.call('Login', 'admin', 'Admin123')
  const pending = ui.call('DownloadAssetTemplate')
  const dialog = page.getByRole('dialog', { name: '保存 Excel 文件' })
  await dialog.waitFor()
  expect.equal(await dialog.locator('[data-tb-field="name"]').inputValue(), '资产批量导入模板.xlsx')
  await dialog.getByText('Excel 工作簿 (*.xlsx)').waitFor()
  await dialog.locator('[data-tb-field="name"]').fill('../模板.xlsx')
  await dialog.getByRole('button', { name: '保存' }).click()
  await dialog.getByText('文件名不能包含路径分隔符').waitFor()
  expect.deepEqual(filesIn(server.exportDir), [])

  await ui.answerSave('模板')
  expect.deepEqual(await pending, { ok: true, result: path.join(server.exportDir, '模板.xlsx') })
  expect.deepEqual(filesIn(server.exportDir), ['模板.xlsx'])
  expect.equal(readFileSync(path.join(server.exportDir, '模板.xlsx')).subarray(0, 2).toString(), 'PK')

  // The same name again asks before replacing.
  const again = ui.call('DownloadAssetTemplate')
  await dialog.waitFor()
  await dialog.locator('[data-tb-field="name"]').fill('模板.xlsx')
  await dialog.getByRole('button', { name: '保存' }).click()
  await dialog.getByText('文件“模板.xlsx”已存在').waitFor()
  await dialog.getByRole('button', { name: '覆盖' }).click()
  await dialog.waitFor({ state: 'detached' })
  expect.deepEqual(await again, { ok: true, result: path.join(server.exportDir, '模板.xlsx') })

  const cancelled = ui.call('DownloadAssetTemplate')
  await ui.cancelDialog()
  expect.deepEqual(await cancelled, { ok: false, error: '已取消操作', isError: true })
})

appTest('the in-page open dialog uploads the chosen file for the operation', async ({ page, server, ui }) => {
  await server.createAdmin()
  await ui.call('Login', 'admin', 'Admin123')
  const pending = ui.call('ImportAssets')
  const dialog = page.getByRole('dialog', { name: '选择 Excel 文件' })
  await dialog.waitFor()
  expect.equal(await dialog.locator('[data-tb-field="file"]').getAttribute('accept'), '.xlsx,.xls')
  await ui.answerOpen(FIXTURE)
  const r = await pending
  expect.equal(r.ok, true, r.error)
  expect.equal(r.result.file, 'import-libreoffice.xlsx')
  expect.ok(r.result.total > 0)
  // The upload lived only for the call.
  expect.deepEqual(filesIn(server.tempDir), [])

  const cancelled = ui.call('ImportAssets')
  await ui.cancelDialog()
  expect.deepEqual(await cancelled, { ok: false, error: '已取消操作', isError: true })
})

test('the server stops cleanly on SIGTERM', async () => {
  const server = await startServer()
  await server.createAdmin()
  const dataDir = server.dataDir
  expect.ok(existsSync(path.join(dataDir, 'tallowbrook.db-wal')))
  server.proc.kill('SIGTERM')
  expect.deepEqual(await server.exited, { code: 0, signal: null })
  expect.equal(existsSync(path.join(dataDir, 'tallowbrook.db-wal')), false)
  await server.stop()
})
