import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Users from './Users.vue'
import { appState } from '../state.js'
import { closeDialog } from '../feedback.js'
import { button, cancelledError, deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

const admin = { id: 1, username: 'admin', name: '系统管理员', role: 'admin', status: '启用', createdAt: '2026-01-02 08:00:00', lastLogin: '2026-03-10 09:00:00' }
const clerk = { id: 2, username: 'clerk01', name: '李四', role: 'operator', status: '停用', createdAt: '2026-02-01 10:00:00', lastLogin: '' }
const other = { id: 3, username: 'boss', name: '王五', role: 'admin', status: '启用', createdAt: '', lastLogin: '' }

function backEnd(overrides = {}) {
  return installApp({
    ListUsers: vi.fn(async () => [admin, clerk, other]),
    CreateUser: vi.fn(async () => null),
    UpdateUser: vi.fn(async () => null),
    ResetUserPassword: vi.fn(async () => null),
    SetUserStatus: vi.fn(async () => null),
    ExportUsers: vi.fn(async () => '/home/u/系统账号_20260310_101500.xlsx'),
    ...overrides,
  })
}

async function mountScreen() {
  const w = mount(Users, { attachTo: document.body })
  await flushPromises()
  return w
}

function userRow(w, username) {
  return w.find(`.user-table tr[data-user=${username}]`)
}

function dialog(w) {
  return w.find('.modal')
}

beforeEach(() => {
  resetAppState()
  appState.user = { id: 1, username: 'admin', name: '系统管理员', role: 'admin' }
})
afterEach(() => {
  removeApp()
  document.body.innerHTML = ''
})

describe('User management', () => {
  it('lists every account with the logged-in tag, role and status tags, dashes and actions', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    expect(ops.ListUsers).toHaveBeenCalledWith()
    expect(w.find('.page-title').text()).toBe('用户管理')
    expect(w.find('.page-desc').text()).toBe('维护系统账号、角色权限与账号状态（仅管理员可见）')
    expect(w.findAll('.page-actions button').map((b) => b.text())).toEqual(['导出 Excel', '+ 新增账号'])
    expect(w.findAll('.user-table th').map((t) => t.text())).toEqual(['用户名', '姓名', '角色', '状态', '创建时间', '最后登录', '操作'])
    const rows = w.findAll('.user-table tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))
    expect(rows).toEqual([
      ['admin 当前登录', '系统管理员', '管理员', '启用', '2026-01-02 08:00:00', '2026-03-10 09:00:00', '编辑重置密码停用'],
      ['clerk01', '李四', '普通操作员', '停用', '2026-02-01 10:00:00', '-', '编辑重置密码启用'],
      ['boss', '王五', '管理员', '启用', '-', '-', '编辑重置密码停用'],
    ])
    const tagsOf = (name) => userRow(w, name).findAll('.tag').map((t) => [t.text(), t.classes().find((c) => c !== 'tag')])
    expect(tagsOf('admin')).toEqual([['当前登录', 'tag-blue'], ['管理员', 'tag-blue'], ['启用', 'tag-green']])
    expect(tagsOf('clerk01')).toEqual([['普通操作员', 'tag-gray'], ['停用', 'tag-red']])
    expect(userRow(w, 'admin').find('.link-danger').text()).toBe('停用')
    expect(userRow(w, 'clerk01').find('.link-danger').exists()).toBe(false)
    expect(w.find('.summary-bar').text()).toBe('共 3 个账号管理员与普通操作员权限严格隔离，普通操作员不可见本菜单')
    expect(w.find('.summary-bar .hl').text()).toBe('3')
  })

  it('shows the loading row, then the empty text', async () => {
    const d = deferred()
    backEnd({ ListUsers: vi.fn(() => d.promise) })
    const w = await mountScreen()
    expect(w.find('.table-state').text()).toBe('正在加载…')
    d.resolve([])
    await flushPromises()
    expect(w.find('.table-state').text()).toBe('暂无账号数据')
  })

  it('a new account: the checks in order, then CreateUser with trimmed names and the raw password', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await button(w, '+ 新增账号').trigger('click')
    const d = dialog(w)
    expect(d.find('.modal-title').text()).toBe('新增账号')
    expect(d.findAll('.form-label').map((l) => l.text())).toEqual(['*用户名', '*姓名', '*账号角色', '账号状态', '*初始密码'])
    expect(d.find('input[name=username]').attributes('placeholder')).toBe('4-20 位字母或数字')
    expect(d.find('input[name=username]').attributes('data-maxchars')).toBe('20')
    expect(d.find('input[name=username]').element.disabled).toBe(false)
    expect(d.find('input[name=name]').attributes('placeholder')).toBe('请输入真实姓名')
    expect(d.find('input[name=password]').attributes('type')).toBe('password')
    expect(d.find('input[name=password]').attributes('placeholder')).toBe('6-20 位密码')
    expect(d.find('.form-note').text()).toBe('首次登录后可在右上角“修改密码”中自行修改')
    expect(d.find('select[name=role]').element.value).toBe('operator')
    expect(d.findAll('select[name=role] option').map((o) => [o.element.value, o.text()])).toEqual([['admin', '管理员'], ['operator', '普通操作员']])
    expect(d.find('select[name=status]').element.value).toBe('启用')
    expect(d.find('.form-error').exists()).toBe(false)

    const save = () => button(dialog(w), '保存').trigger('click')
    // Every problem at once: the user name is reported first, then the name, then the password.
    await d.find('input[name=username]').setValue('ab')
    await d.find('input[name=password]').setValue('12345')
    await save()
    expect(d.find('.form-error').text()).toBe('用户名需为 4 至 20 位字母或数字')
    await d.find('input[name=username]').setValue('  clerk02 ')
    await d.find('input[name=name]').setValue('   ')
    await save()
    expect(d.find('.form-error').text()).toBe('请填写姓名')
    await d.find('input[name=name]').setValue(' 赵六 ')
    await save()
    expect(d.find('.form-error').text()).toBe('密码长度需为 6 至 20 位')
    // The field itself takes no 21st character, so the length check never sees one.
    await d.find('input[name=password]').setValue('x'.repeat(21))
    expect(d.find('input[name=password]').element.value).toBe('x'.repeat(20))
    expect(ops.CreateUser).not.toHaveBeenCalled()

    await d.find('input[name=password]').setValue(' pass1 ')
    await d.find('select[name=status]').setValue('停用')
    const call = deferred()
    ops.CreateUser.mockImplementationOnce(() => call.promise)
    await save()
    expect(d.find('.form-error').exists()).toBe(false)
    expect(button(dialog(w), '保存中…').element.disabled).toBe(true)
    call.resolve(null)
    await flushPromises()
    expect(ops.CreateUser).toHaveBeenCalledWith({ username: 'clerk02', name: '赵六', role: 'operator', password: ' pass1 ', status: '停用' })
    expect(toastMessages()).toEqual([['success', '账号创建成功']])
    expect(w.find('.modal').exists()).toBe(false)
    expect(ops.ListUsers).toHaveBeenCalledTimes(2)
  })

  it('a refused creation stays in the dialog with the message; cancel discards it', async () => {
    const ops = backEnd({ CreateUser: vi.fn(async () => Promise.reject(new Error('用户名已存在，请更换'))) })
    const w = await mountScreen()
    await button(w, '+ 新增账号').trigger('click')
    const d = dialog(w)
    await d.find('input[name=username]').setValue('ADMIN')
    await d.find('input[name=name]').setValue('重名')
    await d.find('input[name=password]').setValue('secret1')
    await button(d, '保存').trigger('click')
    await flushPromises()
    expect(dialog(w).find('.form-error').text()).toBe('用户名已存在，请更换')
    expect(button(dialog(w), '保存').element.disabled).toBe(false)
    expect(toastMessages()).toEqual([])
    expect(ops.ListUsers).toHaveBeenCalledTimes(1)

    await button(dialog(w), '取消').trigger('click')
    expect(w.find('.modal').exists()).toBe(false)
    await button(w, '+ 新增账号').trigger('click')
    expect(dialog(w).find('input[name=username]').element.value).toBe('')
    expect(dialog(w).find('.form-error').exists()).toBe(false)
  })

  it('editing: the user name is disabled twice over, only the name is checked, no password is sent', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await userRow(w, 'clerk01').findAll('button').find((b) => b.text() === '编辑').trigger('click')
    const d = dialog(w)
    expect(d.find('.modal-title').text()).toBe('编辑账号')
    expect(d.find('input[name=username]').element.value).toBe('clerk01')
    expect(d.find('input[name=username]').element.disabled).toBe(true)
    expect(d.find('input[name=usernameAgain]').element.value).toBe('clerk01')
    expect(d.find('input[name=usernameAgain]').element.disabled).toBe(true)
    expect(d.find('input[name=password]').exists()).toBe(false)
    expect(d.find('.form-note').text()).toBe('用户名创建后不可修改；如需修改密码请使用“重置密码”')
    expect(d.find('input[name=name]').element.value).toBe('李四')
    expect(d.find('select[name=role]').element.value).toBe('operator')
    expect(d.find('select[name=status]').element.value).toBe('停用')

    await d.find('input[name=name]').setValue('  ')
    await button(d, '保存').trigger('click')
    expect(d.find('.form-error').text()).toBe('请填写姓名')
    await d.find('input[name=name]').setValue(' 李四四 ')
    await d.find('select[name=role]').setValue('admin')
    await d.find('select[name=status]').setValue('启用')
    await button(d, '保存').trigger('click')
    await flushPromises()
    expect(ops.UpdateUser).toHaveBeenCalledWith({ id: 2, username: 'clerk01', name: '李四四', role: 'admin', status: '启用' })
    expect(Object.keys(ops.UpdateUser.mock.calls[0][0])).not.toContain('password')
    expect(toastMessages()).toEqual([['success', '账号信息已更新']])
    expect(w.find('.modal').exists()).toBe(false)
    expect(ops.ListUsers).toHaveBeenCalledTimes(2)
  })

  it('resetting a password: length, then match, then the call and its toast', async () => {
    const ops = backEnd()
    const w = await mountScreen()
    await userRow(w, 'clerk01').findAll('button').find((b) => b.text() === '重置密码').trigger('click')
    const d = dialog(w)
    expect(d.find('.modal-title').text()).toBe('重置密码')
    expect(d.classes()).toContain('modal-small')
    expect(d.find('.reset-lead').text()).toBe('正在为账号「clerk01（李四）」重置密码。')
    expect(d.find('input[name=password]').attributes('placeholder')).toBe('6-20 位密码')
    expect(d.find('input[name=confirm]').attributes('placeholder')).toBe('请再次输入新密码')
    expect(d.findAll('input[type=password]')).toHaveLength(2)

    await d.find('input[name=confirm]').setValue('other')
    await button(d, '确认重置').trigger('click')
    expect(d.find('.form-error').text()).toBe('密码长度需为 6 至 20 位')
    await d.find('input[name=password]').setValue('newpass1')
    await button(d, '确认重置').trigger('click')
    expect(d.find('.form-error').text()).toBe('两次输入的密码不一致')
    expect(ops.ResetUserPassword).not.toHaveBeenCalled()

    await d.find('input[name=confirm]').setValue('newpass1')
    await button(d, '确认重置').trigger('click')
    await flushPromises()
    expect(ops.ResetUserPassword).toHaveBeenCalledWith(2, 'newpass1')
    expect(toastMessages()).toEqual([['success', '账号「clerk01」密码已重置']])
    expect(w.find('.modal').exists()).toBe(false)
  })

  it('a refused reset keeps the dialog open with the message', async () => {
    backEnd({ ResetUserPassword: vi.fn(async () => Promise.reject(new Error('账号不存在'))) })
    const w = await mountScreen()
    await userRow(w, 'boss').findAll('button').find((b) => b.text() === '重置密码').trigger('click')
    const d = dialog(w)
    await d.find('input[name=password]').setValue('newpass1')
    await d.find('input[name=confirm]').setValue('newpass1')
    await button(d, '确认重置').trigger('click')
    await flushPromises()
    expect(dialog(w).find('.form-error').text()).toBe('账号不存在')
  })

  it.each([
    ['boss', '停用', '停用账号', '确定停用账号「boss（王五）」吗？', true, 3],
    ['clerk01', '启用', '启用账号', '确定启用账号「clerk01（李四）」吗？', false, 2],
  ])('%s: %s asks first, then sets the status and reloads', async (username, target, title, message, danger, id) => {
    const ops = backEnd()
    const w = await mountScreen()
    const link = userRow(w, username).findAll('button').find((b) => b.text() === target)
    await link.trigger('click')
    expect(appState.dialog).toMatchObject({ title, message, okText: target, cancelText: '取消', danger })
    closeDialog(false)
    await flushPromises()
    expect(ops.SetUserStatus).not.toHaveBeenCalled()

    await link.trigger('click')
    closeDialog(true)
    await flushPromises()
    expect(ops.SetUserStatus).toHaveBeenCalledWith(id, target)
    expect(toastMessages()).toEqual([['success', `账号已${target}`]])
    expect(ops.ListUsers).toHaveBeenCalledTimes(2)
  })

  it('disabling one\'s own account is still offered with the danger dialog; a refusal keeps the list', async () => {
    const ops = backEnd({ SetUserStatus: vi.fn(async () => Promise.reject(new Error('不能停用当前登录账号'))) })
    const w = await mountScreen()
    await userRow(w, 'admin').find('.link-danger').trigger('click')
    expect(appState.dialog).toMatchObject({ title: '停用账号', message: '确定停用账号「admin（系统管理员）」吗？', danger: true })
    closeDialog(true)
    await flushPromises()
    expect(ops.SetUserStatus).toHaveBeenCalledWith(1, '停用')
    expect(toastMessages()).toEqual([['error', '不能停用当前登录账号']])
    expect(ops.ListUsers).toHaveBeenCalledTimes(1)
  })

  it.each([
    [null, [['success', '导出成功：/home/u/系统账号_20260310_101500.xlsx']]],
    [cancelledError(), []],
    [new Error('导出失败：permission denied'), [['error', '导出失败：permission denied']]],
  ])('export (failure %s)', async (failure, toasts) => {
    const ops = backEnd(failure ? { ExportUsers: vi.fn(async () => Promise.reject(failure)) } : {})
    const w = await mountScreen()
    await button(w, '导出 Excel').trigger('click')
    await flushPromises()
    expect(ops.ExportUsers).toHaveBeenCalledWith()
    expect(toastMessages()).toEqual(toasts)
  })
})
