import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { Window } from 'happy-dom'

// The bridge the shell serves with the page (shell/bridge.js), run in a window of its own
// against a stand-in for the program's HTTP answers: the window's start secret, its
// heartbeat and its lockdown.
const BRIDGE = readFileSync(join(import.meta.dirname, '../../shell/bridge.js'), 'utf8')
const TOKEN = 'b'.repeat(48)
const SECRET = 'a'.repeat(48)

function answer(status, body) {
  return { ok: status >= 200 && status < 300, status, json: async () => body }
}

// The program's side: /api/start buys TOKEN with SECRET once, calls answer null.
function program() {
  let used = false
  return vi.fn(async (url, init) => {
    if (url === '/api/start') {
      const { secret } = JSON.parse(init.body)
      if (used || secret !== SECRET) return answer(403, { error: 'forbidden' })
      used = true
      return answer(200, { token: TOKEN })
    }
    if (url === '/api/heartbeat') return answer(200, { ok: true })
    if (String(url).startsWith('/api/call/')) return answer(200, { ok: true, result: null })
    return answer(404, {})
  })
}

function load(mode, address, before) {
  const window = new Window({ url: address })
  before?.(window)
  const fetch = program()
  const script = BRIDGE.replace('__TB_CONFIG__', JSON.stringify({ names: ['GetSession'], mode }))
  new Function('window', 'document', 'fetch', script)(window, window.document, fetch)
  return { window, fetch }
}

const sent = (fetch, url) => fetch.mock.calls.filter(([u]) => u === url).map(([, init]) => init)

let opened = []
beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  for (const w of opened) w.happyDOM.abort()
  opened = []
  vi.useRealTimers()
})

function open(mode, address, before) {
  const page = load(mode, address, before)
  opened.push(page.window)
  return page
}

