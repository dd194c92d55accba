// The list screens, the dashboard and the dialogs at the window's default size and at its
// minimum, with awkward data: long texts without spaces, sums of 10¹¹ yuan.
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, openMenu, seedAssets } from './movements-support.mjs'
import { LONG_MODEL, VIEWPORTS, measureTable, seedLedger, seedMovements } from './page-mends-support.mjs'

// Each list table (reached by its menu entry, then `open` when given; its card is `card`, or
// the card holding it), and its columns of short fixed texts (numbers, dates, codes,
// statuses, roles, dictionary names), which must stay on one line.
const TABLES = [
  { menu: '资产台账', table: '.asset-table', oneLine: ['资产编号', '分类', '使用部门', '责任人', '采购日期', '采购金额', '状态', '操作'] },
  {
    menu: '折旧报表',
    table: '.dep-table',
    oneLine: ['资产编号', '分类', '使用部门', '采购日期', '折旧年限', '资产原值', '残值率', '月折旧额', '已计提月数', '累计折旧', '资产净值', '状态'],
  },
  { menu: '领用归还', table: '.issue-table', oneLine: ['流水号', '资产编号', '领用人', '领用部门', '领用时间', '归还时间', '状态', '操作'] },
  {
    menu: '资产盘点',
    table: '.stocktake-table',
    oneLine: ['盘点单号', '盘点范围', '盘点日期', '应盘数量', '实盘数量', '盘盈', '盘亏', '状态', '创建时间', '操作'],
  },
  { menu: '资产处置', table: '.disposal-table', oneLine: ['处置单号', '类型', '资产编号', '原部门', '目标部门', '处置日期', '审批人', '状态'] },
  { menu: '报表中心', table: '.report-table', oneLine: ['资产分类', '资产数量', '原值合计', '净值合计', '原值占比'] },
  { menu: '操作日志', table: '.log-table', oneLine: ['操作时间', '操作人', '角色', '操作内容', '来源'] },
  { menu: '用户管理', table: '.user-table', oneLine: ['用户名', '角色', '状态', '创建时间', '最后登录', '操作'] },
  {
    menu: '资产盘点',
    // The counting sheet of the seeded stocktake.
    open: (page) => page.locator('.stocktake-table').getByRole('button', { name: '盘点' }).first().click(),
    table: '.line-table',
    oneLine: ['资产编号', '分类', '使用部门', '责任人', '账面数量', '差异类型'],
  },
  { menu: '工作台', card: '.todo-card', table: '.todo-card table', oneLine: ['类型', '关联单据', '发起时间', '操作'] },
]

// At the smallest window, with ordinary data, these lists fit their cards as every list does at
// the default size: nothing scrolls sideways, the last column is in view.
appTest('1180×700: the depreciation report and the stocktake list fit their cards with ordinary data', async ({ page, ui }) => {
  await createAdminAndLogIn(page)
  const base = { dept: '信息中心', owner: '张三', location: '总部 3 楼 302 室', purchaseDate: '2024-03-15' }
  const numbers = await seedAssets(ui, [
    { ...base, name: '联想笔记本电脑', category: '电子设备', model: 'ThinkPad T14', brand: '联想', price: 6800 },
    { ...base, name: '激光打印机', category: '办公设备', model: 'HP M404dn', brand: '惠普', price: 2300.5 },
    { ...base, name: '会议桌', category: '家具', brand: '震旦', price: 12800, owner: '欧阳明月' },
  ])
  await seedMovements(ui, numbers)
  const seen = []
  for (const c of TABLES.filter((t) => ['.dep-table', '.stocktake-table'].includes(t.table))) {
    await openMenu(page, c.menu)
    await page.locator(c.table).first().locator('tbody tr:not(.table-state)').first().waitFor()
    const m = await measureTable(page, { cardSel: `.card:has(${c.table})`, oneLine: c.oneLine })
    seen.push({ menu: c.menu, fits: m.fits, lastColumnShown: m.lastColumnShown, pageScrolls: m.pageScrolls, wrapped: m.wrapped })
  }
  assert.deepEqual(seen, [
    { menu: '折旧报表', fits: true, lastColumnShown: true, pageScrolls: false, wrapped: [] },
    { menu: '资产盘点', fits: true, lastColumnShown: true, pageScrolls: false, wrapped: [] },
  ])
}, { viewport: { width: 1180, height: 700 } })

