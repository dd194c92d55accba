// A whole stocktake done from the keyboard alone, as a clerk with a keyboard-wedge scanner does
// it: scans, a button pressed between scans, a scan arriving while a button holds the focus, a
// mistyped code removed, the write-off, leaving and coming back, and the completion; the stored
// sheet and its exported report carry the shortage.
import path from 'node:path'
import { appTest, expect as assert } from './harness.mjs'
import { localDate } from './movements-support.mjs'
import { createAdminAndLogIn, must, openMenu, readWorkbook, seedAssets, toast } from './system-support.mjs'

// As a scanner does: the code typed key by key into whatever holds the focus, then Enter.
async function scanCode(page, code) {
  await page.keyboard.type(code, { delay: 5 })
  await page.keyboard.press('Enter')
}

// Tab (or Shift+Tab) until the focus is on the element the selector names.
async function tabTo(page, selector, { back = false } = {}) {
  for (let i = 0; i < 80; i++) {
    if (await page.evaluate((s) => !!document.activeElement?.matches(s), selector)) return
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab')
  }
  throw new Error(`the focus never reached ${selector}`)
}

function focusIsOnScanBox(page) {
  return page.waitForFunction(() => document.activeElement?.name === 'scanCode')
}

async function figure(page, text) {
  await page.locator('[data-figure=scanned]', { hasText: text }).waitFor()
}

