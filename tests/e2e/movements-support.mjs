// Drives the issue, stocktake and disposal screens in a real Chromium against the program in
// browser mode, each test file on a fresh data folder.
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

const repo = fileURLToPath(new URL('../..', import.meta.url))
// playwright-core is installed with the page's own packages.
const requireFromFrontend = createRequire(join(repo, 'frontend', 'package.json'))
const { chromium } = requireFromFrontend('playwright-core')

export const PROGRAM = process.env.TALLOWBROOK_BIN || join(repo, 'build', 'tallowbrook')
export const CHROMIUM = process.env.CHROMIUM_BIN || '/usr/bin/chromium'

// Starts `tallowbrook --serve` on a free port and waits for the line with its address.
export async function startProgram() {
  const dataDir = mkdtempSync(join(tmpdir(), 'tb-movements-'))
  const exportDir = join(dataDir, 'exports')
  const child = spawn(PROGRAM, ['--serve', '--port', '0', '--export-dir', exportDir], {
    env: { ...process.env, TALLOWBROOK_DATA_DIR: dataDir },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let stderr = ''
  child.stderr.on('data', (d) => (stderr += d))
  const url = await new Promise((resolve, reject) => {
    let out = ''
    child.stdout.on('data', (d) => {
      out += d
      const m = out.match(/serving on (http:\/\/\S+)/)
      if (m) resolve(m[1])
    })
    child.on('exit', (code) => reject(new Error(`tallowbrook exited (${code}) before serving: ${stderr}`)))
    child.on('error', reject)
  })
  const exited = new Promise((resolve) => child.on('exit', resolve))
  return {
    url,
    dataDir,
    exportDir,
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM')
      await exited
      rmSync(dataDir, { recursive: true, force: true })
    },
  }
}

export async function openBrowser() {
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] })
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, locale: 'zh-CN' })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  return { browser, page, errors }
}

// First start: creates the administrator through the form and logs in.
export async function createAdminAndLogIn(page, url) {
  await page.goto(url)
  await page.getByText('创建管理员账号', { exact: true }).waitFor()
  await page.fill('input[name=username]', 'admin')
  await page.fill('input[name=name]', '管理员')
  const passwords = page.locator('input[type=password]')
  await passwords.nth(0).fill('secret1')
  await passwords.nth(1).fill('secret1')
  await page.click('button[type=submit]')
  await page.locator('.layout').waitFor()
}

const assetDefaults = {
  assetNo: '',
  category: '电子设备',
  model: '',
  brand: '',
  dept: '行政部',
  owner: '钱七',
  location: '',
  purchaseDate: '2025-01-10',
  price: 3000,
  status: '在用',
  lifeYears: 5,
  residualRate: 5,
  remark: '',
  images: [],
}

// Registers assets through the page's own bridge; answers their numbers in order.
export async function seedAssets(page, assets) {
  const numbers = []
  for (const a of assets) {
    const saved = await call(page, 'SaveAsset', { ...assetDefaults, ...a })
    numbers.push(saved.assetNo)
  }
  return numbers
}

// Calls a bound operation from inside the page, as the screens do.
export function call(page, name, ...args) {
  return page.evaluate(([n, a]) => window.App[n](...a), [name, args])
}

export async function openMenu(page, label) {
  await page.locator('.menu-item', { hasText: label }).click()
}

// Waits for a toast with exactly this text.
export async function toast(page, text) {
  await page.locator('.toast .toast-text', { hasText: text }).first().waitFor()
}

export function localDate(offsetDays = 0) {
  const d = new Date()
  d.setDate(d.getDate() + offsetDays)
  const pad = (n) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

// The cell texts of the rows of a table body.
export async function tableRows(locator) {
  return locator.locator('tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim())),
  )
}
