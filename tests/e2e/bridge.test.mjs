// The bridge in a real Chromium against `tallowbrook --serve`: window.App, calls and their
// answers, the token kept in the tab and proved before a password is sent, and the in-page
// file dialogs.
import path from 'node:path'
import http from 'node:http'
import net from 'node:net'
import { createHmac } from 'node:crypto'
import { readFileSync, existsSync } from 'node:fs'
import { test } from 'node:test'
import { appTest, browser, expect, filesIn, ROOT, startServer, uiHelpers } from './harness.mjs'

// Every bound operation of the program.
const OPERATIONS = [
  'GetBootstrap', 'CreateFirstAdmin', 'Login', 'Logout', 'GetSession', 'GetBootstrapData',
  'ChangePassword', 'ListUsers', 'ExportUsers', 'CreateUser', 'UpdateUser', 'ResetUserPassword',
  'SetUserStatus', 'ListLogs', 'ExportLogs', 'GetCategories', 'GetDepartments', 'SaveCategory',
  'DeleteCategory', 'SaveDepartment', 'DeleteDepartment', 'ListAssets', 'GetAsset', 'FindAssetByCode', 'GetNextAssetNo',
  'SaveAsset', 'DeleteAsset', 'ExportAssets', 'ReadAssetImage', 'GetLabelTemplate', 'SaveLabelTemplate',
  'GenerateAssetLabels', 'DownloadAssetTemplate', 'ImportAssets', 'PreviewImport', 'ConfirmImport',
  'ListIssues', 'ListAvailableAssets',
  'ListIssuedAssets', 'CreateIssue', 'ReturnIssue', 'CreateIssues', 'ReturnIssues', 'ExportIssues', 'ListDisposals', 'CreateDisposal',
  'ExportDisposals', 'ListStocktakes', 'CreateStocktake', 'GetStocktake', 'SaveStocktake',
  'ExportStocktake', 'ListDepreciation', 'ExportDepreciation', 'SummaryReport', 'DeptReport',
  'IssueFlowReport', 'ExportReport', 'GetDashboard', 'ListReminders', 'GetAssetHistory', 'GetDepreciationSchedule',
  'ExportDepreciationSchedule', 'ListMaintenance', 'CreateMaintenance', 'CompleteMaintenance',
  'ExportMaintenance', 'GetAssetExtra', 'SaveAssetExtra', 'AddAssetAttachment', 'ListAssetAttachments',
  'SaveAssetAttachment', 'DeleteAssetAttachment', 'CreateBackup', 'InspectBackup', 'RestoreBackup',
  'ListBackups', 'GetBackupSettings', 'SaveBackupSettings', 'GetPrintSettings', 'SavePrintSettings',
  'GenerateDocumentBarcode',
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

appTest('the token leaves the address for sessionStorage and travels only in the header', async ({ page, context, server, ui }) => {
  expect.equal(page.url(), server.origin + '/')
  expect.equal(await page.evaluate(() => sessionStorage.getItem('tallowbrook-token')), server.token)
  expect.equal(await page.evaluate(() => document.cookie), '')
  expect.deepEqual(await context.cookies(), [])
  const sent = []
  // (The long poll for dialogs runs beside every call.)
  page.on('request', (r) => { if (r.url().includes('/api/call/')) sent.push(r) })
  expect.deepEqual(await ui.call('GetBootstrap'), { ok: true, result: { hasUsers: false } })
  expect.equal(sent.length, 1)
  const headers = await sent[0].allHeaders()
  expect.equal(headers['x-tallowbrook-token'], server.token)
  expect.equal(headers.cookie, undefined)

  // A reload keeps the tab's token; a second tab opening the printed address works too.
  await page.reload()
  await page.waitForFunction(() => typeof window.App === 'object')
  expect.deepEqual(await ui.call('GetBootstrap'), { ok: true, result: { hasUsers: false } })
  const second = await context.newPage()
  await second.goto(server.url)
  await second.waitForFunction(() => typeof window.App === 'object')
  expect.equal(second.url(), server.origin + '/')
  expect.equal(await second.evaluate(() => window.App.GetBootstrap().then((r) => r.hasUsers, (e) => e.message)), false)
  await second.close()

  // A page opened without the token URL is refused by the server.
  const b = await browser()
  const bareContext = await b.newContext()
  try {
    const bare = await bareContext.newPage()
    await bare.goto(server.origin + '/')
    const r = await bare.evaluate(() => window.App.GetBootstrap().then(() => 'resolved', (e) => e.message))
    expect.equal(r, '访问被拒绝，请使用程序启动时显示的地址打开页面')
  } finally {
    await bareContext.close()
  }
})

// A stand-in for whatever program takes the port after this one ended: it answers every
// request and records what it was sent.
async function impostor(port) {
  const seen = []
  const srv = http.createServer((req, res) => {
    let body = ''
    req.on('data', (b) => { body += b })
    req.on('end', () => {
      seen.push({ path: req.url, headers: req.headers, body })
      res.setHeader('Content-Type', 'application/json')
      if (req.url === '/api/challenge') res.end(JSON.stringify({ proof: '00'.repeat(32) }))
      else res.end(JSON.stringify({ ok: true, result: null }))
    })
  })
  await new Promise((resolve, reject) => {
    srv.once('error', reject)
    srv.listen(port, '127.0.0.1', resolve)
  })
  return { seen, close: () => new Promise((r) => srv.close(r)) }
}

test('a program that took the port after this one ended is sent no password', async () => {
  const server = await startServer()
  const b = await browser()
  const context = await b.newContext()
  let fake = null
  try {
    const page = await context.newPage()
    await page.goto(server.url)
    await page.waitForFunction(() => typeof window.App === 'object')
    await server.createAdmin()
    expect.equal(await page.evaluate(() => window.App.Login('admin', 'Admin123').then((u) => u.username)), 'admin')
    await server.stop()

    fake = await impostor(server.port)
    const login = (user, password) => page.evaluate(([u, p]) => window.App.Login(u, p).then(() => 'resolved', (e) => e.message), [user, password])
    expect.equal(await login('admin', 'Secret-Pass-1'), '程序已退出，请重新启动')
    expect.equal(await page.evaluate(() => window.App.ChangePassword('Admin123', 'Secret-Pass-2').then(() => 'resolved', (e) => e.message)), '程序已退出，请重新启动')
    expect.equal(await page.evaluate(() => window.App.GetSession().then(() => 'resolved', (e) => e.message)), '程序已退出，请重新启动')
    // It was asked for the proof once, without the token, and then sent nothing more.
    expect.deepEqual(fake.seen.map((r) => r.path), ['/api/challenge'])
    expect.equal(fake.seen[0].headers['x-tallowbrook-token'], undefined)
    expect.equal(JSON.stringify(fake.seen).includes('Secret-Pass'), false)
    expect.equal(JSON.stringify(fake.seen).includes(server.token), false)
  } finally {
    await context.close()
    if (fake) await fake.close()
    await server.stop()
  }
})

test('once the program has gone the page sends nothing, even to a later listener', async () => {
  const server = await startServer()
  const b = await browser()
  const context = await b.newContext()
  let fake = null
  try {
    const page = await context.newPage()
    await page.goto(server.url)
    await page.waitForFunction(() => typeof window.App === 'object')
    await server.stop()
    expect.equal(await page.evaluate(() => window.App.GetBootstrap().then(() => 'resolved', (e) => e.message)), '程序已退出，请重新启动')
    fake = await impostor(server.port)
    expect.equal(await page.evaluate(() => window.App.CreateFirstAdmin('admin', '管理员甲', 'Secret-Pass-3').then(() => 'resolved', (e) => e.message)), '程序已退出，请重新启动')
    expect.equal(await page.evaluate(() => window.App.GetBootstrap().then(() => 'resolved', (e) => e.message)), '程序已退出，请重新启动')
    expect.deepEqual(fake.seen, [])
  } finally {
    await context.close()
    if (fake) await fake.close()
    await server.stop()
  }
})

appTest('credentials go to the program after it proved it knows the token', async ({ page, server, ui }) => {
  const paths = []
  page.on('request', (r) => { if (r.url().includes('/api/') && !r.url().includes('/api/dialog')) paths.push(new URL(r.url()).pathname) })
  expect.deepEqual(await ui.call('CreateFirstAdmin', 'admin', '管理员甲', 'Admin123'), { ok: true, result: null })
  expect.equal((await ui.call('Login', 'admin', 'Admin123')).result.username, 'admin')
  expect.deepEqual(await ui.call('GetSession').then((r) => r.result.username), 'admin')
  expect.deepEqual(paths, ['/api/challenge', '/api/call/CreateFirstAdmin', '/api/challenge', '/api/call/Login', '/api/call/GetSession'])
  // The server's proof for a nonce, checked here as the page checks it.
  const nonce = 'ab'.repeat(32)
  const res = await fetch(`${server.origin}/api/challenge`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ nonce }) })
  expect.equal(res.status, 200)
  expect.equal((await res.json()).proof, createHmac('sha256', server.token).update(nonce).digest('hex'))
})