appTest('a stocktake is done with a scanner and the keyboard alone, and its report has the shortage', async ({ page, server, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [a1, a2, a3, a4, laptop] = await seedAssets(ui, [
    { name: '打印机', category: '办公设备', dept: '行政部', owner: '李四' },
    { name: '碎纸机', category: '办公设备', dept: '财务部', owner: '赵六' },
    { name: '投影仪', category: '办公设备', dept: '信息中心', owner: '张三' },
    { name: '会议平板', category: '办公设备', dept: '行政部', owner: '李四' },
    { name: '联想笔记本', category: '电子设备', dept: '信息中心', owner: '张三' },
  ])
  const { take } = await must(ui, 'CreateStocktake', { name: '办公设备季度盘点', takeDate: localDate(), scopeType: '按分类', scopeValue: '办公设备' })
  const takeNo = take.takeNo
  await openMenu(page, '资产盘点')
  await page.locator('.stocktake-table tr', { hasText: takeNo }).locator('[data-act=open]').click()
  await page.locator('.page-desc', { hasText: takeNo }).waitFor()
  await focusIsOnScanBox(page)
  const lines = page.locator('.line-table')
  const confirm = page.locator('.confirm-mask')

  await scanCode(page, a1)
  await figure(page, '已扫描 1 / 4')

  // A button pressed from the keyboard between two scans: the next scan is a scan, never a
  // second press of the button.
  await tabTo(page, '[data-act=save]', { back: true })
  await page.keyboard.press('Enter')
  await toast(page, '盘点明细已保存')
  await focusIsOnScanBox(page)
  await scanCode(page, a2)
  await figure(page, '已扫描 2 / 4')
  await lines.locator(`tr[data-asset="${a2}"].line-scanned`).waitFor()

  // A scan arriving while a button holds the focus lands in the box; its Enter opens nothing.
  await tabTo(page, '[data-act=camera]')
  await scanCode(page, a3)
  await figure(page, '已扫描 3 / 4')
  assert.equal(await page.locator('.modal-mask').count(), 0)
  assert.equal(await page.locator('input[name=scanCode]').inputValue(), '')

  // An asset of another category is told by its category, the sheet's scope.
  await scanCode(page, laptop)
  await toast(page, `${laptop} 不在本次盘点范围内（电子设备）`)
  await page.locator('[data-panel=outOfScope]', { hasText: laptop }).waitFor()

  // A mistyped code is taken off the list again.
  await scanCode(page, 'ZC-TYPO-1')
  await toast(page, '未找到资产：ZC-TYPO-1')
  await page.locator('[data-panel=unknown]', { hasText: 'ZC-TYPO-1' }).waitFor()
  await tabTo(page, '[data-act=remove-code]')
  await page.keyboard.press('Enter')
  await page.locator('[data-panel=unknown]').waitFor({ state: 'detached' })
  await focusIsOnScanBox(page)

  // Completing now would record the line no scan found as found: the question says so.
  await tabTo(page, '[data-act=finish]', { back: true })
  await page.keyboard.press('Enter')
  assert.equal(await confirm.locator('.confirm-message').textContent(), '还有 1 项资产未扫描，将按账面数量记为正常。确定完成吗？')
  await page.keyboard.press('Escape')
  await confirm.waitFor({ state: 'detached' })
  await focusIsOnScanBox(page)

  // The write-off, from the keyboard: the dialog's focus starts on 取消.
  await tabTo(page, '[data-act=mark-missing]')
  await page.keyboard.press('Enter')
  assert.equal(await confirm.locator('.confirm-message').textContent(), '将 1 项未扫描资产的实盘数量设为 0，确定吗？')
  await page.keyboard.press('Tab')
  await page.keyboard.press('Enter')
  await confirm.waitFor({ state: 'detached' })
  await focusIsOnScanBox(page)
  assert.equal(await lines.locator(`tr[data-asset="${a4}"] .tag`).textContent(), '盘亏')

  // Leaving at once and coming back: the write-off was kept like a scan, so nothing is asked.
  await tabTo(page, '.back-link', { back: true })
  await page.keyboard.press('Enter')
  await page.locator('.stocktake-table tr', { hasText: takeNo }).waitFor()
  assert.equal(await confirm.count(), 0)
  await tabTo(page, '.stocktake-table [data-act=open]')
  await page.keyboard.press('Enter')
  await page.locator('.page-desc', { hasText: takeNo }).waitFor()
  await focusIsOnScanBox(page)
  await figure(page, '已扫描 3 / 4')
  const missing = lines.locator(`tr[data-asset="${a4}"]`)
  assert.equal(await missing.locator('input[name=realQty]').inputValue(), '0')
  assert.equal(await missing.locator('.tag').textContent(), '盘亏')

  // A note typed and not saved: leaving asks, and staying keeps the note.
  await tabTo(page, `tr[data-asset="${a4}"] input[name=diffNote]`)
  await page.keyboard.type('盘点未见')
  await tabTo(page, '.back-link', { back: true })
  await page.keyboard.press('Enter')
  await confirm.locator('.modal-title', { hasText: '离开盘点明细' }).waitFor()
  assert.equal(await confirm.locator('.confirm-message').textContent(), '盘点明细有未保存的修改，离开后这些修改将丢失。确定离开吗？')
  await page.keyboard.press('Escape')
  await confirm.waitFor({ state: 'detached' })
  await focusIsOnScanBox(page)
  assert.equal(await missing.locator('input[name=diffNote]').inputValue(), '盘点未见')
  // Closing or reloading the tab asks too, in the browser's own words; staying keeps the note.
  const asked = new Promise((resolve) =>
    page.once('dialog', async (d) => {
      await d.dismiss()
      resolve(d.type())
    }),
  )
  await page.evaluate(() => location.reload())
  assert.equal(await asked, 'beforeunload')
  assert.equal(await missing.locator('input[name=diffNote]').inputValue(), '盘点未见')

  // Completing: every line is scanned or written off, so the usual question.
  await tabTo(page, '[data-act=finish]', { back: true })
  await page.keyboard.press('Enter')
  assert.equal(await confirm.locator('.confirm-message').textContent(), '完成盘点后明细将不可修改，确定要提交吗？')
  await page.keyboard.press('Tab')
  await page.keyboard.press('Enter')
  await toast(page, '盘点已完成')
  await page.locator('.page-title .tag', { hasText: '已完成' }).waitFor()

  const stored = await must(ui, 'GetStocktake', takeNo)
  assert.deepEqual(
    [stored.take.status, stored.take.planQty, stored.take.realQty, stored.take.gainQty, stored.take.lossQty],
    ['已完成', 4, 3, 0, 1],
  )
  assert.deepEqual(stored.items.map((i) => [i.assetNo, i.realQty, i.diffType, i.diffNote, !!i.scannedAt]), [
    [a1, 1, '正常', '', true],
    [a2, 1, '正常', '', true],
    [a3, 1, '正常', '', true],
    [a4, 0, '盘亏', '盘点未见', false],
  ])
  assert.deepEqual(
    stored.extraCodes.map((c) => [c.code, c.kind, c.name, c.category]),
    [[laptop, 'outOfScope', '联想笔记本', '电子设备']],
  )

  // The exported report, from the keyboard too.
  await tabTo(page, '[data-act=export]', { back: true })
  await page.keyboard.press('Enter')
  await ui.answerSave('盘点报告.xlsx')
  const file = path.join(server.exportDir, '盘点报告.xlsx')
  await toast(page, `盘点报告已导出：${file}`)
  const book = readWorkbook(file)
  assert.equal(book.sheet, takeNo)
  const rows = book.rows.filter((r) => [a1, a2, a3, a4].includes(r[0]))
  assert.deepEqual(rows.map((r) => [r[0], r[6], r[7], r[8]]), [
    [a1, 1, '正常', null],
    [a2, 1, '正常', null],
    [a3, 1, '正常', null],
    [a4, 0, '盘亏', '盘点未见'],
  ])
  assert.deepEqual(book.rows.find((r) => r[0] === '合计').slice(5, 8), [4, 3, '盘盈 0 / 盘亏 1'])
  assert.deepEqual(errors, [])
})
