// Account management through its screen: creating an operator, disabling and enabling it.
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, must, openMenu, tableRows, toast } from './system-support.mjs'

appTest('an operator account is created, disabled and enabled again', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  await openMenu(page, '用户管理')
  const table = page.locator('.user-table')
  await table.locator('tr[data-user=admin]').waitFor()
  assert.equal(await table.locator('tr[data-user=admin] .tag').first().textContent(), '当前登录')

  await page.getByRole('button', { name: '+ 新增账号' }).click()
  const dialog = page.locator('.modal')
  await dialog.locator('.modal-title', { hasText: '新增账号' }).waitFor()
  await dialog.locator('input[name=username]').fill('ab')
  await dialog.getByRole('button', { name: '保存' }).click()
  assert.equal(await dialog.locator('.form-error').textContent(), '用户名需为 4 至 20 位字母或数字')

  await dialog.locator('input[name=username]').fill(' clerk01 ')
  await dialog.locator('input[name=name]').fill('李四')
  await dialog.locator('input[name=password]').fill('clerk123')
  await dialog.getByRole('button', { name: '保存' }).click()
  await toast(page, '账号创建成功')
  await dialog.waitFor({ state: 'detached' })
  const clerk = table.locator('tr[data-user=clerk01]')
  await clerk.waitFor()
  const cells = (await tableRows(table)).find((r) => r[0] === 'clerk01')
  assert.deepEqual([cells[1], cells[2], cells[3], cells[5], cells[6]], ['李四', '普通操作员', '启用', '-', '编辑重置密码停用'])
  assert.match(cells[4], /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/)

  // A second account of the same name in capitals is refused by the back end, in the dialog.
  await page.getByRole('button', { name: '+ 新增账号' }).click()
  await dialog.locator('input[name=username]').fill('CLERK01')
  await dialog.locator('input[name=name]').fill('重名')
  await dialog.locator('input[name=password]').fill('clerk123')
  await dialog.getByRole('button', { name: '保存' }).click()
  await dialog.locator('.form-error', { hasText: '用户名已存在，请更换' }).waitFor()
  await dialog.getByRole('button', { name: '取消' }).click()
  await dialog.waitFor({ state: 'detached' })

  // Disable: the danger dialog, then the status and the link change.
  await clerk.getByRole('button', { name: '停用' }).click()
  const confirm = page.locator('.modal', { hasText: '停用账号' })
  await confirm.getByText('确定停用账号「clerk01（李四）」吗？').waitFor()
  await confirm.getByRole('button', { name: '停用' }).click()
  await toast(page, '账号已停用')
  await clerk.getByRole('button', { name: '启用' }).waitFor()
  assert.equal(await clerk.locator('td').nth(3).textContent(), '停用')
  let stored = (await must(ui, 'ListUsers')).find((u) => u.username === 'clerk01')
  assert.equal(stored.status, '停用')

  await clerk.getByRole('button', { name: '启用' }).click()
  await page.locator('.modal', { hasText: '启用账号' }).getByRole('button', { name: '启用' }).click()
  await toast(page, '账号已启用')
  await clerk.getByRole('button', { name: '停用' }).waitFor()
  stored = (await must(ui, 'ListUsers')).find((u) => u.username === 'clerk01')
  assert.deepEqual([stored.name, stored.role, stored.status], ['李四', 'operator', '启用'])

  // One's own account: still offered, and refused by the back end.
  await table.locator('tr[data-user=admin]').getByRole('button', { name: '停用' }).click()
  await page.locator('.modal', { hasText: '停用账号' }).getByRole('button', { name: '停用' }).click()
  await page.locator('.toast-error .toast-text', { hasText: '不能停用当前登录账号' }).waitFor()

  const logged = await must(ui, 'ListLogs', { action: '账号' })
  assert.deepEqual(logged.map((l) => l.action).filter((a) => a !== '创建管理员账号'), ['启用账号', '停用账号', '新增账号'])
  assert.deepEqual(errors, [])
})

appTest('editing keeps the user name and a reset password lets the account log in', async ({ page, server, ui }) => {
  const errors = await createAdminAndLogIn(page)
  await must(ui, 'CreateUser', { username: 'clerk02', name: '王五', role: 'operator', password: 'first123', status: '启用' })
  await openMenu(page, '用户管理')
  const row = page.locator('.user-table tr[data-user=clerk02]')
  await row.getByRole('button', { name: '编辑' }).click()
  const dialog = page.locator('.modal')
  await dialog.locator('.modal-title', { hasText: '编辑账号' }).waitFor()
  assert.equal(await dialog.locator('input[name=username]').isDisabled(), true)
  await dialog.locator('input[name=name]').fill('王五五')
  await dialog.locator('select[name=role]').selectOption('admin')
  await dialog.getByRole('button', { name: '保存' }).click()
  await toast(page, '账号信息已更新')
  await row.locator('td', { hasText: '王五五' }).waitFor()
  assert.equal(await row.locator('td').nth(2).textContent(), '管理员')

  await row.getByRole('button', { name: '重置密码' }).click()
  await dialog.getByText('正在为账号「clerk02（王五五）」重置密码。').waitFor()
  await dialog.locator('input[name=password]').fill('second12')
  await dialog.locator('input[name=confirm]').fill('second13')
  await dialog.getByRole('button', { name: '确认重置' }).click()
  assert.equal(await dialog.locator('.form-error').textContent(), '两次输入的密码不一致')
  await dialog.locator('input[name=confirm]').fill('second12')
  await dialog.getByRole('button', { name: '确认重置' }).click()
  await toast(page, '账号「clerk02」密码已重置')
  await dialog.waitFor({ state: 'detached' })

  // The new password works (over HTTP, after the page is done with its session).
  assert.deepEqual(errors, [])
  const login = await server.call('Login', 'clerk02', 'second12')
  assert.equal(login.ok, true, login.error)
  const old = await server.call('Login', 'clerk02', 'first123')
  assert.deepEqual(old, { ok: false, error: '用户名或密码错误' })
})
