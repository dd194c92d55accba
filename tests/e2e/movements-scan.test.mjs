// Counting a stocktake with a keyboard-wedge scanner (keystrokes, then Enter), pausing it over
// a reload and completing it; issuing and returning a batch of assets by scan.
import { execFileSync } from 'node:child_process'
import path from 'node:path'
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, localDate, logIn, must, openMenu, seedAssets, tableRows, toast } from './movements-support.mjs'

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
  // The flash lasts a moment only: the rows that flashed are noted as it happens.
  await page.evaluate(() => {
    window.flashedRows = []
    new MutationObserver((changes) => {
      for (const c of changes) if (c.target.classList.contains('row-flash')) window.flashedRows.push(c.target.dataset.asset)
    }).observe(document.querySelector('.line-table'), { subtree: true, attributes: true, attributeFilter: ['class'] })
  })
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
    if (c.row) await lines.locator(`tr[data-asset="${c.row}"].line-scanned`).waitFor()
    // The box is empty and focused again for the next scan.
    assert.equal(await box.inputValue(), '')
    assert.equal(await box.evaluate((el) => el === document.activeElement), true)
  }
  assert.deepEqual([...new Set(await page.evaluate(() => window.flashedRows))], [a2, a1])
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
  await logIn(page)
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

appTest('a batch is issued and returned by scanning, all or nothing', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [a1, a2, a3, scrapped] = await seedAssets(ui, [
    { name: '联想笔记本', dept: '信息中心' },
    { name: '戴尔笔记本', dept: '信息中心' },
    { name: '华为平板', dept: '信息中心' },
    { name: '旧打印机', dept: '行政部', status: '报废' },
  ])
  const year = localDate().slice(0, 4)
  await openMenu(page, '领用归还')
  const journal = page.locator('.issue-table')
  await journal.locator('.table-state', { hasText: '暂无领用归还记录' }).waitFor()

  await page.getByRole('button', { name: '+ 领用登记' }).click()
  const dialog = page.locator('.modal')
  await dialog.getByRole('tab', { name: '扫码批量' }).click()
  const box = dialog.locator('input[name=batchScan]')
  await box.waitFor()
  await box.focus()
  const listed = () => dialog.locator('.scan-batch tbody tr[data-asset]').evaluateAll((trs) => trs.map((tr) => tr.dataset.asset))
  const cases = [
    { code: a1, listed: [a1] },
    { code: ` ${a2}`, listed: [a1, a2] },
    { code: a1, listed: [a1, a2], toast: `重复扫描：${a1}` },
    { code: scrapped, listed: [a1, a2], toast: `资产 ${scrapped}：报废资产不能领用` },
    { code: 'ZC-0000-9999', listed: [a1, a2], toast: '资产 ZC-0000-9999：资产不存在或已被删除' },
    { code: a3, listed: [a1, a2, a3] },
  ]
  for (const c of cases) {
    await scanCode(page, c.code)
    if (c.toast) await toast(page, c.toast)
    await dialog.locator('.scan-batch tbody tr[data-asset]').nth(c.listed.length - 1).waitFor()
    assert.deepEqual(await listed(), c.listed)
  }
  assert.deepEqual((await tableRows(dialog.locator('.scan-batch table')))[0].slice(0, 3), [a1, '联想笔记本', '信息中心'])
  // The first scanned asset's department fills the shared field.
  assert.equal(await dialog.locator('select[name=dept]').inputValue(), '信息中心')
  await dialog.locator('input[name=userName]').fill('王五')

  // Someone issues the second asset meanwhile: the whole batch is refused, nothing stored.
  await must(ui, 'CreateIssue', { assetNo: a2, userName: '赵六', dept: '信息中心', issueDate: localDate(), remark: '' })
  await dialog.getByRole('button', { name: '确认领用 3 项' }).click()
  await dialog.locator('.form-error', { hasText: `资产 ${a2}：该资产尚未归还（单号 LY-${year}-0001），请先办理归还` }).waitFor()
  assert.equal((await must(ui, 'ListIssues', { page: 1, pageSize: 20 })).total, 1)

  await dialog.locator(`.scan-batch tr[data-asset="${a2}"]`).getByRole('button', { name: '移除' }).click()
  await dialog.getByRole('button', { name: '确认领用 2 项' }).click()
  await toast(page, '领用登记成功')
  // The recipient's slip is offered; not now.
  const offer = page.locator('.confirm-mask')
  await offer.locator('.confirm-message', { hasText: '已领用 2 项资产，是否打印资产领用单？' }).waitFor()
  await offer.getByRole('button', { name: '暂不打印' }).click()
  await dialog.waitFor({ state: 'detached' })
  const issued = (await must(ui, 'ListIssues', { status: '领用中', page: 1, pageSize: 20 })).items
  // The refused batch used up no number.
  assert.deepEqual(issued.map((r) => [r.issueNo, r.assetNo, r.userName]).sort(), [
    [`LY-${year}-0001`, a2, '赵六'],
    [`LY-${year}-0002`, a1, '王五'],
    [`LY-${year}-0003`, a3, '王五'],
  ])
  const issueLog = await must(ui, 'ListLogs', { action: '领用登记' })
  assert.deepEqual(issueLog.map((l) => l.target).sort(), [
    `LY-${year}-0001 ${a2} 赵六`,
    `LY-${year}-0002 ${a1} 王五`,
    `LY-${year}-0003 ${a3} 王五`,
  ])

  // Return by scan: an asset never issued is refused at once.
  await page.getByRole('button', { name: '归还登记' }).click()
  await dialog.getByRole('tab', { name: '扫码批量' }).click()
  await box.waitFor()
  await box.focus()
  await scanCode(page, a1)
  await scanCode(page, a2)
  await dialog.locator('.scan-batch tbody tr[data-asset]').nth(1).waitFor()
  await scanCode(page, scrapped)
  await toast(page, `资产 ${scrapped}：该资产当前未领用`)
  assert.deepEqual(await listed(), [a1, a2])
  await dialog.getByRole('button', { name: '确认归还 2 项' }).click()
  assert.equal(await dialog.locator('.form-error').textContent(), '请填写资产现状备注')
  await dialog.locator('textarea[name=condition]').fill('外观完好')
  await dialog.getByRole('button', { name: '确认归还 2 项' }).click()
  await toast(page, '归还登记成功')
  // The return slip is offered as the issue's was; not now.
  await offer.locator('.confirm-message', { hasText: '已归还 2 项资产，是否打印资产归还单？' }).waitFor()
  await offer.getByRole('button', { name: '暂不打印' }).click()
  await dialog.waitFor({ state: 'detached' })
  const stillOut = (await must(ui, 'ListIssues', { status: '领用中', page: 1, pageSize: 20 })).items
  assert.deepEqual(stillOut.map((r) => r.assetNo), [a3])
  const returnLog = await must(ui, 'ListLogs', { action: '归还登记' })
  assert.deepEqual(returnLog.map((l) => l.target).sort(), [`LY-${year}-0001 ${a2}`, `LY-${year}-0002 ${a1}`])

  // Scanning a returned asset again says so.
  await page.getByRole('button', { name: '归还登记' }).click()
  await dialog.getByRole('tab', { name: '扫码批量' }).click()
  await box.focus()
  await scanCode(page, a1)
  await toast(page, `资产 ${a1}：该资产当前未领用`)
  assert.deepEqual(errors, [])
})