appTest('the page keeps to its own scripts', async ({ page, server }) => {
  const res = await page.request.get(server.origin + '/')
  expect.match(res.headers()['content-security-policy'], /script-src 'self'/)
  // An inline script that the policy lets through runs as it is added; a refused one is
  // reported by the page's own violation event.
  const seen = await page.evaluate(async () => {
    const refused = new Promise((r) =>
      document.addEventListener('securitypolicyviolation', (e) => r(e.effectiveDirective), { once: true }))
    const s = document.createElement('script')
    s.textContent = 'window.__inlineRan = true'
    document.head.appendChild(s)
    return { refused: await refused, ran: window.__inlineRan === true }
  })
  expect.deepEqual(seen, { refused: 'script-src-elem', ran: false })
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
  expect.deepEqual(await cancelled, { ok: false, error: '已取消操作', isError: true, kind: 'cancelled' })
})

appTest('the in-page open dialog uploads the chosen file for the operation', async ({ page, server, ui }) => {
  await server.createAdmin()
  await ui.call('Login', 'admin', 'Admin123')
  const pending = ui.call('ImportAssets')
  const dialog = page.getByRole('dialog', { name: '选择 Excel 文件' })
  await dialog.waitFor()
  expect.equal(await dialog.locator('[data-tb-field="file"]').getAttribute('accept'), '.xlsx,.xls,.csv')
  await ui.answerOpen(FIXTURE)
  const r = await pending
  expect.equal(r.ok, true, r.error)
  expect.equal(r.result.file, 'import-libreoffice.xlsx')
  expect.ok(r.result.total > 0)
  // The upload lived only for the call.
  expect.deepEqual(filesIn(server.tempDir), [])

  const cancelled = ui.call('ImportAssets')
  await ui.cancelDialog()
  expect.deepEqual(await cancelled, { ok: false, error: '已取消操作', isError: true, kind: 'cancelled' })
})

