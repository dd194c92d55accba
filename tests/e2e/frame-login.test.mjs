// The page frame around the login: start-up, the first administrator, logging in and out, the
// failures of a login, changing one's password, and a database that cannot be opened.
import { randomBytes } from 'node:crypto'
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { appTest, expect as assert } from './harness.mjs'
import {
  createAdminAndLogIn,
  holdCall,
  logIn,
  logRows,
  openMenu,
  sidebar,
  sql,
  style,
  toast,
  waitLoginForm,
} from './frame-support.mjs'

const DEVELOPER_LINE = '开发者：澄岚　·　联系电话：400-000-0000'
const RED_BOX = ['rgb(185, 58, 62)', 'rgb(253, 238, 238)']

// Label (with its required mark), input type and placeholder of each field of a form.
function fields(form) {
  return form.locator('.form-item').evaluateAll((items) =>
    items.map((it) => {
      const input = it.querySelector('input')
      return [it.querySelector('.form-label').textContent.trim(), input.type, input.placeholder]
    }),
  )
}

// Random bytes where the database file should be.
const garbage = randomBytes(16384)

async function formError(page) {
  return (await page.locator('.login-page .form-error').textContent()).trim()
}

appTest('a first start shows the loading view, then the first-administrator form', async ({ page }) => {
  await page.locator('input[name=confirm]').waitFor()
  assert.equal(await page.title(), '栖簿安 Tallowbrook - 澄岚软件')
  assert.equal(await page.locator('html').getAttribute('lang'), 'zh-CN')

  // Reloaded with the start-up record held back: the loading view stands alone, centred.
  const held = await holdCall(page, 'GetBootstrap')
  await page.reload()
  await held.seen
  const loading = page.locator('.full-center')
  await loading.waitFor()
  assert.equal((await loading.innerText()).trim(), '正在加载栖簿安 Tallowbrook…')
  const spin = await loading.locator('.spinner').boundingBox()
  assert.ok(Math.abs(spin.x + spin.width / 2 - 640) <= 1, `spinner centred: ${JSON.stringify(spin)}`)
  assert.equal(await page.locator('.login-page').count(), 0)
  held.release()

  const card = page.locator('.login-card')
  await card.locator('input[name=confirm]').waitFor()
  assert.equal(await page.locator('.full-center').count(), 0)
  const box = await card.boundingBox()
  assert.equal(box.width, 880)
  assert.ok(box.height >= 460)
  assert.ok(Math.abs(box.x + box.width / 2 - 640) <= 1)
  assert.equal((await card.locator('.login-side').boundingBox()).width, 360)
  assert.deepEqual(
    (await card.locator('.login-side').innerText()).split('\n').map((l) => l.trim()).filter(Boolean),
    ['栖簿安', 'Tallowbrook', '资产台账 · 领用归还 · 盘点处置', '折旧报表 · 全流程数字化管理', '纯离线运行', '本地数据离线存储', '澄岚软件 · 专注中小企业管理软件'],
  )
  assert.equal(await card.locator('.login-logo').getAttribute('alt'), '澄岚软件')
  assert.equal((await card.locator('.login-logo').boundingBox()).height, 42)
  assert.equal(await card.locator('.login-heading').textContent(), '创建管理员账号')
  assert.equal((await card.locator('.login-sub').textContent()).trim(), '首次使用，请先创建管理员账号，创建后即可登录系统')
  assert.equal(
    (await card.locator('.login-tip').textContent()).trim(),
    '首次使用请创建管理员账号。管理员可维护部门与资产分类、管理操作员账号，普通操作员仅可办理日常业务。',
  )
  assert.equal(await card.locator('.form-error').count(), 0)
  assert.deepEqual(await fields(card), [
    ['*用户名', 'text', '4-20 位字母或数字，例如 admin'],
    ['*姓名', 'text', '请输入管理员姓名'],
    ['*密码', 'password', '6-20 位字符'],
    ['*确认密码', 'password', '请再次输入密码'],
  ])
  assert.equal(await style(card.locator('.req'), 'color'), 'rgb(229, 72, 77)')
  assert.equal((await card.locator('button[type=submit]').textContent()).trim(), '创建并登录')
  assert.equal((await page.locator('.login-foot').textContent()).trim(), DEVELOPER_LINE)
})