appTest('the batch issue takes a code in any letter case, refuses what the single tab leaves out, and asks before dropping scans', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [a1, idle, repairing, ...more] = await seedAssets(ui, [
    { name: '联想笔记本', dept: '信息中心' },
    { name: '碎纸机', dept: '行政部', status: '闲置' },
    { name: '服务器', dept: '信息中心' },
    ...Array.from({ length: 6 }, (_, k) => ({ name: `显示器${k + 1}`, dept: '信息中心' })),
  ])
  await must(ui, 'CreateMaintenance', { assetNo: repairing, startDate: localDate(), vendor: '', description: '不开机', cost: 0 })
  const year = localDate().slice(0, 4)
  await openMenu(page, '领用归还')
  await page.getByRole('button', { name: '+ 领用登记' }).click()
  const dialog = page.locator('.modal-mask:not(.confirm-mask) .modal')
  const confirm = page.locator('.confirm-mask')
  // The single tab offers neither the idle asset nor the one at the repairer.
  await dialog.locator(`select[name=assetNo] option[value="${a1}"]`).waitFor({ state: 'attached' })
  const offered = await dialog.locator('select[name=assetNo] option').evaluateAll((os) => os.map((o) => o.value).filter(Boolean))
  assert.deepEqual(offered.includes(idle) || offered.includes(repairing), false)
  assert.equal(offered.includes(a1), true)

  await dialog.getByRole('tab', { name: '扫码批量' }).click()
  const box = dialog.locator('input[name=batchScan]')
  await box.waitFor()
  await box.focus()
  const listed = () => dialog.locator('.scan-batch tbody tr[data-asset]').evaluateAll((trs) => trs.map((tr) => tr.dataset.asset))
  // Caps Lock on the scanner: the asset is found and listed under its own number.
  await scanCode(page, a1.toLowerCase())
  await dialog.locator(`.scan-batch tr[data-asset="${a1}"]`).waitFor()
  assert.deepEqual((await tableRows(dialog.locator('.scan-batch table')))[0].slice(0, 3), [a1, '联想笔记本', '信息中心'])
  await scanCode(page, idle)
  await toast(page, `资产 ${idle}：闲置资产不能领用`)
  await scanCode(page, repairing.toLowerCase())
  await toast(page, `资产 ${repairing.toLowerCase()}：该资产正在维修中，不能领用`)
  await scanCode(page, a1)
  await toast(page, `重复扫描：${a1}`)
  assert.deepEqual(await listed(), [a1])

  // A long batch keeps its newest row in view.
  for (const no of more) await scanCode(page, no)
  await dialog.locator(`.scan-batch tr[data-asset="${more.at(-1)}"]`).waitFor()
  const shown = await dialog.locator('.scan-batch-list').evaluate((list) => {
    const box = list.getBoundingClientRect()
    const row = list.querySelector('tbody tr:last-child').getBoundingClientRect()
    return { scrolled: list.scrollTop > 0, inside: row.top >= box.top && row.bottom <= box.bottom + 1 }
  })
  assert.deepEqual(shown, { scrolled: true, inside: true })

  // Esc, × and 取消 over scanned assets ask first; keeping on leaves every scan in place.
  const question = confirm.locator('.confirm-message', { hasText: `放弃已扫描的 ${more.length + 1} 项资产吗？` })
  await page.keyboard.press('Escape')
  await question.waitFor()
  await page.keyboard.press('Escape')
  await confirm.waitFor({ state: 'detached' })
  await dialog.locator('.modal-close').click()
  await question.waitFor()
  await confirm.getByRole('button', { name: '继续扫描' }).click()
  await confirm.waitFor({ state: 'detached' })
  assert.equal((await listed()).length, more.length + 1)

  // Issued as scanned, the record keeps the asset's own number.
  for (const no of more) await dialog.locator(`.scan-batch tr[data-asset="${no}"]`).getByRole('button', { name: '移除' }).click()
  await dialog.locator('input[name=userName]').fill('王五')
  await dialog.getByRole('button', { name: '确认领用 1 项' }).click()
  await toast(page, '领用登记成功')
  await confirm.getByRole('button', { name: '暂不打印' }).click()
  await dialog.waitFor({ state: 'detached' })
  const issued = (await must(ui, 'ListIssues', { status: '领用中', page: 1, pageSize: 20 })).items
  assert.deepEqual(issued.map((r) => [r.issueNo, r.assetNo]), [[`LY-${year}-0001`, a1]])

  // 取消 asks too; giving up closes the dialog and issues nothing.
  await page.getByRole('button', { name: '+ 领用登记' }).click()
  await dialog.getByRole('tab', { name: '扫码批量' }).click()
  await box.focus()
  await scanCode(page, more[0].toLowerCase())
  await dialog.locator(`.scan-batch tr[data-asset="${more[0]}"]`).waitFor()
  await dialog.getByRole('button', { name: '取消' }).click()
  await confirm.locator('.confirm-message', { hasText: '放弃已扫描的 1 项资产吗？' }).waitFor()
  await confirm.getByRole('button', { name: '放弃' }).click()
  await dialog.waitFor({ state: 'detached' })
  assert.equal((await must(ui, 'ListIssues', { page: 1, pageSize: 20 })).total, 1)
  assert.deepEqual(errors, [])
})