describe('the window bridge', () => {
  it('exchanges the start secret once, drops it from the address and calls with the token', async () => {
    const { window, fetch } = open('window', `http://127.0.0.1:4321/?start=${SECRET}#/assets`)
    expect(window.location.href).toBe('http://127.0.0.1:4321/#/assets')
    expect(await window.App.GetSession()).toBe(null)
    expect(sent(fetch, '/api/start').map((i) => JSON.parse(i.body))).toEqual([{ secret: SECRET }])
    expect(window.sessionStorage.getItem('tallowbrook-token')).toBe(TOKEN)
    const [call] = sent(fetch, '/api/call/GetSession')
    expect(call.headers['X-Tallowbrook-Token']).toBe(TOKEN)
  })

  it('keeps the token of a reloaded tab and exchanges nothing', async () => {
    const { window, fetch } = open('window', 'http://127.0.0.1:4321/', (w) => w.sessionStorage.setItem('tallowbrook-token', TOKEN))
    expect(await window.App.GetSession()).toBe(null)
    expect(sent(fetch, '/api/start')).toEqual([])
    expect(sent(fetch, '/api/call/GetSession')[0].headers['X-Tallowbrook-Token']).toBe(TOKEN)
    expect(sent(fetch, '/api/heartbeat').map((i) => i.body)).toEqual(['{}'])
  })

  it('without a token its calls are refused as today', async () => {
    const { window, fetch } = open('window', `http://127.0.0.1:4321/?start=${'c'.repeat(48)}`)
    fetch.mockImplementation(async (url) => (url === '/api/start' ? answer(403, {}) : answer(403, { error: 'forbidden' })))
    await expect(window.App.GetSession()).rejects.toThrow('访问被拒绝，请使用程序启动时显示的地址打开页面')
    expect(sent(fetch, '/api/heartbeat')).toEqual([])
  })

  it('beats every two seconds with the token and says when the page goes', async () => {
    const { window, fetch } = open('window', `http://127.0.0.1:4321/?start=${SECRET}`)
    await window.App.GetSession()
    expect(sent(fetch, '/api/heartbeat').map((i) => i.body)).toEqual(['{}'])
    await vi.advanceTimersByTimeAsync(4000)
    const beats = sent(fetch, '/api/heartbeat')
    expect(beats.map((i) => i.body)).toEqual(['{}', '{}', '{}'])
    expect(beats.every((i) => i.headers['X-Tallowbrook-Token'] === TOKEN && i.method === 'POST')).toBe(true)
    window.dispatchEvent(new window.Event('pagehide'))
    const last = sent(fetch, '/api/heartbeat').at(-1)
    expect(last.body).toBe('{"closing":true}')
    expect(last.keepalive).toBe(true)
    // Gone, the page beats no more: the program has been told.
    window.document.dispatchEvent(new window.Event('visibilitychange'))
    await vi.advanceTimersByTimeAsync(4000)
    expect(sent(fetch, '/api/heartbeat').length).toBe(4)
  })

  it('says when the page is out of sight, whose timers the browser may slow', async () => {
    const { window, fetch } = open('window', `http://127.0.0.1:4321/?start=${SECRET}`)
    await window.App.GetSession()
    let state = 'hidden'
    Object.defineProperty(window.document, 'visibilityState', { configurable: true, get: () => state })
    window.document.dispatchEvent(new window.Event('visibilitychange'))
    await vi.advanceTimersByTimeAsync(2000)
    state = 'visible'
    window.document.dispatchEvent(new window.Event('visibilitychange'))
    expect(sent(fetch, '/api/heartbeat').map((i) => i.body)).toEqual(['{}', '{"hidden":true}', '{"hidden":true}', '{}'])
  })

  const keys = [
    ['F5', {}, true],
    ['F3', {}, true],
    ['F7', {}, true],
    ['F12', {}, true],
    ['BrowserRefresh', {}, true],
    ['BrowserBack', {}, true],
    ['r', { ctrlKey: true }, true],
    ['R', { ctrlKey: true, shiftKey: true }, true],
    ['f', { ctrlKey: true }, true],
    ['g', { ctrlKey: true }, true],
    ['p', { ctrlKey: true }, true],
    ['u', { ctrlKey: true }, true],
    ['s', { ctrlKey: true }, true],
    ['I', { ctrlKey: true, shiftKey: true }, true],
    ['J', { ctrlKey: true, shiftKey: true }, true],
    ['C', { ctrlKey: true, shiftKey: true }, true],
    ['ArrowLeft', { altKey: true }, true],
    ['ArrowRight', { altKey: true }, true],
    ['Home', { altKey: true }, true],
    ['к', { ctrlKey: true, code: 'KeyR' }, true],
    ['c', { ctrlKey: true }, false],
    ['v', { ctrlKey: true }, false],
    ['i', { ctrlKey: true }, false],
    ['r', {}, false],
    ['Enter', {}, false],
    ['Escape', {}, false],
    ['ArrowLeft', {}, false],
    ['F2', {}, false],
    ['r', { ctrlKey: true, altKey: true }, false],
  ]
  it.each(keys)('key %s %o is kept from the page: %s', (key, mods, kept) => {
    const { window } = open('window', 'http://127.0.0.1:4321/')
    const reached = vi.fn()
    window.document.addEventListener('keydown', reached)
    const e = new window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods })
    window.document.body.dispatchEvent(e)
    expect(e.defaultPrevented).toBe(kept)
    expect(reached).toHaveBeenCalledTimes(kept ? 0 : 1)
  })

  it('shows no menu of the browser but lets the page see the click', () => {
    const { window } = open('window', 'http://127.0.0.1:4321/')
    const reached = vi.fn()
    window.document.addEventListener('contextmenu', reached)
    const e = new window.MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    window.document.body.dispatchEvent(e)
    expect(e.defaultPrevented).toBe(true)
    expect(reached).toHaveBeenCalledTimes(1)
  })

  it('plain browser mode keeps its keys, its menu and its token, and beats not', async () => {
    const { window, fetch } = open('http', `http://127.0.0.1:4321/?token=${TOKEN}`)
    expect(window.location.href).toBe('http://127.0.0.1:4321/')
    await window.App.GetSession()
    await vi.advanceTimersByTimeAsync(4000)
    expect(sent(fetch, '/api/heartbeat')).toEqual([])
    expect(sent(fetch, '/api/start')).toEqual([])
    const key = new window.KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true })
    window.document.body.dispatchEvent(key)
    const menu = new window.MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    window.document.body.dispatchEvent(menu)
    expect([key.defaultPrevented, menu.defaultPrevented]).toEqual([false, false])
  })
})
