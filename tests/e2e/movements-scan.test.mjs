// Counting a stocktake with a keyboard-wedge scanner (keystrokes, then Enter), pausing it over
// a reload and completing it; issuing and returning a batch of assets by scan.
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, localDate, must, openMenu, seedAssets, tableRows, toast } from './movements-support.mjs'

// As a scanner does: the code typed key by key into the focused field, then Enter.
async function scanCode(page, code) {
  await page.keyboard.type(code, { delay: 5 })
  await page.keyboard.press('Enter')
}

async function openSheet(page, takeNo) {
  await openMenu(page, '资产盘点')
  await page.locator('.stocktake-table tr', { hasText: takeNo }).locator('[data-act=open]').click()
  await page.locator('.page-desc', { hasText: takeNo }).waitFor()
  await page.locator('input[name=scanCode]').waitFor()
}

function scanFigure(page) {
  return page.locator('[data-figure=scanned]').textContent()
}

appTest('a stocktake is counted with a scanner alone, paused over a reload and completed', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [a1, a2, a3, other] = await seedAssets(ui, [
    { name: '联想笔记本', dept: '信息中心', owner: '张三' },
    { name: '交换机', dept: '信息中心', owner: '张三', category: '办公设备' },
    { name: '显示器', dept: '信息中心', owner: '张三' },
    { name: '投影仪', dept: '行政部', owner: '李四', category: '办公设备' },
  ])
  const { take } = await must(ui, 'CreateStocktake', { name: '信息中心扫码盘点', takeDate: localDate(), scopeType: '按部门', scopeValue: '信息中心' })
  const takeNo = take.takeNo
  // A line typed down to 0 beforehand: the scan counts its book quantity.
  const items = (await must(ui, 'GetStocktake', takeNo)).items
  await must(ui, 'SaveStocktake', takeNo, items.map((i) => ({ assetNo: i.assetNo, bookQty: i.bookQty, realQty: i.assetNo === a2 ? 0 : i.realQty, diffNote: '' })), false)
  await openSheet(page, takeNo)

  const box = page.locator('input[name=scanCode]')
  assert.equal(await box.getAttribute('placeholder'), '扫描条码或输入资产编号后回车')
  assert.equal(await box.evaluate((el) => el === document.activeElement), true)
  assert.equal(await scanFigure(page), '已扫描 0 / 3')

  const lines = page.locator('.line-table')
  const cases = [
    { code: `  ${a2} `, figure: '已扫描 1 / 3', toast: null, row: a2 },
    { code: a2, figure: '已扫描 1 / 3', toast: `重复扫描：${a2}` },
    { code: other, figure: '已扫描 1 / 3', toast: `${other} 不在本次盘点范围内（行政部）` },
    { code: '6901234567892', figure: '已扫描 1 / 3', toast: '未找到资产：6901234567892' },
    { code: a1, figure: '已扫描 2 / 3', toast: null, row: a1 },
  ]
  for (const c of cases) {
    await scanCode(page, c.code)
    await page.locator('[data-figure=scanned]', { hasText: c.figure }).waitFor()
    if (c.toast) await toast(page, c.toast)
    if (c.row) await lines.locator(`tr[data-asset="${c.row}"].line-scanned.row-flash`).waitFor()
    // The box is empty and focused again for the next scan.
    assert.equal(await box.inputValue(), '')
    assert.equal(await box.evaluate((el) => el === document.activeElement), true)
  }
  // The scanned line that stood at 0 now counts its book quantity.
  assert.equal(await lines.locator(`tr[data-asset="${a2}"] input[name=realQty]`).inputValue(), '1')
  assert.deepEqual(await tableRows(page.locator('[data-panel=outOfScope] table')), [[other, '投影仪', '行政部', '办公设备']])
  assert.deepEqual((await tableRows(page.locator('[data-panel=unknown] table'))).map((r) => r[0]), ['6901234567892'])

  // Only the line not yet scanned.
  await page.getByLabel('只看未扫描').check()
  assert.deepEqual(await lines.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => tr.dataset.asset)), [a3])
  await page.getByLabel('只看未扫描').uncheck()

  // Every scan was kept as it came: a reload in the middle loses none of it.
  await page.waitForFunction(
    async ([no]) => {
      const d = await window.App.GetStocktake(no)
      return d.items.filter((i) => i.scannedAt).length === 2 && d.extraCodes.length === 2
    },
    [takeNo],
  )
  await page.reload()
  // A reload starts a new session: log in again as after a restart.
  await page.locator('input[name=username]').waitFor()
  await page.fill('input[name=username]', 'admin')
  await page.fill('input[name=password]', 'secret1')
  await page.click('button[type=submit]')
  await page.locator('.layout').waitFor()
  await openSheet(page, takeNo)
  assert.equal(await scanFigure(page), '已扫描 2 / 3')
  assert.equal(await page.locator('[data-panel=outOfScope] tbody tr').count(), 1)
  assert.equal(await page.locator('[data-panel=unknown] tbody tr').count(), 1)
  await page.locator('input[name=scanCode]').focus()
  await scanCode(page, a1)
  await toast(page, `重复扫描：${a1}`)

  // The line not scanned is written off after the confirm.
  await page.getByRole('button', { name: '未扫描的记为盘亏' }).click()
  const confirm = page.locator('.confirm-mask')
  assert.equal(await confirm.locator('.confirm-message').textContent(), '将 1 项未扫描资产的实盘数量设为 0，确定吗？')
  await confirm.getByRole('button', { name: '确定' }).click()
  const missing = lines.locator(`tr[data-asset="${a3}"]`)
  assert.equal(await missing.locator('input[name=realQty]').inputValue(), '0')
  assert.equal(await missing.locator('.tag').textContent(), '盘亏')

  // Completing works as before.
  await missing.locator('input[name=diffNote]').fill('扫描未见')
  await page.getByRole('button', { name: '完成盘点' }).click()
  await confirm.getByRole('button', { name: '完成盘点' }).click()
  await toast(page, '盘点已完成')
  await page.locator('.page-title .tag', { hasText: '已完成' }).waitFor()
  assert.equal(await page.locator('input[name=scanCode]').count(), 0)

  const stored = await must(ui, 'GetStocktake', takeNo)
  assert.deepEqual(
    [stored.take.status, stored.take.planQty, stored.take.realQty, stored.take.lossQty],
    ['已完成', 3, 2, 1],
  )
  assert.deepEqual(stored.items.map((i) => [i.assetNo, i.realQty, i.diffType, !!i.scannedAt]), [
    [a1, 1, '正常', true],
    [a2, 1, '正常', true],
    [a3, 0, '盘亏', false],
  ])
  assert.deepEqual(stored.extraCodes.map((x) => [x.code, x.kind, x.dept]), [
    [other, 'outOfScope', '行政部'],
    ['6901234567892', 'unknown', ''],
  ])
  assert.deepEqual(errors, [])
})
