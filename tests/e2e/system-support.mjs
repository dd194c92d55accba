// Helpers of the depreciation, report and system screen tests, on top of harness.mjs and the
// movement tests' helpers (login, seeding, menu, toasts, table cells).
import { execFileSync } from 'node:child_process'

export { createAdminAndLogIn, logIn, must, openMenu, seedAssets, tableRows, toast } from './movements-support.mjs'

// Every row of the first sheet as its cell values, read by an independent reader.
export function readWorkbook(file) {
  const script = [
    'import json, sys, openpyxl',
    'ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]',
    'print(json.dumps({"sheet": ws.title, "rows": [list(r) for r in ws.iter_rows(values_only=True)]}, ensure_ascii=False))',
  ].join('\n')
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }))
}

// The cell texts of a table's footer rows.
export function footerRows(table) {
  return table
    .locator('tfoot tr')
    .evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim())))
}

// The toasts on display, without the greetings of the login.
export async function shownToasts(page) {
  const all = await page.locator('.toast .toast-text').allTextContents()
  return all.filter((t) => !t.startsWith('欢迎回来') && t !== '管理员账号创建成功')
}
