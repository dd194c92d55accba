import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { callApp } from './api.js'
import { appState } from './state.js'
import { SESSION_CHANGED_MESSAGE, sameUser, watchSession } from './session.js'
import { installApp, removeApp, resetAppState } from './test-support.js'

const admin = { id: 1, username: 'admin', name: '王小明', role: 'admin' }
const clerk = { id: 2, username: 'clerk', name: '李四', role: 'operator' }

let unwatch = null
beforeEach(resetAppState)
afterEach(() => {
  unwatch?.()
  unwatch = null
  removeApp()
})

// A bridge whose one session is state.session, as another tab could change it.
function backEnd(session) {
  const state = { session }
  const ops = installApp({
    GetSession: vi.fn(async () => state.session),
    SaveDepartment: vi.fn(async () => null),
    ListAssets: vi.fn(async () => ({ list: [], total: 0 })),
  })
  return { state, ops }
}

function watch() {
  const onChanged = vi.fn(() => {
    appState.user = null
  })
  unwatch = watchSession(onChanged)
  return onChanged
}

function tick() {
  return new Promise((r) => setTimeout(r, 0))
}

describe('sameUser', () => {
  it.each([
    ['the same account', admin, { ...admin }, true],
    ['the same account renamed', admin, { ...admin, name: '王大明' }, true],
    ['another id', admin, { ...admin, id: 3 }, false],
    ['another user name', admin, { ...admin, username: 'Admin2' }, false],
    ['another account', admin, clerk, false],
    ['a logged-out session', null, admin, false],
    ['nobody shown', admin, null, false],
  ])('%s: %s', (_, a, b, expected) => {
    expect(sameUser(a, b)).toBe(expected)
  })
})

describe('watchSession', () => {
  it('the message is the one the login form shows', () => {
    expect(SESSION_CHANGED_MESSAGE).toBe('登录状态已变化，请重新登录')
  })

  it('sends a write while the session is the user shown', async () => {
    const { ops } = backEnd(admin)
    appState.user = { ...admin }
    const onChanged = watch()
    await callApp('SaveDepartment', { name: '财务部' })
    expect(ops.GetSession).toHaveBeenCalledTimes(1)
    expect(ops.SaveDepartment).toHaveBeenCalledWith({ name: '财务部' })
    expect(onChanged).not.toHaveBeenCalled()
  })

  it.each([
    ['another user logged in', clerk],
    ['the session logged out', null],
  ])('%s: the write is not sent and the change is reported once', async (_, session) => {
    const { ops } = backEnd(session)
    appState.user = { ...admin }
    const onChanged = watch()
    callApp('SaveDepartment', { name: '财务部' })
    callApp('SaveDepartment', { name: '行政部' })
    await tick()
    expect(ops.SaveDepartment).not.toHaveBeenCalled()
    expect(onChanged).toHaveBeenCalledTimes(1)
  })

  it('reads go without looking at the session', async () => {
    const { ops } = backEnd(clerk)
    appState.user = { ...admin }
    const onChanged = watch()
    await callApp('ListAssets', {})
    expect(ops.GetSession).not.toHaveBeenCalled()
    expect(onChanged).not.toHaveBeenCalled()
  })

  it('with nobody shown there is nothing to compare', async () => {
    const { ops } = backEnd(null)
    const onChanged = watch()
    await callApp('SaveDepartment', { name: '财务部' })
    expect(ops.GetSession).not.toHaveBeenCalled()
    expect(ops.SaveDepartment).toHaveBeenCalledTimes(1)
    expect(onChanged).not.toHaveBeenCalled()
  })

  it('a failing session look fails the write with its text', async () => {
    const { ops } = backEnd(admin)
    ops.GetSession.mockRejectedValueOnce(new Error('连接已断开'))
    appState.user = { ...admin }
    watch()
    await expect(callApp('SaveDepartment', {})).rejects.toThrow('连接已断开')
    expect(ops.SaveDepartment).not.toHaveBeenCalled()
  })

  it.each([
    ['window focus', () => window.dispatchEvent(new Event('focus'))],
    ['the tab becoming visible', () => document.dispatchEvent(new Event('visibilitychange'))],
  ])('%s looks at the session and reports a change', async (_, regain) => {
    const { state, ops } = backEnd(admin)
    appState.user = { ...admin }
    const onChanged = watch()
    regain()
    await tick()
    expect(ops.GetSession).toHaveBeenCalledTimes(1)
    expect(onChanged).not.toHaveBeenCalled()
    state.session = clerk
    regain()
    await tick()
    expect(onChanged).toHaveBeenCalledTimes(1)
  })

  it('a tab turning hidden does not look', async () => {
    const { ops } = backEnd(clerk)
    appState.user = { ...admin }
    const onChanged = watch()
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden')
    document.dispatchEvent(new Event('visibilitychange'))
    await tick()
    visibility.mockRestore()
    expect(ops.GetSession).not.toHaveBeenCalled()
    expect(onChanged).not.toHaveBeenCalled()
  })

  it('once removed, neither writes nor focus look', async () => {
    const { ops } = backEnd(clerk)
    appState.user = { ...admin }
    const onChanged = watch()
    unwatch()
    unwatch = null
    window.dispatchEvent(new Event('focus'))
    await callApp('SaveDepartment', {})
    expect(ops.GetSession).not.toHaveBeenCalled()
    expect(ops.SaveDepartment).toHaveBeenCalledTimes(1)
    expect(onChanged).not.toHaveBeenCalled()
  })
})