appTest('the first-administrator form checks in order, then creates the account and lands on the dashboard', async ({ page, server }) => {
  await page.locator('input[name=confirm]').waitFor()
  const ok = 'secret1'
  const cases = [
    { username: '', name: '', password: '', confirm: '', error: '请输入用户名' },
    { username: '   ', name: '张经理', password: ok, confirm: ok, error: '请输入用户名' },
    { username: 'ab1', name: '', password: '', confirm: '', error: '用户名需为 4 至 20 位字母或数字' },
    { username: 'ad min', name: '张经理', password: ok, confirm: ok, error: '用户名需为 4 至 20 位字母或数字' },
    { username: '管理员01', name: '张经理', password: ok, confirm: ok, error: '用户名需为 4 至 20 位字母或数字' },
    { username: 'a'.repeat(21), name: '张经理', password: ok, confirm: ok, error: '用户名需为 4 至 20 位字母或数字' },
    { username: 'boss01', name: '', password: '', confirm: '', error: '请输入密码' },
    { username: 'boss01', name: '  ', password: '12345', confirm: 'x', error: '请填写管理员姓名' },
    { username: 'boss01', name: '张经理', password: '12345', confirm: '12345', error: '密码长度需为 6 至 20 位' },
    { username: 'boss01', name: '张经理', password: 'b'.repeat(21), confirm: 'b'.repeat(21), error: '密码长度需为 6 至 20 位' },
    { username: 'boss01', name: '张经理', password: ok, confirm: 'secret2', error: '两次输入的密码不一致', enter: true },
    // The password is never trimmed: a trailing space makes the two differ.
    { username: 'boss01', name: '张经理', password: ok, confirm: `${ok} `, error: '两次输入的密码不一致' },
  ]
  for (const c of cases) {
    for (const f of ['username', 'name', 'password', 'confirm']) await page.locator(`input[name=${f}]`).fill(c[f])
    if (c.enter) await page.locator('input[name=confirm]').press('Enter')
    else await page.locator('.login-page button[type=submit]').click()
    assert.equal(await formError(page), c.error, JSON.stringify(c))
    assert.deepEqual(await style(page.locator('.login-page .form-error'), 'color'), RED_BOX[0])
    assert.deepEqual(await style(page.locator('.login-page .form-error'), 'background-color'), RED_BOX[1])
  }
  // The page refused every one of them by itself: nothing reached the program.
  assert.equal((await server.ok('GetBootstrap')).hasUsers, false)
  assert.deepEqual(logRows(server), [])

  // Names are trimmed, the password is taken as typed; 20 characters are allowed.
  const password = 'Abcdefghij0123456789'
  await page.locator('input[name=username]').fill('  boss01  ')
  await page.locator('input[name=name]').fill(' 张经理 ')
  await page.locator('input[name=password]').fill(password)
  await page.locator('input[name=confirm]').fill(password)
  const held = await holdCall(page, 'CreateFirstAdmin')
  await page.locator('.login-page button[type=submit]').click()
  await held.seen
  // The error of the last try is cleared, and the button waits for the call.
  assert.equal(await page.locator('.login-page .form-error').count(), 0)
  const submit = page.locator('.login-page button[type=submit]')
  assert.equal((await submit.textContent()).trim(), '请稍候…')
  assert.equal(await submit.isDisabled(), true)
  held.release()

  await toast(page, '管理员账号创建成功')
  await page.locator('.layout').waitFor()
  await toast(page, '欢迎回来，张经理')
  assert.equal(await page.locator('.page-title').textContent(), '工作台')
  assert.deepEqual((await sidebar(page)).active, ['工作台'])
  assert.equal(await page.locator('.header-avatar').textContent(), '张')
  assert.equal(await page.locator('.header-user-name').textContent(), '张经理')
  assert.equal(await page.locator('.header-user-role').textContent(), '管理员')

  assert.deepEqual(sql(server, 'SELECT username, name, role, status FROM user'), [
    { username: 'boss01', name: '张经理', role: 'admin', status: '启用' },
  ])
  assert.deepEqual(logRows(server), [
    ['未登录', '', '创建管理员账号', 'boss01', '本地'],
    ['张经理', '管理员', '登录成功', 'boss01', '本地'],
  ])
  assert.equal((await server.ok('GetSession')).username, 'boss01')
  assert.equal((await server.ok('GetBootstrap')).hasUsers, true)
})

