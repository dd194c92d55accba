import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import App from './App.vue'
import { appState, defaultLabelTemplate, navigate } from './state.js'
import { confirmDialog, toast } from './feedback.js'
import { deferred, installApp, removeApp, resetAppState, toastMessages } from './test-support.js'

// The version the page shows is the one of CMake's project() line.
const programVersion = /^project\(\s*tallowbrook\s+VERSION\s+([0-9.]+)/m.exec(
  readFileSync(join(import.meta.dirname, '..', '..', 'CMakeLists.txt'), 'utf8'),
)[1]

const admin = { id: 1, username: 'admin', name: '王小明', role: 'admin' }
const operator = { id: 2, username: 'clerk', name: '李四', role: 'operator' }

// A bridge with a working back end: one account whose password is "secret1". The process's
// one session is state.session, as another tab could change it.
function backEnd({ user = admin, hasUsers = true } = {}) {
  const state = { hasUsers, session: null }
  return installApp({
    state,
    GetSession: vi.fn(async () => state.session),
    GetBootstrap: vi.fn(async () => ({ hasUsers: state.hasUsers })),
    CreateFirstAdmin: vi.fn(async () => {
      state.hasUsers = true
    }),
    Login: vi.fn(async (name, password) => {
      if (password !== 'secret1') throw new Error('用户名或密码错误')
      state.session = user
      return user
    }),
    GetBootstrapData: vi.fn(async () => ({
      user,
      categories: [{ id: 1, name: '电脑', enabled: true }],
      departments: [{ id: 2, name: '信息中心', enabled: true }],
      label: { ...defaultLabelTemplate, width: 70 },
    })),
    Logout: vi.fn(async () => {
      state.session = null
    }),
    ChangePassword: vi.fn(async () => null),
    GetDashboard: vi.fn(async () => ({ updatedAt: '2026-03-05 14:22:09', deptDist: [], statusDist: [], todos: [] })),
  })
}

async function mountApp() {
  const w = mount(App, { attachTo: document.body })
  await flushPromises()
  return w
}

async function logIn(w, username = 'admin', password = 'secret1') {
  await w.find('input[name=username]').setValue(username)
  await w.find('input[name=password]').setValue(password)
  await w.find('form').trigger('submit')
  await flushPromises()
}

function menu(w) {
  return w.findAll('.menu-group').map((g) => [
    g.find('.menu-group-label').text(),
    g.findAll('.menu-item').map((i) => i.text()),
  ])
}

function activeEntry(w) {
  const a = w.findAll('.menu-item.active')
  return a.map((x) => x.text())
}

// The title text without a screen's back link or status tag.
function pageTitle(w) {
  const title = w.find('.main-area .page-title')
  let text = title.text()
  for (const part of title.findAll('.back-link, .title-tag')) text = text.replace(part.text(), '')
  return text.trim()
}

function buttonNamed(w, text) {
  return w.findAll('button').find((b) => b.text() === text)
}

let wrapper
beforeEach(() => {
  resetAppState()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  removeApp()
  vi.useRealTimers()
})

describe('start-up', () => {
  it('shows the loading view until GetBootstrap answers, then the login gate', async () => {
    const answer = deferred()
    installApp({ GetBootstrap: vi.fn(() => answer.promise) })
    wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    expect(wrapper.find('.boot-text').text()).toBe('正在加载栖簿安 Tallowbrook…')
    expect(wrapper.find('.spinner').exists()).toBe(true)
    answer.resolve({ hasUsers: true })
    await flushPromises()
    expect(wrapper.find('.login-heading').text()).toBe('登录系统')
    expect(appState.hasUsers).toBe(true)
  })

  it('starts in first-administrator mode on an empty database', async () => {
    backEnd({ hasUsers: false })
    wrapper = await mountApp()
    expect(wrapper.find('.login-heading').text()).toBe('创建管理员账号')
  })

  it('outside the desktop shell shows the not-ready message and 重新加载', async () => {
    removeApp()
    wrapper = await mountApp()
    expect(wrapper.find('.boot-error').text()).toBe('后端服务未就绪，请通过桌面客户端运行本软件')
    expect(buttonNamed(wrapper, '重新加载').classes()).toContain('btn-primary')
  })

  it('重新加载 runs the start-up again', async () => {
    const second = deferred()
    const ops = installApp({
      GetBootstrap: vi
        .fn()
        .mockRejectedValueOnce(new Error('本地数据库初始化失败，请检查数据目录权限后重启软件'))
        .mockImplementationOnce(() => second.promise),
    })
    wrapper = await mountApp()
    expect(wrapper.find('.boot-error').text()).toBe('本地数据库初始化失败，请检查数据目录权限后重启软件')
    await buttonNamed(wrapper, '重新加载').trigger('click')
    expect(wrapper.find('.boot-text').exists()).toBe(true)
    second.resolve({ hasUsers: false })
    await flushPromises()
    expect(ops.GetBootstrap).toHaveBeenCalledTimes(2)
    expect(wrapper.find('.login-heading').text()).toBe('创建管理员账号')
  })
})

describe('login gate', () => {
  it('after login loads the start-up record, opens the dashboard and welcomes the user', async () => {
    const ops = backEnd()
    appState.route = 'logs'
    appState.params = { keep: 1 }
    wrapper = await mountApp()
    await logIn(wrapper)
    expect(ops.GetBootstrapData).toHaveBeenCalledTimes(1)
    expect(appState.user).toEqual(admin)
    expect(appState.categories).toEqual([{ id: 1, name: '电脑', enabled: true }])
    expect(appState.labelTemplate.width).toBe(70)
    expect(appState.route).toBe('dashboard')
    expect(appState.params).toEqual({})
    expect(pageTitle(wrapper)).toBe('工作台')
    expect(toastMessages()).toEqual([['success', '欢迎回来，王小明']])
  })

  it('builds no screen of the previous route on the way to the dashboard', async () => {
    const ops = backEnd()
    appState.route = 'dashboard'
    appState.params = { from: 'last session' }
    wrapper = await mountApp()
    await logIn(wrapper)
    expect(pageTitle(wrapper)).toBe('工作台')
    expect(ops.GetDashboard).toHaveBeenCalledTimes(1)
  })

  it('keeps the login form while the start-up record loads', async () => {
    const ops = backEnd()
    const data = deferred()
    ops.GetBootstrapData.mockImplementation(() => data.promise)
    appState.route = 'users'
    wrapper = await mountApp()
    await logIn(wrapper)
    expect(wrapper.find('.login-heading').exists()).toBe(true)
    expect(wrapper.find('.layout').exists()).toBe(false)
    data.resolve({ user: operator, categories: [], departments: [] })
    await flushPromises()
    expect(pageTitle(wrapper)).toBe('工作台')
  })

  it('stays at the gate with an error toast when the start-up record fails', async () => {
    const ops = backEnd()
    ops.GetBootstrapData.mockRejectedValue(new Error('登录状态已失效，请重新登录'))
    wrapper = await mountApp()
    await logIn(wrapper)
    expect(appState.user).toBeNull()
    expect(wrapper.find('.login-heading').text()).toBe('登录系统')
    expect(toastMessages()).toEqual([['error', '登录状态已失效，请重新登录']])
  })

  it('creates the first administrator and enters the main layout', async () => {
    const ops = backEnd({ hasUsers: false })
    wrapper = await mountApp()
    await wrapper.find('input[name=username]').setValue('admin')
    await wrapper.find('input[name=name]').setValue('王小明')
    await wrapper.find('input[name=password]').setValue('secret1')
    await wrapper.find('input[name=confirm]').setValue('secret1')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(ops.CreateFirstAdmin).toHaveBeenCalledWith('admin', '王小明', 'secret1')
    expect(toastMessages()).toEqual([
      ['success', '管理员账号创建成功'],
      ['success', '欢迎回来，王小明'],
    ])
    expect(wrapper.find('.layout').exists()).toBe(true)
  })

  it('switches to plain login when the administrator was created but the login failed', async () => {
    const ops = backEnd({ hasUsers: false })
    ops.Login.mockRejectedValueOnce(new Error('本地数据库初始化失败，请检查数据目录权限后重启软件'))
    wrapper = await mountApp()
    await wrapper.find('input[name=username]').setValue('admin')
    await wrapper.find('input[name=name]').setValue('王小明')
    await wrapper.find('input[name=password]').setValue('secret1')
    await wrapper.find('input[name=confirm]').setValue('secret1')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(wrapper.find('.login-heading').text()).toBe('登录系统')
    expect(wrapper.find('.form-error').text()).toBe('本地数据库初始化失败，请检查数据目录权限后重启软件')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(ops.CreateFirstAdmin).toHaveBeenCalledTimes(1)
    expect(wrapper.find('.layout').exists()).toBe(true)
  })
})

describe('main layout', () => {
  it('shows the product, the user with role, and the developer line', async () => {
    backEnd()
    wrapper = await mountApp()
    await logIn(wrapper)
    expect(wrapper.find('.header-logo').attributes('alt')).toBe('澄岚软件')
    expect(wrapper.find('.header-product-name').text()).toBe('栖簿安 Tallowbrook')
    expect(wrapper.find('.header-product-sub').text()).toBe('澄岚软件 · 资产管理系统')
    expect(wrapper.find('.header-avatar').text()).toBe('王')
    expect(wrapper.find('.header-user-name').text()).toBe('王小明')
    expect(wrapper.find('.header-user-role').text()).toBe('管理员')
    expect(wrapper.find('.app-footer').text()).toMatch(/^开发者：澄岚.*联系电话/)
    expect(wrapper.find('.sidebar-version').text()).toBe(`本地单机 · 离线运行　v${programVersion}`)
    expect(wrapper.find('.sidebar-switch').text()).toBe('切换账号')
  })

  it.each([
    ['', 'U'],
    ['𠀀小', '𠀀'],
  ])('the avatar of display name %j reads %s', async (name, initial) => {
    backEnd({ user: { ...operator, name } })
    wrapper = await mountApp()
    await logIn(wrapper)
    expect(wrapper.find('.header-avatar').text()).toBe(initial)
    expect(wrapper.find('.header-user-role').text()).toBe('普通操作员')
  })

  it('an administrator sees every entry, grouped in order', async () => {
    backEnd()
    wrapper = await mountApp()
    await logIn(wrapper)
    expect(menu(wrapper)).toEqual([
      ['总览', ['工作台']],
      ['资产管理', ['资产台账', '领用归还', '资产盘点', '资产处置', '维修记录']],
      ['报表', ['折旧报表', '报表中心']],
      ['系统', ['用户管理', '系统设置', '操作日志']],
    ])
    expect(wrapper.findAll('.menu-item svg.menu-icon')).toHaveLength(11)
  })

  it('an operator sees no 用户管理', async () => {
    backEnd({ user: operator })
    wrapper = await mountApp()
    await logIn(wrapper, 'clerk')
    expect(menu(wrapper).at(-1)).toEqual(['系统', ['系统设置', '操作日志']])
  })

  it.each([
    ['dashboard', {}, ['工作台'], '工作台'],
    ['assets', {}, ['资产台账'], '资产台账'],
    ['asset-form', {}, ['资产台账'], '新增资产'],
    ['asset-form', { assetNo: 'ZC-2026-0001' }, ['资产台账'], '编辑资产'],
    ['issues', {}, ['领用归还'], '领用归还'],
    ['stocktakes', {}, ['资产盘点'], '资产盘点'],
    ['stocktake-detail', { takeNo: 'PD-2026-0001' }, ['资产盘点'], '盘点明细'],
    ['disposals', {}, ['资产处置'], '资产处置'],
    ['maintenance', {}, ['维修记录'], '维修记录'],
    ['depreciation', {}, ['折旧报表'], '折旧报表'],
    ['reports', {}, ['报表中心'], '报表中心'],
    ['users', {}, ['用户管理'], '用户管理'],
    ['settings', {}, ['系统设置'], '系统设置'],
    ['logs', {}, ['操作日志'], '操作日志'],
    ['nowhere', {}, [], '资产台账'],
  ])('route %s %j highlights %j and shows %s', async (route, params, active, title) => {
    backEnd()
    wrapper = await mountApp()
    await logIn(wrapper)
    navigate(route, params)
    await flushPromises()
    expect(activeEntry(wrapper)).toEqual(active)
    expect(pageTitle(wrapper)).toBe(title)
  })

  it('a menu entry navigates with empty params', async () => {
    backEnd()
    wrapper = await mountApp()
    await logIn(wrapper)
    navigate('stocktake-detail', { takeNo: 'PD-2026-0001' })
    await flushPromises()
    await wrapper.find('.menu-item[data-key=stocktakes]').trigger('click')
    expect(appState.route).toBe('stocktakes')
    expect(appState.params).toEqual({})
  })

  it('rebuilds the screen when route or params change, not on the same ones', async () => {
    const ops = backEnd()
    wrapper = await mountApp()
    await logIn(wrapper)
    expect(ops.GetDashboard).toHaveBeenCalledTimes(1)
    navigate('dashboard')
    await flushPromises()
    expect(ops.GetDashboard).toHaveBeenCalledTimes(1)
    navigate('dashboard', { again: 1 })
    await flushPromises()
    expect(ops.GetDashboard).toHaveBeenCalledTimes(2)
    await wrapper.find('.menu-item[data-key=assets]').trigger('click')
    await wrapper.find('.menu-item[data-key=dashboard]').trigger('click')
    await flushPromises()
    expect(ops.GetDashboard).toHaveBeenCalledTimes(3)
  })
})

describe('logout', () => {
  async function loggedIn(opts) {
    const ops = backEnd(opts)
    wrapper = await mountApp()
    await logIn(wrapper)
    return ops
  }

  it('asks first, in the plain style, and cancelling changes nothing', async () => {
    const ops = await loggedIn()
    await buttonNamed(wrapper, '退出').trigger('click')
    const dialog = wrapper.find('.confirm-mask')
    expect(dialog.find('.modal-title').text()).toBe('退出登录')
    expect(dialog.find('.confirm-message').text()).toBe('确定要退出当前账号吗？')
    const buttons = dialog.findAll('.modal-foot button')
    expect(buttons.map((b) => b.text())).toEqual(['取消', '退出登录'])
    expect(buttons[1].classes()).toContain('btn-primary')
    expect(buttons[1].classes()).not.toContain('btn-danger')
    await buttons[0].trigger('click')
    await flushPromises()
    expect(wrapper.find('.confirm-mask').exists()).toBe(false)
    expect(ops.Logout).not.toHaveBeenCalled()
    expect(wrapper.find('.layout').exists()).toBe(true)
  })

  it.each([
    ['退出 succeeds', false],
    ['退出 fails', true],
  ])('on OK (%s) ends the session and reads the start-up record afresh', async (_, fails) => {
    const ops = await loggedIn()
    if (fails) ops.Logout.mockRejectedValue(new Error('网络错误'))
    navigate('issues')
    await flushPromises()
    const toastsBefore = appState.toasts.length
    await buttonNamed(wrapper, '退出').trigger('click')
    await buttonNamed(wrapper, '退出登录').trigger('click')
    await flushPromises()
    expect(ops.Logout).toHaveBeenCalledTimes(1)
    expect(ops.GetBootstrap).toHaveBeenCalledTimes(2)
    expect(appState.user).toBeNull()
    expect(appState.categories).toEqual([])
    expect(appState.departments).toEqual([])
    expect(appState.labelTemplate).toEqual(defaultLabelTemplate)
    expect(appState.route).toBe('issues')
    expect(appState.toasts.length).toBe(toastsBefore)
    expect(wrapper.find('.login-heading').text()).toBe('登录系统')
  })

  it('after the first administrator logs out the plain login form shows', async () => {
    const ops = backEnd({ hasUsers: false })
    wrapper = await mountApp()
    await wrapper.find('input[name=username]').setValue('admin')
    await wrapper.find('input[name=name]').setValue('王小明')
    await wrapper.find('input[name=password]').setValue('secret1')
    await wrapper.find('input[name=confirm]').setValue('secret1')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    await wrapper.find('.sidebar-switch').trigger('click')
    await buttonNamed(wrapper, '退出登录').trigger('click')
    await flushPromises()
    expect(ops.Logout).toHaveBeenCalledTimes(1)
    expect(wrapper.find('.login-heading').text()).toBe('登录系统')
  })

  it('a screen holding unsaved work is asked first; staying keeps the session', async () => {
    const ops = await loggedIn()
    const line = { id: 1, takeNo: 'PD-2026-0001', assetNo: 'ZC-2026-0001', assetName: '笔记本', bookQty: 1, realQty: 1, diffType: '正常', diffNote: '', scannedAt: '' }
    window.App.GetStocktake = vi.fn(async () => ({ take: { takeNo: 'PD-2026-0001', status: '进行中', scopeType: '全部资产' }, items: [line], extraCodes: [] }))
    navigate('stocktake-detail', { takeNo: 'PD-2026-0001' })
    await flushPromises()
    await wrapper.find('.line-table input[name=diffNote]').setValue('待查')
    for (const [answer, next] of [['取消', null], ['离开', '退出登录']]) {
      await wrapper.find('.sidebar-switch').trigger('click')
      await flushPromises()
      expect(wrapper.find('.confirm-mask .modal-title').text()).toBe('离开盘点明细')
      await buttonNamed(wrapper, answer).trigger('click')
      await flushPromises()
      expect(wrapper.find('.confirm-mask .modal-title').exists() ? wrapper.find('.confirm-mask .modal-title').text() : null).toBe(next)
    }
    await buttonNamed(wrapper, '退出登录').trigger('click')
    await flushPromises()
    expect(ops.Logout).toHaveBeenCalledTimes(1)
  })

  it('the backdrop and × of the question answer no', async () => {
    const ops = await loggedIn()
    await wrapper.find('.sidebar-switch').trigger('click')
    await wrapper.find('.confirm-mask').trigger('mousedown')
    await flushPromises()
    expect(wrapper.find('.confirm-mask').exists()).toBe(false)
    await wrapper.find('.sidebar-switch').trigger('click')
    await wrapper.find('.confirm-mask .modal-close').trigger('click')
    await flushPromises()
    expect(ops.Logout).not.toHaveBeenCalled()
    expect(wrapper.find('.layout').exists()).toBe(true)
  })
})

describe('change password', () => {
  async function open() {
    const ops = backEnd()
    wrapper = await mountApp()
    await logIn(wrapper)
    await buttonNamed(wrapper, '修改密码').trigger('click')
    return ops
  }

  function dialog() {
    return wrapper.find('.modal-small')
  }

  async function fillPasswords(oldPw, newPw, confirmPw) {
    await dialog().find('input[name=oldPassword]').setValue(oldPw)
    await dialog().find('input[name=newPassword]').setValue(newPw)
    await dialog().find('input[name=confirmPassword]').setValue(confirmPw)
  }

  async function save() {
    await buttonNamed(dialog(), '保存').trigger('click')
    await flushPromises()
  }

  it('opens a small dialog with three masked required fields', async () => {
    await open()
    expect(dialog().find('.modal-title').text()).toBe('修改密码')
    expect(dialog().findAll('.form-label').map((l) => l.text())).toEqual(['*原密码', '*新密码', '*确认新密码'])
    expect(dialog().findAll('input').map((i) => i.attributes('type'))).toEqual(['password', 'password', 'password'])
    expect(dialog().find('input[name=newPassword]').attributes('placeholder')).toBe('6-20 位字符')
    expect(dialog().findAll('.modal-foot button').map((b) => b.text())).toEqual(['取消', '保存'])
  })

  it.each([
    ['no old password', '', 'newpass', 'newpass', '请填写原密码与新密码'],
    ['no new password', 'oldpass', '', '', '请填写原密码与新密码'],
    ['a new password of 5', 'oldpass', '12345', '12345', '新密码长度需为 6 至 20 位'],
    ['a new password of 21', 'oldpass', 'x'.repeat(21), 'x'.repeat(21), '新密码长度需为 6 至 20 位'],
    ['a different confirmation', 'oldpass', 'newpass', 'newpasS', '两次输入的新密码不一致'],
    ['a short and different password', 'oldpass', '123', '456', '新密码长度需为 6 至 20 位'],
  ])('refuses %s', async (_, oldPw, newPw, confirmPw, message) => {
    const ops = await open()
    await fillPasswords(oldPw, newPw, confirmPw)
    await save()
    expect(dialog().find('.form-error-line').text()).toBe(message)
    expect(ops.ChangePassword).not.toHaveBeenCalled()
  })

  it.each([
    ['6', '123456'],
    ['20', 'abcdefghij0123456789'],
  ])('saves a new password of exactly %s characters, toasts and closes', async (_, pw) => {
    const ops = await open()
    await fillPasswords('oldpass', pw, pw)
    await save()
    expect(ops.ChangePassword).toHaveBeenCalledWith('oldpass', pw)
    expect(toastMessages().at(-1)).toEqual(['success', '密码修改成功'])
    expect(dialog().exists()).toBe(false)
  })

  it('keeps the dialog open with the back end message, the button enabled again', async () => {
    const ops = await open()
    const call = deferred()
    ops.ChangePassword.mockImplementation(() => call.promise)
    await fillPasswords('wrongold', 'newpass', 'newpass')
    await buttonNamed(dialog(), '保存').trigger('click')
    expect(buttonNamed(dialog(), '保存').attributes('disabled')).toBeDefined()
    call.reject(new Error('原密码错误'))
    await flushPromises()
    expect(dialog().find('.form-error-line').text()).toBe('原密码错误')
    expect(buttonNamed(dialog(), '保存').attributes('disabled')).toBeUndefined()
    expect(toastMessages().map((t) => t[1])).not.toContain('原密码错误')
  })

  it.each([
    ['取消', async () => buttonNamed(dialog(), '取消').trigger('click')],
    ['×', async () => dialog().find('.modal-close').trigger('click')],
    ['the backdrop', async () => wrapper.find('.modal-mask').trigger('mousedown')],
  ])('closes on %s and opens again empty', async (_, close) => {
    await open()
    await fillPasswords('a', 'b', 'c')
    await save()
    await close()
    expect(dialog().exists()).toBe(false)
    await buttonNamed(wrapper, '修改密码').trigger('click')
    expect(dialog().findAll('input').map((i) => i.element.value)).toEqual(['', '', ''])
    expect(dialog().find('.form-error-line').exists()).toBe(false)
  })
})

describe('toasts and confirm dialog over the page', () => {
  it('draws toasts oldest first with their type and icon, each leaving after its time', async () => {
    vi.useFakeTimers()
    installApp({ GetBootstrap: vi.fn(() => new Promise(() => {})) })
    wrapper = mount(App, { attachTo: document.body })
    toast('已保存')
    vi.advanceTimersByTime(100)
    toast('保存失败', 'error')
    toast('请先选择资产', 'warn')
    await wrapper.vm.$nextTick()
    const shown = wrapper.findAll('.toast')
    expect(shown.map((t) => t.text())).toEqual(['已保存', '保存失败', '请先选择资产'])
    expect(shown.map((t) => t.classes().find((c) => c.startsWith('toast-') && c !== 'toast-text'))).toEqual([
      'toast-success',
      'toast-error',
      'toast-warn',
    ])
    // A tick for success, a cross for errors, an exclamation for warnings.
    expect(shown.map((t) => t.find('.toast-icon').attributes('data-icon'))).toEqual(['tick', 'cross', 'exclamation'])
    expect(shown[1].find('path').attributes('d')).toContain('l7 7')
    expect(shown[0].find('path').attributes('d')).not.toBe(shown[2].find('path').attributes('d'))
    expect(shown.every((t) => !t.find('button').exists())).toBe(true)
    vi.advanceTimersByTime(2700)
    await wrapper.vm.$nextTick()
    expect(wrapper.findAll('.toast').map((t) => t.text())).toEqual(['保存失败', '请先选择资产'])
    vi.advanceTimersByTime(100)
    await wrapper.vm.$nextTick()
    expect(wrapper.findAll('.toast')).toHaveLength(0)
  })

  it('draws the danger style for a dangerous question and answers through its buttons', async () => {
    installApp({ GetBootstrap: vi.fn(() => new Promise(() => {})) })
    wrapper = mount(App, { attachTo: document.body })
    const answer = confirmDialog({ title: '删除资产', message: '确定删除吗？', okText: '删除', danger: true })
    await wrapper.vm.$nextTick()
    const buttons = wrapper.findAll('.confirm-mask .modal-foot button')
    expect(buttons.map((b) => b.text())).toEqual(['取消', '删除'])
    expect(buttons[1].classes()).toContain('btn-danger')
    expect(wrapper.find('.confirm-mask .modal').classes()).toContain('modal-small')
    await buttons[1].trigger('click')
    await expect(answer).resolves.toBe(true)
    expect(wrapper.find('.confirm-mask').exists()).toBe(false)
  })
})

describe('a session changed by another tab', () => {
  async function loggedIn() {
    const ops = backEnd()
    wrapper = await mountApp()
    await logIn(wrapper)
    return ops
  }

  function gateError() {
    return wrapper.find('.login-page .form-error')
  }

  it('a write returns to the login form with the message and is not sent', async () => {
    const ops = await loggedIn()
    await buttonNamed(wrapper, '修改密码').trigger('click')
    await wrapper.find('input[name=oldPassword]').setValue('oldpass')
    await wrapper.find('input[name=newPassword]').setValue('newpass')
    await wrapper.find('input[name=confirmPassword]').setValue('newpass')
    ops.state.session = operator
    await buttonNamed(wrapper.find('.modal-small'), '保存').trigger('click')
    await flushPromises()
    expect(ops.ChangePassword).not.toHaveBeenCalled()
    expect(wrapper.find('.layout').exists()).toBe(false)
    expect(wrapper.find('.modal-small').exists()).toBe(false)
    expect(gateError().text()).toBe('登录状态已变化，请重新登录')
    expect(appState.user).toBe(null)
    expect(appState.departments).toEqual([])
  })

  it.each([
    ['logged out', null],
    ['another user', operator],
  ])('regaining focus after the session was %s returns to the login form', async (_, session) => {
    const ops = await loggedIn()
    ops.state.session = session
    window.dispatchEvent(new Event('focus'))
    await flushPromises()
    expect(wrapper.find('.layout').exists()).toBe(false)
    expect(gateError().text()).toBe('登录状态已变化，请重新登录')
    expect(ops.Logout).not.toHaveBeenCalled()
  })

  it('focus with the same session keeps the screen', async () => {
    const ops = await loggedIn()
    window.dispatchEvent(new Event('focus'))
    await flushPromises()
    expect(ops.GetSession).toHaveBeenCalled()
    expect(wrapper.find('.layout').exists()).toBe(true)
  })

  it('logging in again clears the message and enters', async () => {
    const ops = await loggedIn()
    ops.state.session = null
    window.dispatchEvent(new Event('focus'))
    await flushPromises()
    await logIn(wrapper)
    expect(wrapper.find('.layout').exists()).toBe(true)
    await buttonNamed(wrapper, '退出').trigger('click')
    await buttonNamed(wrapper, '退出登录').trigger('click')
    await flushPromises()
    expect(wrapper.find('.login-heading').text()).toBe('登录系统')
    expect(gateError().exists()).toBe(false)
  })
})

describe('a restore from the backup tab', () => {
  it('returns to the login form with its notice, kept until the next login, and reads the start-up record afresh', async () => {
    const ops = backEnd()
    Object.assign(ops, {
      GetCategories: vi.fn(async () => []),
      GetDepartments: vi.fn(async () => []),
      ListBackups: vi.fn(async () => []),
      GetBackupSettings: vi.fn(async () => ({ dir: '/data/backups', keep: 30, daily: true })),
      InspectBackup: vi.fn(async () => ({ id: 'st-1', info: { file: 'a.zip', createdAt: '2026-12-01 10:00:00', size: 10, counts: {} } })),
      // The back end ends the session as it restores.
      RestoreBackup: vi.fn(async () => {
        ops.state.session = null
        return {}
      }),
    })
    wrapper = await mountApp()
    await logIn(wrapper)
    navigate('settings')
    await flushPromises()
    await wrapper.find('.settings-tab[data-tab=backup]').trigger('click')
    await flushPromises()
    await buttonNamed(wrapper, '从备份恢复').trigger('click')
    await flushPromises()
    await buttonNamed(wrapper, '恢复此备份').trigger('click')
    await flushPromises()
    await buttonNamed(wrapper.find('.confirm-mask'), '恢复').trigger('click')
    await flushPromises()
    expect(ops.RestoreBackup).toHaveBeenCalledWith('st-1')
    expect(wrapper.find('.layout').exists()).toBe(false)
    expect(wrapper.find('.login-heading').text()).toBe('登录系统')
    // The form says why, and is no error.
    expect(wrapper.find('.login-page .form-error').exists()).toBe(false)
    expect(wrapper.find('.login-page .login-info').text()).toBe('数据已恢复，请重新登录')
    expect(ops.GetBootstrap).toHaveBeenCalledTimes(2)
    expect(appState.user).toBe(null)
    expect(appState.departments).toEqual([])
    // A failed attempt shows its error beside the notice, which stays.
    await logIn(wrapper, 'admin', 'wrong-one')
    expect(wrapper.find('.login-page .form-error').text()).toBe('用户名或密码错误')
    expect(wrapper.find('.login-page .login-info').text()).toBe('数据已恢复，请重新登录')
    await logIn(wrapper)
    expect(wrapper.find('.layout').exists()).toBe(true)
    expect(appState.route).toBe('dashboard')
    await buttonNamed(wrapper, '退出').trigger('click')
    await buttonNamed(wrapper, '退出登录').trigger('click')
    await flushPromises()
    expect(wrapper.find('.login-heading').text()).toBe('登录系统')
    expect(wrapper.find('.login-page .login-info').exists()).toBe(false)
  })
})