// A bench-style figure, printed and never a pass/fail on time: how long a scan in a sheet of
// 5 000 lines takes from the Enter to the row found and flashed, against one frame (16.7 ms).
appTest('a scan in a 5 000-line sheet finds and flashes its row (figure printed)', async ({ page, ui, server }) => {
  await createAdminAndLogIn(page)
  const [first] = await seedAssets(ui, [{ name: '办公椅', dept: '行政部' }])
  // The other 4 999 assets are copies of the first, written straight into the store's file.
  const sql = `WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
    INSERT INTO asset (asset_no, name, category, model, brand, dept, owner, location, purchase_date, price,
      status, life_years, residual_rate, remark, created_at, updated_at)
    SELECT printf('ZC-BENCH-%05d', i), name || i, category, model, brand, dept, owner, location, purchase_date,
      price, status, life_years, residual_rate, remark, created_at, updated_at FROM asset, n WHERE asset_no = '${first}'`
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(server.dataDir, 'tallowbrook.db'), sql])
  const { take } = await must(ui, 'CreateStocktake', { name: '全量盘点', takeDate: localDate(), scopeType: '全部资产', scopeValue: '' })
  await openSheet(page, take.takeNo)
  await page.locator('[data-figure=scanned]', { hasText: '已扫描 0 / 5000' }).waitFor()
  // Only the rows in and near the view are drawn.
  assert.ok((await page.locator('.line-table tbody tr[data-asset]').count()) < 200)

  // The first scan also sets up the page's sound: measured apart from the others.
  const codes = Array.from({ length: 21 }, (_, k) => `ZC-BENCH-${String(2 + k * 249).padStart(5, '0')}`)
  const times = await page.evaluate(async (list) => {
    const box = document.querySelector('input[name=scanCode]')
    const out = []
    for (const code of list) {
      // A long sheet draws the rows near the view only: the row may come into being first.
      const flashed = new Promise((resolve) => {
        const seen = new MutationObserver(() => {
          if (document.querySelector(`tr[data-asset="${code}"].row-flash`)) {
            seen.disconnect()
            resolve(performance.now())
          }
        })
        seen.observe(document.querySelector('.line-table'), { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] })
      })
      box.value = code
      box.dispatchEvent(new Event('input'))
      const t0 = performance.now()
      box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
      const t1 = await flashed
      const t2 = await new Promise((r) => requestAnimationFrame(() => r(performance.now())))
      out.push([t1 - t0, t2 - t0])
      // About the pace of a person scanning labels one after another.
      await new Promise((r) => setTimeout(r, 200))
    }
    return out
  }, codes)
  await page.locator('[data-figure=scanned]', { hasText: `已扫描 ${codes.length} / 5000` }).waitFor()
  assert.equal(await page.locator(`tr[data-asset="${codes.at(-1)}"].line-scanned`).count(), 1)
  const [warm, ...rest] = times
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
  const flash = rest.map((t) => t[0])
  const frame = rest.map((t) => t[1])
  console.log(
    `scan in a 5000-line sheet over ${rest.length} scans: Enter to row found and flashed median ${median(flash).toFixed(1)} ms ` +
      `(max ${Math.max(...flash).toFixed(1)}), to the next frame median ${median(frame).toFixed(1)} ms ` +
      `(max ${Math.max(...frame).toFixed(1)}); first scan ${warm[0].toFixed(1)} ms; one frame is 16.7 ms`,
  )
  assert.equal(times.length, codes.length)
})