appTest('logging out asks first: cancel keeps the session, OK shows the plain login form', async ({ page, server }) => {
  await createAdminAndLogIn(page)
  // The route stays as it was at logout; the next login still opens the dashboard.
  await openMenu(page, '资产台账')
  await page.locator('.page-title', { hasText: '资产台账' }).waitFor()

  const confirm = page.locator('.confirm-mask')
  const ways = [
    ['header', '取消', () => confirm.getByRole('button', { name: '取消' }).click()],
    ['sidebar', '×', () => confirm.locator('.modal-close').click()],
    ['header', 'backdrop', () => page.mouse.click(20, 20)],
  ]
  for (const [from, label, answer] of ways) {
    if (from === 'header') await page.locator('.app-header').getByRole('button', { name: '退出' }).click()
    else await page.locator('.sidebar-switch', { hasText: '切换账号' }).click()
    await confirm.waitFor()
    assert.equal(await confirm.locator('.modal-title').textContent(), '退出登录', label)
    assert.equal(await confirm.locator('.confirm-message').textContent(), '确定要退出当前账号吗？')
    assert.deepEqual(await confirm.locator('.modal-foot button').allTextContents(), ['取消', '退出登录'])
    assert.match(await confirm.locator('.modal-foot button').nth(1).getAttribute('class'), /btn-primary/)
    assert.equal((await confirm.locator('.modal').boundingBox()).width, 430)
    await answer()
    await confirm.waitFor({ state: 'detached' })
    assert.equal(await page.locator('.layout').count(), 1, label)
    assert.equal((await server.ok('GetSession')).username, 'admin', label)
  }
  assert.equal(logRows(server).filter((r) => r[2] === '退出登录').length, 0)

  // OK: the start-up runs again from the loading view.
  await page.locator('.sidebar-switch').click()
  const restart = await holdCall(page, 'GetBootstrap')
  await confirm.getByRole('button', { name: '退出登录' }).click()
  await restart.seen
  await page.locator('.full-center', { hasText: '正在加载栖簿安 Tallowbrook…' }).waitFor()
  assert.equal(await page.locator('.layout').count(), 0)
  restart.release()
  await waitLoginForm(page)
  assert.equal(await server.ok('GetSession'), null)
  assert.deepEqual(logRows(server).at(-1), ['管理员', '管理员', '退出登录', 'admin', '本地'])

  // The start-up record was read again: an account exists, so this is the plain login.
  const card = page.locator('.login-card')
  assert.equal((await card.locator('.login-sub').textContent()).trim(), '请输入账号密码进入栖簿安 Tallowbrook')
  assert.equal(await card.locator('.login-tip').count(), 0)
  assert.deepEqual(await fields(card), [
    ['*用户名', 'text', '请输入用户名'],
    ['*密码', 'password', '请输入密码'],
  ])
  assert.equal((await card.locator('button[type=submit]').textContent()).trim(), '登 录')

  await logIn(page, 'admin', 'secret1')
  await page.locator('.layout').waitFor()
  assert.equal(await page.locator('.page-title').textContent(), '工作台')
  assert.deepEqual((await sidebar(page)).active, ['工作台'])
})

appTest('a refused login shows its message in the red box and is logged as 登录失败', async ({ page, server }) => {
  await server.createAdmin()
  await page.reload()
  await waitLoginForm(page)
  const cases = [
    // Checked by the page, nothing sent.
    { username: '  ', password: 'Admin123', error: '请输入用户名', logged: null },
    { username: 'admin', password: '', error: '请输入密码', logged: null },
    // In login mode any non-empty name is sent, trimmed.
    { username: '  admin ', password: 'wrong-password', error: '用户名或密码错误', logged: 'admin' },
    { username: 'ab1', password: 'x', error: '用户名或密码错误', logged: 'ab1' },
    { username: 'nobody', password: 'Admin123', error: '用户名或密码错误', logged: 'nobody', enter: true },
    // The password is not trimmed either.
    { username: 'admin', password: ' Admin123', error: '用户名或密码错误', logged: 'admin' },
  ]
  for (const c of cases) {
    const before = logRows(server).length
    await page.locator('input[name=username]').fill(c.username)
    await page.locator('input[name=password]').fill(c.password)
    // A stale message would hide a late answer: wait for the box to be cleared by the submit.
    const held = c.logged ? await holdCall(page, 'Login') : null
    if (c.enter) await page.locator('input[name=password]').press('Enter')
    else await page.locator('.login-page button[type=submit]').click()
    if (held) {
      await held.seen
      assert.equal(await page.locator('.login-page .form-error').count(), 0)
      held.release()
      await page.locator('.login-page .form-error').waitFor()
    }
    assert.equal(await formError(page), c.error, JSON.stringify(c))
    assert.equal(await style(page.locator('.login-page .form-error'), 'color'), RED_BOX[0])
    assert.equal(await style(page.locator('.login-page .form-error'), 'background-color'), RED_BOX[1])
    // No toast for a failed login, and the button is back.
    assert.equal(await page.locator('.toast').count(), 0)
    const submit = page.locator('.login-page button[type=submit]')
    assert.equal((await submit.textContent()).trim(), '登 录')
    assert.equal(await submit.isDisabled(), false)
    const rows = logRows(server)
    if (c.logged) assert.deepEqual(rows.slice(before), [[c.logged, '', '登录失败', '用户名或密码错误', '本地']])
    else assert.equal(rows.length, before)
  }
  assert.equal(await server.ok('GetSession'), null)

  // The login succeeds but the session is gone before the start-up data is read: the error
  // shows as a toast and the login form stays.
  const data = await holdCall(page, 'GetBootstrapData')
  await logIn(page, 'admin', 'Admin123')
  await data.seen
  await server.ok('Logout')
  data.release()
  await page.locator('.toast-error .toast-text', { hasText: '登录状态已失效，请重新登录' }).waitFor()
  await waitLoginForm(page)
  assert.equal(await page.locator('.layout').count(), 0)
  assert.equal(await page.locator('.login-page .form-error').count(), 0)

  await logIn(page, 'admin', 'Admin123')
  await page.locator('.layout').waitFor()
  await toast(page, '欢迎回来，管理员甲')
  assert.deepEqual(logRows(server).at(-1), ['管理员甲', '管理员', '登录成功', 'admin', '本地'])
})

