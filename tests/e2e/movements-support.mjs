// Helpers shared by the issue, stocktake and disposal screen tests, on top of harness.mjs.
import { expect } from './harness.mjs'

// First start: creates the administrator through the form and logs in. Collects the page's
// script errors from here on, so a test can assert that none happened.
export async function createAdminAndLogIn(page) {
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  await page.locator('input[name=confirm]').waitFor()
  await page.fill('input[name=username]', 'admin')
  await page.fill('input[name=name]', '管理员')
  await page.fill('input[name=password]', 'secret1')
  await page.fill('input[name=confirm]', 'secret1')
  await page.click('button[type=submit]')
  await page.locator('.layout').waitFor()
  return errors
}

// Logs the administrator of createAdminAndLogIn in again from the login form.
export async function logIn(page) {
  await page.locator('input[name=username]').waitFor()
  await page.fill('input[name=username]', 'admin')
  await page.fill('input[name=password]', 'secret1')
  await page.click('button[type=submit]')
  await page.locator('.layout').waitFor()
}

// A bound operation called from inside the page, as the screens call it; must succeed.
export async function must(ui, name, ...args) {
  const r = await ui.call(name, ...args)
  expect.equal(r.ok, true, `${name} failed: ${r.error}`)
  return r.result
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

// Registers assets as the asset form would; gives their numbers in order.
export async function seedAssets(ui, assets) {
  const numbers = []
  for (const a of assets) numbers.push((await must(ui, 'SaveAsset', { ...assetDefaults, ...a })).assetNo)
  return numbers
}

export async function openMenu(page, label) {
  await page.locator('.sidebar .menu-item', { hasText: label }).click()
}

// Waits for a toast with this text.
export async function toast(page, text) {
  await page.locator('.toast .toast-text', { hasText: text }).first().waitFor()
}

export function localDate(offsetDays = 0) {
  const d = new Date()
  d.setDate(d.getDate() + offsetDays)
  const pad = (n) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

// The cell texts of the body rows of a table, tick boxes left out.
export function tableRows(table) {
  return table
    .locator('tbody tr')
    .evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td:not(.tick-col)')].map((td) => td.textContent.trim())))
}