appTest('a file dialog stays with the page that asked for it and goes when that page reloads', async ({ page, context, server, ui }) => {
  await server.createAdmin()
  await ui.call('Login', 'admin', 'Admin123')
  // Started without waiting: the reload below ends this page with the call unanswered.
  await page.evaluate(() => { window.App.DownloadAssetTemplate().catch(() => {}) })
  const shownHere = page.locator('[data-tb-dialog="save"]')
  await shownHere.waitFor()
  expect.equal(await shownHere.locator('[data-tb-field="name"]').inputValue(), '资产批量导入模板.xlsx')

  // A second tab is shown only the dialog it asked for itself.
  const second = await context.newPage()
  await second.goto(server.url)
  await second.waitForFunction(() => typeof window.App === 'object')
  const secondUi = uiHelpers(second)
  const theirs = secondUi.call('ExportUsers')
  const shownThere = second.locator('[data-tb-dialog="save"]')
  await shownThere.waitFor()
  expect.match(await shownThere.locator('[data-tb-field="name"]').inputValue(), /^系统账号/)
  await secondUi.cancelDialog()
  expect.deepEqual(await theirs, { ok: false, error: '已取消操作', isError: true, kind: 'cancelled' })
  expect.equal(await second.locator('[data-tb-dialog]').count(), 0)
  await second.close()

  // Reloaded, the first tab asks again: the unanswered dialog of its earlier load was cancelled
  // with it, and only the new one is shown.
  await page.reload()
  await page.waitForFunction(() => typeof window.App === 'object')
  const again = ui.call('ExportUsers')
  await shownHere.waitFor()
  expect.match(await shownHere.locator('[data-tb-field="name"]').inputValue(), /^系统账号/)
  await ui.cancelDialog()
  expect.deepEqual(await again, { ok: false, error: '已取消操作', isError: true, kind: 'cancelled' })
  expect.equal(await page.locator('[data-tb-dialog]').count(), 0)
  expect.deepEqual(filesIn(server.exportDir), [])
})