appTest('a disabled operator is told so, while the log keeps the one failure text', async ({ page, server }) => {
  await server.createAdmin()
  await server.ok('Login', 'admin', 'Admin123')
  await server.ok('CreateUser', { username: 'clerk01', name: '李四', role: 'operator', password: 'clerk123', status: '停用' })
  await server.ok('Logout')
  await page.reload()
  await waitLoginForm(page)

  await logIn(page, 'clerk01', 'clerk123')
  await page.locator('.login-page .form-error').waitFor()
  assert.equal(await formError(page), '该账号已被停用，请联系管理员')
  assert.equal(await style(page.locator('.login-page .form-error'), 'color'), RED_BOX[0])
  assert.deepEqual(logRows(server).at(-1), ['clerk01', '', '登录失败', '用户名或密码错误', '本地'])
  assert.deepEqual(sql(server, "SELECT last_login FROM user WHERE username = 'clerk01'"), [{ last_login: '' }])

  // A wrong password says nothing about the account being disabled.
  await logIn(page, 'clerk01', 'clerk999')
  await page.locator('.login-page .form-error', { hasText: '用户名或密码错误' }).waitFor()
  assert.equal(await page.locator('.layout').count(), 0)
  assert.equal(await server.ok('GetSession'), null)
})

appTest('the password is changed through the header dialog, after its checks, and the new one logs in', async ({ page, server }) => {
  await createAdminAndLogIn(page)
  const dialog = page.locator('.modal', { has: page.locator('.modal-title', { hasText: '修改密码' }) })
  const open = async () => {
    await page.locator('.app-header').getByRole('button', { name: '修改密码' }).click()
    await dialog.waitFor()
  }
  const fillAll = async (oldPw, newPw, confirmPw) => {
    await dialog.locator('input[name=oldPassword]').fill(oldPw)
    await dialog.locator('input[name=newPassword]').fill(newPw)
    await dialog.locator('input[name=confirmPassword]').fill(confirmPw)
  }
  const errorLine = dialog.locator('.form-error-line')

  await open()
  assert.equal((await dialog.boundingBox()).width, 430)
  assert.equal(await dialog.locator('.modal-close').getAttribute('title'), '关闭')
  assert.deepEqual(await fields(dialog), [
    ['*原密码', 'password', ''],
    ['*新密码', 'password', '6-20 位字符'],
    ['*确认新密码', 'password', ''],
  ])
  assert.deepEqual(await dialog.locator('.modal-foot button').allTextContents(), ['取消', '保存'])
  assert.equal(await errorLine.count(), 0)

  const cases = [
    ['', '', '', '请填写原密码与新密码'],
    ['secret1', '', 'abcdef', '请填写原密码与新密码'],
    ['', 'abcdef', 'abcdef', '请填写原密码与新密码'],
    ['secret1', '12345', '12345', '新密码长度需为 6 至 20 位'],
    ['secret1', 'c'.repeat(21), 'c'.repeat(21), '新密码长度需为 6 至 20 位'],
    ['secret1', 'abcdef', 'abcdeg', '两次输入的新密码不一致'],
  ]
  for (const [oldPw, newPw, confirmPw, message] of cases) {
    await fillAll(oldPw, newPw, confirmPw)
    await dialog.getByRole('button', { name: '保存' }).click()
    assert.equal(await errorLine.textContent(), message, JSON.stringify([oldPw, newPw, confirmPw]))
  }
  assert.equal(await style(errorLine, 'color'), 'rgb(229, 72, 77)')

  // The program's own refusal lands in the same line and the dialog stays.
  await fillAll('not-my-password', 'abcdef', 'abcdef')
  const held = await holdCall(page, 'ChangePassword')
  await dialog.getByRole('button', { name: '保存' }).click()
  await held.seen
  assert.equal(await errorLine.count(), 0)
  assert.equal(await dialog.getByRole('button', { name: '保存' }).isDisabled(), true)
  held.release()
  await errorLine.waitFor()
  assert.equal(await errorLine.textContent(), '原密码不正确')
  assert.equal(await dialog.getByRole('button', { name: '保存' }).isDisabled(), false)

  // Closed by "×", by the backdrop and by "取消"; each opening starts empty.
  for (const close of [
    () => dialog.locator('.modal-close').click(),
    () => page.mouse.click(20, 400),
    () => dialog.getByRole('button', { name: '取消' }).click(),
  ]) {
    await close()
    await dialog.waitFor({ state: 'detached' })
    await open()
    assert.deepEqual(
      await dialog.locator('input').evaluateAll((ins) => ins.map((i) => i.value)),
      ['', '', ''],
    )
    assert.equal(await errorLine.count(), 0)
    await fillAll('typed', 'typed', 'typed')
  }

  // Six characters are enough.
  await fillAll('secret1', 'abc123', 'abc123')
  await dialog.getByRole('button', { name: '保存' }).click()
  await toast(page, '密码修改成功')
  await dialog.waitFor({ state: 'detached' })
  assert.deepEqual(logRows(server).at(-1), ['管理员', '管理员', '修改密码', 'admin', '本地'])

  await page.locator('.app-header').getByRole('button', { name: '退出' }).click()
  await page.locator('.confirm-mask').getByRole('button', { name: '退出登录' }).click()
  await waitLoginForm(page)
  await logIn(page, 'admin', 'secret1')
  await page.locator('.login-page .form-error', { hasText: '用户名或密码错误' }).waitFor()
  await logIn(page, 'admin', 'abc123')
  await page.locator('.layout').waitFor()
  assert.equal(await page.locator('.header-user-name').textContent(), '管理员')
})

