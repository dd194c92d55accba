import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appState, defaultLabelTemplate, guardLeaving, isAdmin, loadBootstrapData, navigate, resetSessionData } from './state.js'
import { installApp, removeApp, resetAppState } from './test-support.js'

beforeEach(resetAppState)
afterEach(removeApp)

describe('initial state', () => {
  it('starts logged out on the dashboard with the default label template', async () => {
    vi.resetModules()
    const fresh = await import('./state.js')
    expect(fresh.appState).toEqual({
      user: null,
      hasUsers: false,
      categories: [],
      departments: [],
      labelTemplate: {
        width: 50,
        height: 30,
        fontSize: 9,
        showName: true,
        showDept: true,
        showOwner: false,
        showPrice: false,
        showDate: true,
        title: '栖簿安 Tallowbrook',
      },
      route: 'dashboard',
      params: {},
      toasts: [],
      dialog: null,
    })
  })
})

describe('navigate', () => {
  it('sets route and params, params defaulting to an empty object', () => {
    navigate('stocktake-detail', { takeNo: 'PD-2026-0001' })
    expect(appState.route).toBe('stocktake-detail')
    expect(appState.params).toEqual({ takeNo: 'PD-2026-0001' })
    navigate('assets')
    expect(appState.route).toBe('assets')
    expect(appState.params).toEqual({})
  })
})

describe('guardLeaving', () => {
  it.each([
    // [the guard's answer, where navigate ends]
    [true, 'assets'],
    [Promise.resolve(true), 'assets'],
    [Promise.resolve(false), 'stocktake-detail'],
  ])('a guard answering %o leaves for %s', async (answer, route) => {
    navigate('stocktake-detail', { takeNo: 'PD-2026-0001' })
    const guard = vi.fn(() => answer)
    const unguard = guardLeaving(guard)
    await navigate('assets')
    expect(guard).toHaveBeenCalledTimes(1)
    expect(appState.route).toBe(route)
    unguard()
    navigate('users')
    expect(appState.route).toBe('users')
    expect(guard).toHaveBeenCalledTimes(1)
  })

  it('a guard removed after another was set leaves that one in place', () => {
    const first = guardLeaving(() => true)
    const second = vi.fn(() => Promise.resolve(false))
    const removeSecond = guardLeaving(second)
    first()
    navigate('logs')
    expect(second).toHaveBeenCalledTimes(1)
    removeSecond()
  })
})

describe('isAdmin', () => {
  it.each([
    [null, false],
    [{ id: 1, role: 'admin' }, true],
    [{ id: 2, role: 'operator' }, false],
    [{ id: 3, role: 'ADMIN' }, false],
    [{ id: 4 }, false],
  ])('for user %j is %s', (user, expected) => {
    appState.user = user
    expect(isAdmin()).toBe(expected)
  })
})

describe('resetSessionData', () => {
  it('empties the dictionaries and restores the default template', () => {
    appState.categories = [{ id: 1, name: '电脑', enabled: true }]
    appState.departments = [{ id: 2, name: '财务部', enabled: true }]
    appState.labelTemplate = { ...defaultLabelTemplate, width: 80, title: '自定义' }
    resetSessionData()
    expect(appState.categories).toEqual([])
    expect(appState.departments).toEqual([])
    expect(appState.labelTemplate).toEqual(defaultLabelTemplate)
  })
})

describe('loadBootstrapData', () => {
  const user = { id: 1, username: 'admin', name: '王小明', role: 'admin' }
  const label = { ...defaultLabelTemplate, width: 60, height: 40, title: '资产标签' }

  it('stores user, dictionaries and template and yields the record', async () => {
    const record = {
      user,
      categories: [{ id: 1, name: '电脑', enabled: true }],
      departments: [{ id: 3, name: '信息中心', enabled: false }],
      label,
    }
    const op = vi.fn(async () => record)
    installApp({ GetBootstrapData: op })
    await expect(loadBootstrapData()).resolves.toEqual(record)
    expect(op).toHaveBeenCalledWith()
    expect(appState.user).toEqual(user)
    expect(appState.categories).toEqual(record.categories)
    expect(appState.departments).toEqual(record.departments)
    expect(appState.labelTemplate).toEqual(label)
  })

  it('treats absent lists as empty and keeps the template when none comes', async () => {
    appState.categories = [{ id: 9, name: '旧', enabled: true }]
    installApp({ GetBootstrapData: async () => ({ user }) })
    await loadBootstrapData()
    expect(appState.categories).toEqual([])
    expect(appState.departments).toEqual([])
    expect(appState.labelTemplate).toEqual(defaultLabelTemplate)
  })

  it('fails with the operation message and leaves the state alone', async () => {
    installApp({ GetBootstrapData: async () => Promise.reject(new Error('登录状态已失效，请重新登录')) })
    await expect(loadBootstrapData()).rejects.toThrow('登录状态已失效，请重新登录')
    expect(appState.user).toBeNull()
  })
})
