// One session per process: a login in a second tab replaces the user the first tab shows, and
// the first tab must not act in the new user's name.
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, logIn, logRows, must, waitLoginForm } from './frame-support.mjs'

const CHANGED = '登录状态已变化，请重新登录'

appTest('after a login in another tab, a write in the first tab returns it to the login form', async ({ page, context, server, ui }) => {
  await createAdminAndLogIn(page)
  await must(ui, 'CreateUser', { username: 'clerk01', name: '李四', role: 'operator', password: 'clerk123', status: '启用' })

  // Tab A has the administrator's password dialog filled in when tab B logs in.
  const dialog = page.locator('.modal', { has: page.locator('.modal-title', { hasText: '修改密码' }) })
  await page.locator('.app-header').getByRole('button', { name: '修改密码' }).click()
  await dialog.locator('input[name=oldPassword]').fill('secret1')
  await dialog.locator('input[name=newPassword]').fill('changed1')
  await dialog.locator('input[name=confirmPassword]').fill('changed1')

  const tabB = await context.newPage()
  await tabB.goto(server.url)
  await waitLoginForm(tabB)
  await logIn(tabB, 'clerk01', 'clerk123')
  await tabB.locator('.layout').waitFor()
  assert.equal((await server.ok('GetSession')).username, 'clerk01')
  const logBefore = logRows(server)

  await dialog.getByRole('button', { name: '保存' }).click()
  await waitLoginForm(page)
  assert.equal((await page.locator('.login-page .form-error').textContent()).trim(), CHANGED)
  assert.equal(await page.locator('.layout').count(), 0)
  assert.equal(await dialog.count(), 0)

  // Nothing was changed, in nobody's name, and tab B's session stands.
  assert.deepEqual(logRows(server), logBefore)
  assert.equal((await server.ok('GetSession')).username, 'clerk01')
  assert.equal((await server.call('Login', 'admin', 'secret1')).ok, true)
})

appTest('a tab that regains focus after another tab logged out shows the login form', async ({ page, context, server }) => {
  await createAdminAndLogIn(page)
  const tabB = await context.newPage()
  await tabB.goto(server.url)
  await waitLoginForm(tabB)
  await logIn(tabB, 'admin', 'secret1')
  await tabB.locator('.layout').waitFor()
  await tabB.locator('.app-header').getByRole('button', { name: '退出' }).click()
  await tabB.locator('.confirm-mask').getByRole('button', { name: '退出登录' }).click()
  await waitLoginForm(tabB)

  // Tab A was left showing the administrator; coming back to it looks at the session.
  assert.equal(await page.locator('.layout').count(), 1)
  await page.bringToFront()
  await page.evaluate(() => window.dispatchEvent(new Event('focus')))
  await waitLoginForm(page)
  assert.equal((await page.locator('.login-page .form-error').textContent()).trim(), CHANGED)
})
