// The page in the window's way (--start-secret) in a real Chromium: the start secret in the
// address buys the token once and leaves the address, the browser's menu and keys are kept
// from the page, and the program ends by itself when its page is closed.
import { test } from 'node:test'
import { browser, expect, startServer } from './harness.mjs'

async function openWindow(server) {
  const context = await (await browser()).newContext({ viewport: { width: 1280, height: 820 }, locale: 'zh-CN' })
  const page = await context.newPage()
  await page.goto(server.url)
  return { context, page }
}

// The program's own end, or null when it is still running after `ms`.
function endWithin(server, ms) {
  return Promise.race([server.exited, new Promise((r) => setTimeout(() => r(null), ms))])
}

test('the start secret buys the token once, and closing the page ends the program', async () => {
  const server = await startServer({ args: ['--start-secret'] })
  try {
    expect.match(server.url, /\/\?start=[0-9a-f]{48}$/)
    const { context, page } = await openWindow(server)
    await page.locator('input[name=confirm]').waitFor()
    expect.equal(page.url(), `${server.origin}/`)
    const token = await page.evaluate(() => sessionStorage.getItem('tallowbrook-token'))
    expect.match(token, /^[0-9a-f]{48}$/)
    expect.notEqual(token, server.startSecret)

    // The secret is spent: a second window on the same address gets no token and is refused.
    const again = await page.evaluate(async (secret) => {
      const r = await fetch('/api/start', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ secret }) })
      return { status: r.status, body: await r.text() }
    }, server.startSecret)
    expect.equal(again.status, 403)
    expect.equal(again.body.includes(token), false)
    const second = await openWindow(server)
    await second.page.waitForFunction(() => typeof window.App === 'object')
    const refused = await second.page.evaluate(() => window.App.GetSession().then(() => 'answered', (e) => e.message))
    expect.equal(refused, '访问被拒绝，请使用程序启动时显示的地址打开页面')
    await second.context.close()

    // The page still works with its token; the refused window, gone, ended nothing.
    expect.equal(await page.evaluate(() => window.App.GetSession()), null)
    expect.equal(await endWithin(server, 3000), null)

    await context.close()
    expect.deepEqual(await endWithin(server, 30000), { code: 0, signal: null })
  } finally {
    await server.stop()
  }
})

test('the window keeps the browser menu and the reload, find, print and developer keys from the page', async () => {
  const server = await startServer({ args: ['--start-secret'] })
  try {
    const { context, page } = await openWindow(server)
    await page.locator('input[name=confirm]').waitFor()
    await page.evaluate(() => {
      window.__loaded = true
      window.__seen = []
      window.addEventListener('keydown', (e) => {
        if (!['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) window.__seen.push(e.key)
      })
      window.addEventListener('contextmenu', (e) => window.__seen.push('menu:' + e.defaultPrevented))
    })
    for (const key of ['F5', 'Control+r', 'Control+Shift+R', 'Control+f', 'Control+p', 'F12', 'Control+Shift+I', 'Control+Shift+J', 'Control+Shift+C'])
      await page.keyboard.press(key)
    await page.mouse.click(300, 300, { button: 'right' })
    await page.keyboard.press('Escape')
    // Not reloaded, and none of the kept keys reached the page; the menu's click did.
    expect.deepEqual(await page.evaluate(() => [window.__loaded, window.__seen]), [true, ['menu:true', 'Escape']])
    await context.close()
    expect.deepEqual(await endWithin(server, 30000), { code: 0, signal: null })
  } finally {
    await server.stop()
  }
})