for (const viewport of VIEWPORTS) {
  const size = `${viewport.width}×${viewport.height}`
  const atDefault = viewport.width === 1280

  appTest(`${size}: every list table keeps its short cells on one line and never scrolls the page`, async ({ page, ui }) => {
    await createAdminAndLogIn(page)
    const numbers = await seedLedger(ui)
    await seedMovements(ui, numbers)
    const seen = []
    for (const c of TABLES) {
      await openMenu(page, c.menu)
      await c.open?.(page)
      const table = page.locator(c.table).first()
      await table.locator('tbody tr:not(.table-state)').first().waitFor()
      const m = await measureTable(page, { cardSel: c.card ?? `.card:has(${c.table})`, oneLine: c.oneLine })
      seen.push({
        menu: c.menu,
        // At the default size the table fits its card; at the minimum it may scroll, but
        // only inside the card.
        fitsOrScrollsInside: atDefault ? m.fits : m.fits || m.scrollsInside,
        lastColumnShown: atDefault ? m.lastColumnShown : true,
        pageScrolls: m.pageScrolls,
        wrapped: m.wrapped,
      })
    }
    assert.deepEqual(
      seen,
      TABLES.map((c) => ({ menu: c.menu, fitsOrScrollsInside: true, lastColumnShown: true, pageScrolls: false, wrapped: [] })),
    )
  }, { viewport })

  appTest(`${size}: a 60-character model ends in … with the whole text as its tooltip, and the row's links stay in view`, async ({ page, ui }) => {
    await createAdminAndLogIn(page)
    await seedLedger(ui)
    await openMenu(page, '资产台账')
    const cell = page.locator('.asset-table td', { hasText: LONG_MODEL })
    await cell.waitFor()
    const shown = await cell.evaluate((td) => {
      const el = td.querySelector('[title]') ?? td
      return { title: el.getAttribute('title'), cut: el.scrollWidth > el.clientWidth, overflow: getComputedStyle(el).textOverflow }
    })
    assert.deepEqual(shown, { title: `${LONG_MODEL} / 联想`, cut: true, overflow: 'ellipsis' })
    const row = page.locator('.asset-row').filter({ hasText: LONG_MODEL })
    const card = await page.locator('.card:has(.asset-table) .table-wrap').boundingBox()
    for (const act of ['edit', 'label', 'delete']) {
      const link = await row.locator(`[data-act=${act}]`).boundingBox()
      if (atDefault) assert.ok(link.x + link.width <= card.x + card.width + 1, `${act} at ${link.x + link.width} beyond ${card.x + card.width}`)
    }
  }, { viewport })

  appTest(`${size}: sums of 10¹¹ yuan fit the dashboard's and the depreciation screen's cards, with the exact value as a tooltip`, async ({ page, ui }) => {
    await createAdminAndLogIn(page)
    const year = new Date().getFullYear()
    await seedAssets(ui, [
      { name: '生产线 A', dept: '信息中心', price: 999999999999.99, purchaseDate: `${year}-01-02` },
      { name: '生产线 B', dept: '信息中心', price: 999999999999.99, purchaseDate: `${year}-01-02` },
      { name: '办公楼', dept: '行政部', price: 123456789012.34, purchaseDate: '2020-05-06' },
    ])
    await page.getByRole('button', { name: '刷新' }).click()
    // The figures shown before the refresh carry a title too: wait for the refreshed one.
    await page.locator('.figure-card', { hasText: '资产原值' }).locator('.figure-value[title="2,123,456,789,012.32 元"]').waitFor()
    const figures = await page.evaluate(() =>
      [...document.querySelectorAll('.figure-card')].map((card) => {
        const v = card.querySelector('.figure-value')
        const c = card.getBoundingClientRect()
        const r = document.createRange()
        r.selectNodeContents(v)
        const text = r.getBoundingClientRect()
        return { label: card.querySelector('.figure-label').textContent, inside: text.right <= c.right - 4 && v.scrollWidth <= v.clientWidth, title: v.getAttribute('title') }
      }),
    )
    assert.deepEqual(figures, [
      { label: '资产总数', inside: true, title: null },
      { label: '资产原值', inside: true, title: '2,123,456,789,012.32 元' },
      { label: '本年新增', inside: true, title: '1,999,999,999,999.98 元' },
      { label: '盘点差异', inside: true, title: null },
    ])
    const bars = await page.evaluate(() =>
      [...document.querySelectorAll('.bar-row')].map((row) => {
        const v = row.querySelector('.bar-value')
        const card = row.closest('.card').getBoundingClientRect()
        return { text: v.textContent, title: v.title, inside: v.scrollWidth <= v.clientWidth && v.getBoundingClientRect().right <= card.right }
      }),
    )
    // The depreciation screen's totals of this month.
    await openMenu(page, '折旧报表')
    await page.locator('.dep-table tbody tr:not(.table-state)').first().waitFor()
    const depFigures = await page.evaluate(() =>
      [...document.querySelectorAll('.dep-figure')].map((card) => {
        const v = card.querySelector('.dep-figure-value')
        const c = card.getBoundingClientRect()
        const r = document.createRange()
        r.selectNodeContents(v)
        return { label: card.querySelector('.dep-figure-label').textContent, inside: r.getBoundingClientRect().right <= c.right - 4 }
      }),
    )
    assert.deepEqual(depFigures, ['计提资产数量', '资产原值合计', '累计折旧合计', '资产净值合计'].map((label) => ({ label, inside: true })))
    assert.equal(await page.locator('[data-figure=price] .dep-figure-value').getAttribute('title'), '¥2,123,456,789,012.32')
    assert.deepEqual(bars, [
      { text: '2.00 万亿', title: '1,999,999,999,999.98', inside: true },
      { text: '1,234.57 亿', title: '123,456,789,012.34', inside: true },
    ])
  }, { viewport })

  appTest(`${size}: an error found after choosing an asset is in view in the transfer dialog`, async ({ page, ui }) => {
    await createAdminAndLogIn(page)
    const [no] = await seedLedger(ui)
    await openMenu(page, '资产处置')
    await page.getByRole('button', { name: '部门调拨' }).click()
    const dialog = page.locator('.modal')
    await dialog.locator('select[name=assetNo]').selectOption(no)
    // The user looks at the top of the body, where the choice was made; the pre-filled
    // target is where the asset is now, which is refused.
    await dialog.locator('.modal-body').evaluate((b) => {
      b.scrollTop = 0
    })
    await dialog.getByRole('button', { name: '确认提交' }).click()
    const error = dialog.locator('.form-error')
    await error.waitFor()
    assert.equal(await error.textContent(), '调拨目标与当前部门、责任人、存放地点相同')
    const seen = await error.evaluate((el) => {
      const body = el.closest('.modal-body').getBoundingClientRect()
      const box = el.getBoundingClientRect()
      return box.top >= body.top - 1 && box.bottom <= body.bottom + 1
    })
    assert.equal(seen, true)
  }, { viewport })
}