appTest(
  'a database that cannot be opened shows the start-up error with 重新加载',
  async ({ page, server }) => {
    const view = page.locator('.full-center')
    await view.getByRole('button', { name: '重新加载' }).waitFor()
    const message = view.locator('.boot-error')
    assert.equal(await message.textContent(), '本地数据库初始化失败，请检查数据目录权限后重启软件')
    assert.equal(await style(message, 'color'), 'rgb(229, 72, 77)')
    assert.match(await view.getByRole('button', { name: '重新加载' }).getAttribute('class'), /btn-primary/)
    const box = await message.boundingBox()
    assert.ok(Math.abs(box.x + box.width / 2 - 640) <= 1 && Math.abs(box.y - 410) < 60, JSON.stringify(box))
    assert.equal(await page.locator('.login-page').count(), 0)
    assert.match(server.stderr, /数据库/)

    // 重新加载 runs the start-up again from the loading view; the store is still missing.
    const held = await holdCall(page, 'GetBootstrap')
    await view.getByRole('button', { name: '重新加载' }).click()
    await held.seen
    await page.locator('.full-center', { hasText: '正在加载栖簿安 Tallowbrook…' }).waitFor()
    assert.equal(await page.locator('.boot-error').count(), 0)
    held.release()
    await message.waitFor()
    assert.equal(await message.textContent(), '本地数据库初始化失败，请检查数据目录权限后重启软件')

    // Nobody's file is overwritten by a failed open.
    assert.deepEqual(readFileSync(path.join(server.dataDir, 'tallowbrook.db')), garbage)
  },
  { prepareData: (dir) => writeFileSync(path.join(dir, 'tallowbrook.db'), garbage) },
)

appTest('a page without the program behind it says the back end is not ready', async ({ page }) => {
  // The same page served without its bridge, as a browser opening the file would show it.
  await page.route('**/tallowbrook-bridge.js', (route) => route.fulfill({ contentType: 'text/javascript', body: '' }))
  await page.reload()
  const view = page.locator('.full-center')
  await view.getByRole('button', { name: '重新加载' }).waitFor()
  assert.equal(await view.locator('.boot-error').textContent(), '后端服务未就绪，请通过桌面客户端运行本软件')
  await view.getByRole('button', { name: '重新加载' }).click()
  await view.locator('.boot-error', { hasText: '后端服务未就绪' }).waitFor()
  assert.equal(await page.locator('.login-page').count(), 0)
})
