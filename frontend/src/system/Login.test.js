import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Login from './Login.vue'
import { deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

beforeEach(resetAppState)
afterEach(removeApp)

function mountLogin(hasUsers) {
  return mount(Login, { props: { hasUsers } })
}

async function fill(w, values) {
  for (const [name, value] of Object.entries(values)) await w.find(`input[name=${name}]`).setValue(value)
}

async function submit(w) {
  await w.find('form').trigger('submit')
  await flushPromises()
}

function errorBox(w) {
  const box = w.find('.form-error')
  return box.exists() ? box.text() : null
}

function labels(w) {
  return w.findAll('.form-label').map((l) => l.text())
}

function placeholders(w) {
  return w.findAll('input').map((i) => i.attributes('placeholder'))
}

describe('Login layout', () => {
  it('first-administrator mode shows its heading, tip, four fields and button', () => {
    const w = mountLogin(false)
    expect(w.find('.login-heading').text()).toBe('创建管理员账号')
    expect(w.find('.login-sub').text()).toBe('首次使用，请先创建管理员账号，创建后即可登录系统')
    expect(w.find('.login-tip').text()).toBe(
      '首次使用请创建管理员账号。管理员可维护部门与资产分类、管理操作员账号，普通操作员仅可办理日常业务。',
    )
    expect(labels(w)).toEqual(['*用户名', '*姓名', '*密码', '*确认密码'])
    expect(placeholders(w)).toEqual(['4-20 位字母或数字，例如 admin', '请输入管理员姓名', '6-20 位字符', '请再次输入密码'])
    expect(w.find('input[name=password]').attributes('type')).toBe('password')
    expect(w.find('input[name=confirm]').attributes('type')).toBe('password')
    // The browser must not take the administrator's name for the user name when filling in.
    expect(w.findAll('input').map((i) => i.attributes('autocomplete'))).toEqual([
      'username',
      'name',
      'new-password',
      'new-password',
    ])
    expect(w.find('button[type=submit]').text()).toBe('创建并登录')
    expect(errorBox(w)).toBeNull()
  })

  it('login mode shows its heading, two fields and button, and no tip', () => {
    const w = mountLogin(true)
    expect(w.find('.login-heading').text()).toBe('登录系统')
    expect(w.find('.login-sub').text()).toBe('请输入账号密码进入栖簿安 Tallowbrook')
    expect(w.find('.login-tip').exists()).toBe(false)
    expect(labels(w)).toEqual(['*用户名', '*密码'])
    expect(placeholders(w)).toEqual(['请输入用户名', '请输入密码'])
    expect(w.find('button[type=submit]').text()).toBe('登 录')
  })

  it('carries the product panel, the badges and the developer line', () => {
    const w = mountLogin(true)
    const side = w.find('.login-side').text()
    for (const t of ['栖簿安', 'Tallowbrook', '资产台账 · 领用归还 · 盘点处置', '折旧报表 · 全流程数字化管理', '纯离线运行', '本地数据离线存储', '澄岚软件 · 专注中小企业管理软件']) {
      expect(side).toContain(t)
    }
    // The data is not encrypted, so nothing may claim it.
    expect(side).not.toContain('加密')
    expect(w.find('.login-logo').attributes('alt')).toBe('澄岚软件')
    expect(w.find('.login-foot').text()).toMatch(/^开发者：澄岚/)
  })
})

describe('first-administrator checks', () => {
  const good = { username: 'admin', name: '王小明', password: 'secret1', confirm: 'secret1' }

  it.each([
    ['an empty user name', { username: '   ' }, '请输入用户名'],
    ['a three-letter user name', { username: 'ab1' }, '用户名需为 4 至 20 位字母或数字'],
    ['a user name with a space', { username: 'ad min' }, '用户名需为 4 至 20 位字母或数字'],
    ['a Chinese user name', { username: '管理员abc' }, '用户名需为 4 至 20 位字母或数字'],
    ['a 21-letter user name', { username: 'a'.repeat(21) }, '用户名需为 4 至 20 位字母或数字'],
    ['an empty password', { password: '', confirm: '' }, '请输入密码'],
    ['an empty name', { name: '  ' }, '请填写管理员姓名'],
    ['a 5-character password', { password: '12345', confirm: '12345' }, '密码长度需为 6 至 20 位'],
    ['a 21-character password', { password: 'x'.repeat(21), confirm: 'x'.repeat(21) }, '密码长度需为 6 至 20 位'],
    ['a different confirmation', { confirm: 'secret2' }, '两次输入的密码不一致'],
    // The first failing check wins.
    ['a bad name and no password', { username: 'ab', password: '' }, '用户名需为 4 至 20 位字母或数字'],
    ['no password and no name', { password: '', name: '' }, '请输入密码'],
    ['no name and a short password', { name: '', password: '1', confirm: '2' }, '请填写管理员姓名'],
    ['a short password and a different confirmation', { password: '1', confirm: '2' }, '密码长度需为 6 至 20 位'],
  ])('refuses %s', async (_, change, message) => {
    const ops = installApp({ CreateFirstAdmin: vi.fn(async () => null), Login: vi.fn(async () => ({})) })
    const w = mountLogin(false)
    await fill(w, { ...good, ...change })
    await submit(w)
    expect(errorBox(w)).toBe(message)
    expect(ops.CreateFirstAdmin).not.toHaveBeenCalled()
    expect(ops.Login).not.toHaveBeenCalled()
    expect(w.emitted('success')).toBeUndefined()
  })

  it.each([
    ['6', '123456'],
    ['20', 'abcdefghij0123456789'],
  ])('accepts a password of exactly %s characters', async (_, password) => {
    const ops = installApp({ CreateFirstAdmin: vi.fn(async () => null), Login: vi.fn(async () => ({})) })
    const w = mountLogin(false)
    await fill(w, { ...good, password, confirm: password })
    await submit(w)
    expect(errorBox(w)).toBeNull()
    expect(ops.CreateFirstAdmin).toHaveBeenCalledWith('admin', '王小明', password)
  })

  it('creates the administrator with trimmed texts, then logs in', async () => {
    const order = []
    const ops = installApp({
      CreateFirstAdmin: vi.fn(async () => order.push('create')),
      Login: vi.fn(async () => order.push('login')),
    })
    const w = mountLogin(false)
    await fill(w, { username: '  Admin01 ', name: ' 王小明 ', password: ' pass 1 ', confirm: ' pass 1 ' })
    await submit(w)
    expect(ops.CreateFirstAdmin).toHaveBeenCalledWith('Admin01', '王小明', ' pass 1 ')
    expect(ops.Login).toHaveBeenCalledWith('Admin01', ' pass 1 ')
    expect(order).toEqual(['create', 'login'])
    expect(toastMessages()).toEqual([['success', '管理员账号创建成功']])
    expect(w.emitted('success')).toHaveLength(1)
  })

  it('shows a refused creation in the red box without a toast', async () => {
    const ops = installApp({
      CreateFirstAdmin: vi.fn(async () => Promise.reject(new Error('系统已存在账号，无法重复创建管理员'))),
      Login: vi.fn(),
    })
    const w = mountLogin(false)
    await fill(w, good)
    await submit(w)
    expect(errorBox(w)).toBe('系统已存在账号，无法重复创建管理员')
    expect(ops.Login).not.toHaveBeenCalled()
    expect(toastMessages()).toEqual([])
    expect(w.find('button[type=submit]').attributes('disabled')).toBeUndefined()
  })

  it('reports the administrator as created when only the login after it failed', async () => {
    installApp({
      CreateFirstAdmin: vi.fn(async () => null),
      Login: vi.fn(async () => Promise.reject(new Error('本地数据库初始化失败，请检查数据目录权限后重启软件'))),
    })
    const w = mountLogin(false)
    await fill(w, good)
    await submit(w)
    expect(errorBox(w)).toBe('本地数据库初始化失败，请检查数据目录权限后重启软件')
    expect(w.emitted('created')).toHaveLength(1)
    expect(w.emitted('success')).toBeUndefined()
  })
})

describe('login mode', () => {
  it.each([
    ['an empty user name', { username: '', password: 'x' }, '请输入用户名'],
    ['a blank user name', { username: '  \t', password: 'x' }, '请输入用户名'],
    ['an empty password', { username: 'zhang', password: '' }, '请输入密码'],
  ])('refuses %s', async (_, values, message) => {
    const ops = installApp({ Login: vi.fn() })
    const w = mountLogin(true)
    await fill(w, values)
    await submit(w)
    expect(errorBox(w)).toBe(message)
    expect(ops.Login).not.toHaveBeenCalled()
  })

  it('sends any non-empty user name trimmed and the password as typed', async () => {
    const ops = installApp({ Login: vi.fn(async () => ({ id: 1 })) })
    const w = mountLogin(true)
    await fill(w, { username: '  ab ', password: ' 1 ' })
    await submit(w)
    expect(ops.Login).toHaveBeenCalledWith('ab', ' 1 ')
    expect(w.emitted('success')).toHaveLength(1)
  })

  it('reads 请稍候… and is disabled while the call runs, then shows the failure', async () => {
    const call = deferred()
    installApp({ Login: vi.fn(() => call.promise) })
    const w = mountLogin(true)
    await fill(w, { username: 'admin', password: 'wrong' })
    await w.find('form').trigger('submit')
    const button = w.find('button[type=submit]')
    expect(button.text()).toBe('请稍候…')
    expect(button.attributes('disabled')).toBeDefined()
    call.reject(new Error('用户名或密码错误'))
    await flushPromises()
    expect(errorBox(w)).toBe('用户名或密码错误')
    expect(button.text()).toBe('登 录')
    expect(button.attributes('disabled')).toBeUndefined()
    expect(toastMessages()).toEqual([])
  })

  it('clears the previous error when submitting again', async () => {
    const call = deferred()
    installApp({ Login: vi.fn(() => call.promise) })
    const w = mountLogin(true)
    await submit(w)
    expect(errorBox(w)).toBe('请输入用户名')
    await fill(w, { username: 'admin', password: 'x' })
    await w.find('form').trigger('submit')
    expect(errorBox(w)).toBeNull()
    call.resolve({})
    await flushPromises()
  })

  it('submits once while a call runs', async () => {
    const call = deferred()
    const ops = installApp({ Login: vi.fn(() => call.promise) })
    const w = mountLogin(true)
    await fill(w, { username: 'admin', password: 'x' })
    await w.find('form').trigger('submit')
    await w.find('form').trigger('submit')
    expect(ops.Login).toHaveBeenCalledTimes(1)
    call.resolve({})
    await flushPromises()
  })
})

describe('a notice from the page', () => {
  it('stands in the error box until the next attempt', async () => {
    installApp({ Login: vi.fn(async () => ({ id: 1 })) })
    const w = mount(Login, { props: { hasUsers: true, notice: '登录状态已变化，请重新登录' } })
    expect(errorBox(w)).toBe('登录状态已变化，请重新登录')
    await fill(w, { username: 'admin', password: '' })
    await submit(w)
    expect(errorBox(w)).toBe('请输入密码')
  })

  it('without one the box is absent', () => {
    expect(errorBox(mountLogin(true))).toBe(null)
  })
})
