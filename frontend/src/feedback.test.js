import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appState } from './state.js'
import { closeDialog, confirmDialog, toast } from './feedback.js'
import { resetAppState } from './test-support.js'

beforeEach(resetAppState)
afterEach(() => vi.useRealTimers())

describe('toast', () => {
  it('numbers toasts from 1 page-wide and defaults to success', async () => {
    vi.resetModules()
    const state = await import('./state.js')
    const fb = await import('./feedback.js')
    vi.useFakeTimers()
    fb.toast('资产已删除')
    fb.toast('删除失败', 'error')
    expect(state.appState.toasts).toEqual([
      { id: 1, message: '资产已删除', type: 'success' },
      { id: 2, message: '删除失败', type: 'error' },
    ])
  })

  it('removes each toast 2800 ms after its own start', () => {
    vi.useFakeTimers()
    toast('一')
    vi.advanceTimersByTime(1000)
    toast('二', 'warn')
    toast('三', 'error')
    expect(appState.toasts.map((t) => t.message)).toEqual(['一', '二', '三'])
    vi.advanceTimersByTime(1799)
    expect(appState.toasts.map((t) => t.message)).toEqual(['一', '二', '三'])
    vi.advanceTimersByTime(1)
    expect(appState.toasts.map((t) => t.message)).toEqual(['二', '三'])
    vi.advanceTimersByTime(999)
    expect(appState.toasts.map((t) => t.message)).toEqual(['二', '三'])
    vi.advanceTimersByTime(1)
    expect(appState.toasts).toEqual([])
  })

  it('honours its own duration and removes the right toast by id', () => {
    vi.useFakeTimers()
    toast('长', 'success', 5000)
    toast('短', 'warn', 500)
    vi.advanceTimersByTime(500)
    expect(appState.toasts.map((t) => t.message)).toEqual(['长'])
    vi.advanceTimersByTime(4500)
    expect(appState.toasts).toEqual([])
  })
})

describe('confirmDialog', () => {
  it('opens with the default texts and yields true on OK', async () => {
    const answer = confirmDialog()
    expect(appState.dialog).toMatchObject({
      title: '操作确认',
      message: '确定要执行该操作吗？',
      okText: '确定',
      cancelText: '取消',
      danger: false,
    })
    closeDialog(true)
    expect(appState.dialog).toBeNull()
    await expect(answer).resolves.toBe(true)
  })

  it('takes the given texts and yields false otherwise', async () => {
    const answer = confirmDialog({ title: '删除资产', message: '确定删除吗？', okText: '删除', danger: true })
    expect(appState.dialog).toMatchObject({ title: '删除资产', message: '确定删除吗？', okText: '删除', cancelText: '取消', danger: true })
    closeDialog(false)
    await expect(answer).resolves.toBe(false)
  })

  it('clears the dialog before the waiting caller continues', async () => {
    let seen = 'unset'
    const answer = confirmDialog().then((ok) => {
      seen = appState.dialog
      return ok
    })
    closeDialog(true)
    await answer
    expect(seen).toBeNull()
  })

  it('answers a still open question false when a new one is asked', async () => {
    const first = confirmDialog({ title: '一' })
    const second = confirmDialog({ title: '二' })
    await expect(first).resolves.toBe(false)
    expect(appState.dialog.title).toBe('二')
    closeDialog(true)
    await expect(second).resolves.toBe(true)
  })

  it('closeDialog without a pending dialog does nothing', () => {
    expect(() => closeDialog(true)).not.toThrow()
    expect(appState.dialog).toBeNull()
  })
})
