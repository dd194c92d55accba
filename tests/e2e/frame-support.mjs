// Helpers of the frame, login and dashboard tests, on top of harness.mjs and the movement
// tests' helpers.
import { execFileSync } from 'node:child_process'
import path from 'node:path'
import zlib from 'node:zlib'
import { expect } from './harness.mjs'

export { createAdminAndLogIn, must, openMenu, seedAssets, tableRows, toast, localDate } from './movements-support.mjs'

// Rows of a query against the program's database file, read by the sqlite3 command-line tool.
export function sql(server, query) {
  const out = execFileSync('sqlite3', ['-json', path.join(server.dataDir, 'tallowbrook.db'), query], { encoding: 'utf8' })
  return out.trim() === '' ? [] : JSON.parse(out)
}

// The operation log, oldest first, without the time.
export function logRows(server) {
  return sql(server, 'SELECT user_name, role, action, target, source FROM oper_log ORDER BY id').map((r) => [
    r.user_name,
    r.role,
    r.action,
    r.target,
    r.source,
  ])
}

// Holds the page's next call of `name` until release(); `seen` resolves when it was made.
// Lets a test look at what the page shows while the call runs, without any waiting on time.
export async function holdCall(page, name) {
  let release
  let arrived
  const gate = new Promise((r) => (release = r))
  const seen = new Promise((r) => (arrived = r))
  await page.route(
    `**/api/call/${name}`,
    async (route) => {
      arrived()
      await gate
      await route.continue()
    },
    { times: 1 },
  )
  return { seen, release }
}

// The colour of one pixel of the page as drawn, [r, g, b]. A one-pixel PNG needs no unfiltering:
// every filter predicts 0 for the first pixel of the first row.
export async function pixel(page, x, y) {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } })
  let pos = 8
  let colourType = 0
  const idat = []
  while (pos < png.length) {
    const len = png.readUInt32BE(pos)
    const type = png.toString('ascii', pos + 4, pos + 8)
    const data = png.subarray(pos + 8, pos + 8 + len)
    if (type === 'IHDR') colourType = data[9]
    if (type === 'IDAT') idat.push(data)
    pos += 12 + len
  }
  expect.ok(colourType === 2 || colourType === 6, `unexpected PNG colour type ${colourType}`)
  const raw = zlib.inflateSync(Buffer.concat(idat))
  return [raw[1], raw[2], raw[3]]
}

// The login form in login mode: fills it and submits with the button.
export async function logIn(page, username, password) {
  await page.locator('input[name=username]').fill(username)
  await page.locator('input[name=password]').fill(password)
  await page.locator('.login-page button[type=submit]').click()
}

// The login form in login mode is on screen (not the first-administrator form).
export async function waitLoginForm(page) {
  await page.locator('.login-heading', { hasText: '登录系统' }).waitFor()
}

// The computed value of a CSS property of the first element of a locator.
export function style(locator, property) {
  return locator.first().evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property)
}

// The sidebar as the user sees it: each group's label and its entries, and the highlighted one.
export async function sidebar(page) {
  return page.locator('.sidebar').evaluate((nav) => ({
    groups: [...nav.querySelectorAll('.menu-group')].map((g) => [
      g.querySelector('.menu-group-label').textContent.trim(),
      ...[...g.querySelectorAll('.menu-item')].map((b) => b.textContent.trim()),
    ]),
    active: [...nav.querySelectorAll('.menu-item.active')].map((b) => b.textContent.trim()),
  }))
}
