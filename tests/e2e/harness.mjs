// End-to-end harness: the real executable in browser mode over a temporary data directory,
// Debian's Chromium driven by playwright-core (from frontend/node_modules), and helpers for
// the screens' tests. Tests run with `node --test tests/e2e/` (see `make test`).
//
//   import { appTest, expect } from './harness.mjs'
//   appTest('登录后显示首页', async ({ page, server, ui }) => {
//     await ui.fill('用户名', 'admin')
//     await ui.click('登录')
//     await ui.see('首页')
//   })
//
// Each appTest gets a fresh server (its own data, export and temporary folders), a fresh
// browser context with the page loaded through the token URL, and a screenshot plus the page's
// console in build/e2e-artifacts/ when it fails.
import { spawn, execFileSync } from 'node:child_process'
import { createRequire } from 'node:module'
import { mkdtempSync, mkdirSync, rmSync, existsSync, readdirSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { test, after } from 'node:test'
import assert from 'node:assert/strict'

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
export const EXE = process.env.TALLOWBROOK_EXE || path.join(ROOT, 'build', 'tallowbrook')
export const ARTIFACTS = process.env.TB_E2E_ARTIFACTS || path.join(ROOT, 'build', 'e2e-artifacts')
export const expect = assert

const require = createRequire(path.join(ROOT, 'frontend', 'package.json'))
const { chromium } = require('playwright-core')

const LINE = /^Tallowbrook serving on (http:\/\/127\.0\.0\.1:(\d+)\/)\?(token|start)=([0-9a-f]+)$/

// Starts `tallowbrook --serve` on a free port with temporary folders. `env` adds variables;
// `prepareData(dir)` may fill the (empty) data directory before the program opens it; `args`
// are added to the command line (with --start-secret the address carries `startSecret`
// instead of the token).
export async function startServer({ env = {}, prepareData, args = [] } = {}) {
  if (!existsSync(EXE)) throw new Error(`${EXE} does not exist: build it first (make build)`)
  const root = mkdtempSync(path.join(tmpdir(), 'tallowbrook-e2e-'))
  const dirs = {}
  for (const d of ['data', 'exports', 'home', 'tmp']) {
    dirs[d] = path.join(root, d)
    mkdirSync(dirs[d])
  }
  if (prepareData) await prepareData(dirs.data)
  // Through setpriv (util-linux), so that the kernel kills the server when this process ends
  // however it ends (a failed assertion, a crash, the runner's time limit): none outlives its test.
  const proc = spawn('setpriv', ['--pdeathsig', 'KILL', '--', EXE, '--serve', '--port', '0', '--export-dir', dirs.exports, ...args], {
    env: { ...process.env, TALLOWBROOK_DATA_DIR: dirs.data, HOME: dirs.home, TMPDIR: dirs.tmp, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let stderr = ''
  proc.stderr.on('data', (b) => { stderr += b })
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })))
  const line = await new Promise((resolve, reject) => {
    let out = ''
    const timer = setTimeout(() => reject(new Error('no address line within 60 s: ' + stderr)), 60000)
    proc.stdout.on('data', (b) => {
      out += b
      const nl = out.indexOf('\n')
      if (nl >= 0) {
        clearTimeout(timer)
        resolve(out.slice(0, nl))
      }
    })
    exited.then(({ code, signal }) => reject(new Error(`server ended (${code ?? signal}): ${stderr}`)))
  })
  const m = LINE.exec(line)
  if (!m) throw new Error('unexpected address line: ' + line)
  const origin = m[1].replace(/\/$/, '')
  const server = {
    line,
    url: line.slice('Tallowbrook serving on '.length),
    origin,
    port: Number(m[2]),
    token: m[3] === 'token' ? m[4] : '',
    startSecret: m[3] === 'start' ? m[4] : '',
    dataDir: dirs.data,
    exportDir: dirs.exports,
    tempDir: dirs.tmp,
    proc,
    get stderr() { return stderr },
    // A bound operation over HTTP, as the page's bridge makes it: the whole {ok, result|error}.
    async call(name, ...args) {
      const res = await fetch(`${origin}/api/call/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Tallowbrook-Token': server.token },
        body: JSON.stringify(args),
      })
      assert.equal(res.status, 200, `${name}: HTTP ${res.status}`)
      return res.json()
    },
    // The result of a call that must succeed.
    async ok(name, ...args) {
      const r = await server.call(name, ...args)
      assert.equal(r.ok, true, `${name} failed: ${r.error}`)
      return r.result
    },
    // Creates the first administrator (admin / Admin123, 管理员甲) without the page.
    async createAdmin() {
      await server.ok('CreateFirstAdmin', 'admin', '管理员甲', 'Admin123')
    },
    // SIGTERM; resolves with {code, signal} once the process has ended.
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM')
      const r = await exited
      rmSync(root, { recursive: true, force: true })
      return r
    },
    exited,
  }
  return server
}

// Debian's Chromium; never a downloaded browser. The sandbox needs an unprivileged user.
export function chromiumPath() {
  const p = process.env.CHROMIUM || execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim()
  if (!p) throw new Error('chromium is not installed (scripts/install-deps)')
  return p
}

let sharedBrowser = null
export async function browser() {
  if (!sharedBrowser) {
    const args = ['--disable-gpu', '--disable-dev-shm-usage', '--lang=zh-CN']
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox')
    sharedBrowser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args })
  }
  return sharedBrowser
}
after(async () => {
  if (sharedBrowser) await sharedBrowser.close()
  sharedBrowser = null
})

// A new browser context showing the program's page, loaded through the token URL; resolves
// once window.App exists. `viewport` defaults to the desktop window's size.
// `timezoneId` sets the page's zone (the host's when absent).
export async function openPage(server, { viewport = { width: 1280, height: 820 }, timezoneId } = {}) {
  const b = await browser()
  const context = await b.newContext({ viewport, locale: 'zh-CN', acceptDownloads: false, timezoneId })
  const page = await context.newPage()
  const consoleLines = []
  page.on('console', (m) => consoleLines.push(`[${m.type()}] ${m.text()}`))
  page.on('pageerror', (e) => consoleLines.push(`[pageerror] ${e.stack || e}`))
  await page.goto(server.url)
  await page.waitForFunction(() => typeof window.App === 'object')
  return { context, page, consoleLines }
}

// Helpers for screens, by the texts the user sees.
export function uiHelpers(page) {
  const ui = {
    // Clicks a button (or, failing that, any element) with exactly this text.
    async click(text, { exact = true } = {}) {
      const button = page.getByRole('button', { name: text, exact })
      if (await button.count()) return button.first().click()
      return page.getByText(text, { exact }).first().click()
    },
    // Fills the field whose label or placeholder is `label`.
    async fill(label, value) {
      const byLabel = page.getByLabel(label, { exact: true })
      if (await byLabel.count()) return byLabel.first().fill(value)
      return page.getByPlaceholder(label, { exact: true }).first().fill(value)
    },
    // Waits until the text is visible.
    async see(text, { exact = false, timeout = 10000 } = {}) {
      await page.getByText(text, { exact }).first().waitFor({ state: 'visible', timeout })
    },
    // Waits until the text is gone.
    async notSee(text, { exact = false, timeout = 10000 } = {}) {
      await page.getByText(text, { exact }).first().waitFor({ state: 'hidden', timeout })
    },
    // The in-page save dialog of browser mode: types the name and saves; gives the dialog's
    // proposed name. The file lands in server.exportDir.
    async answerSave(name) {
      const d = page.locator('[data-tb-dialog="save"]')
      await d.waitFor({ state: 'visible' })
      const proposed = await d.locator('[data-tb-field="name"]').inputValue()
      if (name !== undefined) await d.locator('[data-tb-field="name"]').fill(name)
      await d.locator('[data-tb-action="ok"]').click()
      await d.waitFor({ state: 'detached' })
      return proposed
    },
    // The in-page open dialog: picks the file at `filePath` and opens it.
    async answerOpen(filePath) {
      const d = page.locator('[data-tb-dialog="open"]')
      await d.waitFor({ state: 'visible' })
      await d.locator('[data-tb-field="file"]').setInputFiles(filePath)
      await d.locator('[data-tb-action="ok"]').click()
      await d.waitFor({ state: 'detached' })
    },
    // Cancels whichever in-page file dialog is showing.
    async cancelDialog() {
      const d = page.locator('[data-tb-dialog]')
      await d.waitFor({ state: 'visible' })
      await d.locator('[data-tb-action="cancel"]').click()
      await d.waitFor({ state: 'detached' })
    },
    // window.App.<name>(...args) in the page: resolves with {ok, result} or {ok: false, error},
    // and the error's kind when it has one.
    async call(name, ...args) {
      return page.evaluate(async ([n, a]) => {
        try {
          return { ok: true, result: await window.App[n](...a) }
        } catch (e) {
          const out = { ok: false, error: e.message, isError: e instanceof Error }
          if (e.kind !== undefined) out.kind = e.kind
          return out
        }
      }, [name, args])
    },
  }
  return ui
}

function artifactName(name) {
  return name.replace(/[^\p{L}\p{N}_-]+/gu, '_').slice(0, 120)
}

// A test with its own server and page. On failure the screenshot and the page's console go to
// ARTIFACTS/<test name>.png / .log. Options: test options of node:test plus `viewport`,
// `prepareData` (see startServer) and `timezone`, an IANA zone that the program (TZ) and the
// page both keep, so a test can name "today" without reading the host's zone.
export function appTest(name, fn, options = {}) {
  const { viewport, prepareData, timezone, ...testOptions } = options
  return test(name, { timeout: 120000, ...testOptions }, async (t) => {
    const server = await startServer({ prepareData, env: timezone ? { TZ: timezone } : {} })
    let opened = null
    try {
      opened = await openPage(server, { viewport, timezoneId: timezone })
      const ui = uiHelpers(opened.page)
      await fn({ page: opened.page, context: opened.context, server, ui, t })
    } catch (err) {
      if (opened) {
        mkdirSync(ARTIFACTS, { recursive: true })
        const base = path.join(ARTIFACTS, artifactName(name))
        await opened.page.screenshot({ path: base + '.png', fullPage: true }).catch(() => {})
        writeFileSync(base + '.log', opened.consoleLines.join('\n') + '\n--- server stderr ---\n' + server.stderr)
        err.message += `\n(screenshot: ${base}.png)`
      }
      throw err
    } finally {
      if (opened) await opened.context.close().catch(() => {})
      await server.stop()
    }
  })
}

// The calendar date in `zone`, YYYY-MM-DD, moved by whole days (never by 24-hour steps, which a
// 25-hour day would skip or repeat).
export function dateIn(zone, offsetDays = 0) {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat('en-CA', { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit' })
      .formatToParts(new Date())
      .map((p) => [p.type, Number(p.value)]),
  )
  return new Date(Date.UTC(parts.year, parts.month - 1, parts.day + offsetDays)).toISOString().slice(0, 10)
}

// Names of the regular files directly in `dir`, sorted.
export function filesIn(dir) {
  return readdirSync(dir, { withFileTypes: true }).filter((e) => e.isFile()).map((e) => e.name).sort()
}
