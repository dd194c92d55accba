// A stocktake over one department: created, counted with a shortage, completed and locked.
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, localDate, must, openMenu, seedAssets, tableRows, toast } from './movements-support.mjs'

function figures(page) {
  return page.locator('.sheet-figure').evaluateAll((cards) =>
    cards.map((c) => [c.querySelector('.sheet-figure-label').textContent, c.querySelector('.sheet-figure-value').textContent]),
  )
}

appTest('a department stocktake is counted with a shortage and completed', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const assets = await seedAssets(ui, [
    { name: '联想笔记本', dept: '信息中心', owner: '张三' },
    { name: '交换机', dept: '信息中心', owner: '张三', category: '办公设备' },
    { name: '投影仪', dept: '行政部', owner: '李四' },
  ])
  const year = localDate().slice(0, 4)
  const takeNo = `PD-${year}-0001`
  await openMenu(page, '资产盘点')
  await page.locator('.table-state', { hasText: '暂无盘点单，请点击“新建盘点单”发起盘点' }).waitFor()

  await page.getByRole('button', { name: '+ 新建盘点单' }).click()
  const dialog = page.locator('.modal')
  await dialog.locator('input[name=name]').fill('信息中心月度盘点')
  await dialog.getByLabel('按部门').check()
  await dialog.getByRole('button', { name: '创建盘点单' }).click()
  assert.equal(await dialog.locator('.form-error').textContent(), '请选择盘点部门')
  await dialog.locator('select[name=scopeDept]').selectOption('信息中心')
  await dialog.getByRole('button', { name: '创建盘点单' }).click()
  await toast(page, '盘点单创建成功，已自动带出账面资产')

  // The new sheet opens at once with the department's two assets.
  await page.locator('.page-desc', { hasText: `${takeNo} · 信息中心月度盘点 · ${localDate()}` }).waitFor()
  assert.equal(await page.locator('.page-title .tag').textContent(), '进行中')
  assert.equal(await page.locator('.sheet-scope').textContent(), '按部门（信息中心）')
  const lines = page.locator('.line-table')
  assert.deepEqual(
    (await tableRows(lines)).map((r) => r.slice(0, 6)),
    [
      [assets[0], '联想笔记本', '电子设备', '信息中心', '张三', '1'],
      [assets[1], '交换机', '办公设备', '信息中心', '张三', '1'],
    ],
  )
  assert.deepEqual(await figures(page), [['应盘数量', '2'], ['实盘数量', '2'], ['盘盈', '0'], ['盘亏', '0']])

  // Typing a shortage marks the line and the figures before anything is saved.
  const second = lines.locator(`tr[data-asset="${assets[1]}"]`)
  await second.locator('input[name=realQty]').fill('0')
  assert.equal(await second.locator('.tag').textContent(), '盘亏')
  assert.equal(await second.locator('input[name=diffNote]').getAttribute('placeholder'), '请填写差异说明')
  assert.deepEqual(await figures(page), [['应盘数量', '2'], ['实盘数量', '1'], ['盘盈', '0'], ['盘亏', '1']])

  await page.getByRole('button', { name: '完成盘点' }).click()
  await toast(page, `资产 ${assets[1]} 存在盘亏差异，请填写差异说明后再完成盘点`)
  assert.equal(await page.locator('.confirm-mask').count(), 0)

  // A plain save keeps the sheet open and stores the count.
  await page.getByRole('button', { name: '保存明细' }).click()
  await toast(page, '盘点明细已保存')
  // The sheet is read again; the toast and the spinner come up in the same render.
  await page.locator('.sheet-loading').waitFor({ state: 'detached' })
  assert.equal(await second.locator('input[name=realQty]').inputValue(), '0')
  assert.equal((await must(ui, 'GetStocktake', takeNo)).take.lossQty, 1)

  await second.locator('input[name=diffNote]').fill('未找到，待追查')
  await page.getByRole('button', { name: '完成盘点' }).click()
  const confirm = page.locator('.confirm-mask')
  await confirm.locator('.modal-title', { hasText: '完成盘点' }).waitFor()
  assert.equal(await confirm.locator('.confirm-message').textContent(), '完成盘点后明细将不可修改，确定要提交吗？')
  await confirm.getByRole('button', { name: '完成盘点' }).click()
  await toast(page, '盘点已完成')

  // The finished sheet is read-only.
  await page.locator('.page-title .tag', { hasText: '已完成' }).waitFor()
  assert.equal(await page.getByRole('button', { name: '保存明细' }).count(), 0)
  assert.equal(await page.getByRole('button', { name: '完成盘点' }).count(), 0)
  assert.equal(await page.getByRole('button', { name: '导出盘点报告' }).count(), 1)
  assert.deepEqual(await lines.locator('input[name=realQty]').evaluateAll((ins) => ins.map((i) => [i.value, i.disabled])), [
    ['1', true],
    ['0', true],
  ])
  assert.equal(await lines.locator('input[name=diffNote]').count(), 0)
  assert.deepEqual((await tableRows(lines)).map((r) => r.slice(7, 9)), [
    ['正常', '-'],
    ['盘亏', '未找到，待追查'],
  ])

  const stored = await must(ui, 'GetStocktake', takeNo)
  assert.deepEqual(
    [stored.take.status, stored.take.planQty, stored.take.realQty, stored.take.gainQty, stored.take.lossQty],
    ['已完成', 2, 1, 0, 1],
  )
  assert.deepEqual(stored.items.map((i) => [i.assetNo, i.realQty, i.diffType, i.diffNote]), [
    [assets[0], 1, '正常', ''],
    [assets[1], 0, '盘亏', '未找到，待追查'],
  ])

  // Back on the list the sheet reads as finished, its shortage in red.
  await page.getByRole('link', { name: '← 返回' }).click()
  const list = page.locator('.stocktake-table')
  await list.locator('td', { hasText: takeNo }).waitFor()
  const [row] = await tableRows(list)
  assert.deepEqual(row.slice(0, 9), [takeNo, '信息中心月度盘点', '按部门（信息中心）', localDate(), '2', '1', '0', '1', '已完成'])
  assert.equal(row[10], '查看导出打印单据')
  assert.match(await list.locator('.qty-loss').getAttribute('class'), /qty-danger/)
  assert.deepEqual(errors, [])
})