appTest('a dialog the program gave up leaves the page with the call that asked for it', async ({ page, server, ui }) => {
  await server.createAdmin()
  await ui.call('Login', 'admin', 'Admin123')
  const pending = ui.call('DownloadAssetTemplate')
  const shown = page.locator('[data-tb-dialog="save"]')
  await shown.waitFor()
  // The program stops: its waiting dialogs are cancelled and the call answers.
  await server.stop()
  expect.deepEqual(await pending, { ok: false, error: '已取消操作', isError: true, kind: 'cancelled' })
  await shown.waitFor({ state: 'detached' })
})

appTest('a reset or refused connection is sent again once the program has proved it is there', async ({ page, ui }) => {
  const failures = ['connectionreset', 'connectionrefused']
  await page.route('**/api/call/GetBootstrap', (route) => (failures.length ? route.abort(failures.shift()) : route.continue()))
  const heartbeats = []
  page.on('request', (r) => { if (r.url().endsWith('/api/challenge')) heartbeats.push(r.headers()['x-tallowbrook-token']) })
  expect.deepEqual(await ui.call('GetBootstrap'), { ok: true, result: { hasUsers: false } })
  expect.deepEqual(failures, [])
  // One proof after each failure, asked without the token.
  expect.deepEqual(heartbeats, [undefined, undefined])
  expect.deepEqual(await ui.call('GetSession'), { ok: true, result: null })
})

appTest('a paused program is waited for; a killed one is reported gone', async ({ page, server, ui }) => {
  // While the program is stopped its connections fail, as they do under load.
  let paused = false
  await page.route('**/api/call/**', (route) => (paused ? route.abort('connectionreset') : route.continue()))
  const heartbeat = new Promise((resolve) => page.on('request', (r) => { if (paused && r.url().endsWith('/api/challenge')) resolve() }))
  process.kill(server.proc.pid, 'SIGSTOP')
  paused = true
  const during = ui.call('GetBootstrap')
  // The page asks the stopped program for its proof and waits for the answer.
  await heartbeat
  paused = false
  process.kill(server.proc.pid, 'SIGCONT')
  expect.deepEqual(await during, { ok: true, result: { hasUsers: false } })
  expect.deepEqual(await ui.call('GetSession'), { ok: true, result: null })

  process.kill(server.proc.pid, 'SIGKILL')
  expect.deepEqual(await server.exited, { code: null, signal: 'SIGKILL' })
  expect.deepEqual(await ui.call('GetBootstrap'), { ok: false, error: '程序已退出，请重新启动', isError: true })
  expect.deepEqual(await ui.call('GetSession'), { ok: false, error: '程序已退出，请重新启动', isError: true })
})

appTest('the page keeps working beside connections that never finish a request', async ({ server, ui }) => {
  const sockets = await Promise.all(Array.from({ length: 300 }, () => new Promise((resolve, reject) => {
    const s = net.connect(server.port, '127.0.0.1', () => {
      s.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n`)
      resolve(s)
    })
    s.on('error', () => {})
    s.once('error', reject)
  })))
  try {
    expect.deepEqual(await ui.call('GetBootstrap'), { ok: true, result: { hasUsers: false } })
    expect.deepEqual(await ui.call('GetSession'), { ok: true, result: null })
  } finally {
    for (const s of sockets) s.destroy()
  }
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
