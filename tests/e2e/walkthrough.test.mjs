// A user's walk through the finished screens at the two window sizes the program is used at:
// the page writes nothing to the console, and every call it makes is answered without an
// error by the real back end (so no argument shape it sends is refused).
import path from 'node:path'
import { writeFileSync } from 'node:fs'
import { appTest, expect } from './harness.mjs'
import { png } from './png.mjs'
import { localDate, openMenu, tableRows, toast } from './movements-support.mjs'


// --- what the page says and asks while the user works -------------------------------------
// Reloads the page with listeners attached from the first request on, so that what the page
// loads by itself (its icon included) is seen too.
async function watched(page) {
  const seen = { console: [], calls: [] }
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') seen.console.push(`${m.type()}: ${m.text()} ${m.location().url}`)
  })
  page.on('pageerror', (e) => seen.console.push(`pageerror: ${e.message}`))
  page.on('response', (r) => {
    if (r.status() >= 400) seen.console.push(`HTTP ${r.status()} ${r.url()}`)
    if (!r.url().includes('/api/call/')) return
    const name = decodeURIComponent(r.url().split('/api/call/')[1])
    seen.calls.push(r.json().then((j) => ({ name, ok: j.ok, error: j.error }), () => ({ name, ok: false, error: 'unreadable' })))
  })
  await page.reload()
  await page.waitForFunction(() => typeof window.App === 'object')
  return seen
}

async function callsOf(seen) {
  return Promise.all(seen.calls)
}

async function logIn(page) {
  await page.locator('input[name=confirm]').waitFor()
  await page.fill('input[name=username]', 'admin')
  await page.fill('input[name=name]', '管理员')
  await page.fill('input[name=password]', 'secret1')
  await page.fill('input[name=confirm]', 'secret1')
  await page.keyboard.press('Enter')
  await page.locator('.layout').waitFor()
  await toast(page, '欢迎回来，管理员')
}

async function newAsset(page, { name, category, dept, owner, price, pictures = [] }) {
  await openMenu(page, '资产台账')
  await page.getByRole('button', { name: '+ 新增资产' }).click()
  await page.waitForFunction(() => document.querySelector('input[name=assetNo]')?.value.startsWith('ZC-'))
  await page.fill('input[name=name]', name)
  await page.selectOption('select[name=category]', category)
  await page.selectOption('select[name=dept]', dept)
  await page.fill('input[name=owner]', owner)
  await page.fill('input[name=price]', String(price))
  if (pictures.length) {
    await page.setInputFiles('input[type=file]', pictures)
    await page.locator('.picture-tile.added').nth(pictures.length - 1).waitFor()
  }
  await page.locator('[data-act=save]').click()
  await toast(page, '资产新增成功')
  await page.locator('tr.asset-row', { hasText: name }).waitFor()
}

for (const viewport of [
  { width: 1280, height: 820 },
  { width: 1440, height: 900 },
]) {
  appTest(
    `at ${viewport.width}×${viewport.height} the finished screens run without a console error or a refused call`,
    async ({ page, server }) => {
      const seen = await watched(page)
      // The page names its own icon, so the browser never asks for a missing /favicon.ico.
      const icon = await page.evaluate(() => document.querySelector('link[rel~=icon]')?.href ?? '')
      expect.match(icon, /\/assets\/chenglan-logo\.png$/)
      const iconAnswer = await page.request.get(icon)
      expect.equal(iconAnswer.status(), 200)
      expect.equal(iconAnswer.headers()['content-type'], 'image/png')
      await logIn(page)
      const year = localDate().slice(0, 4)

      // Two pictures with the first asset; the form lays its fields out by the window width.
      const red = path.join(server.tempDir, '红.png')
      const blue = path.join(server.tempDir, '蓝.png')
      writeFileSync(red, png(40, 30, [220, 60, 60]))
      writeFileSync(blue, png(30, 40, [40, 90, 220]))
      await openMenu(page, '资产台账')
      await page.getByRole('button', { name: '+ 新增资产' }).click()
      await page.locator('.asset-grid').waitFor()
      const columns = await page
        .locator('.asset-grid')
        .evaluate((g) => getComputedStyle(g).gridTemplateColumns.split(' ').length)
      expect.equal(columns, viewport.width <= 1280 ? 2 : 3)
      await page.getByRole('button', { name: '取消' }).first().click()
      await newAsset(page, { name: '联想笔记本', category: '电子设备', dept: '行政部', owner: '张三', price: 6999, pictures: [red, blue] })
      await newAsset(page, { name: '投影仪', category: '电子设备', dept: '财务部', owner: '李四', price: 4500 })
      await newAsset(page, { name: '办公桌', category: '家具', dept: '行政部', owner: '王五', price: 1200.5 })
      expect.equal(await page.locator('.summary-bar [data-fig=sum]').textContent(), '¥12,699.50')

      // The stored pictures come back in the form.
      await page.locator('tr.asset-row', { hasText: '联想笔记本' }).locator('[data-act=edit]').click()
      await page.locator('.picture-tile.kept img').nth(1).waitFor()
      await page.getByRole('button', { name: '取消' }).first().click()

      // Issue and return.
      await openMenu(page, '领用归还')
      await page.getByRole('button', { name: '+ 领用登记' }).click()
      const issue = page.locator('.modal')
      await issue.locator('select[name=assetNo] option', { hasText: '联想笔记本' }).waitFor({ state: 'attached' })
      await issue.locator('select[name=assetNo]').selectOption({ label: `ZC-${year}-0001\u3000联想笔记本（行政部）` })
      await issue.locator('input[name=userName]').fill('赵六')
      await issue.getByRole('button', { name: '确认领用' }).click()
      await toast(page, '领用登记成功')
      await page.locator('.issue-table tbody tr').getByRole('button', { name: '归还' }).click()
      const ret = page.locator('.modal')
      await ret.locator('textarea[name=condition]').fill('外观完好')
      await ret.getByRole('button', { name: '确认归还' }).click()
      await toast(page, '归还登记成功')
      await page.locator('.issue-table tbody tr', { hasText: '已归还' }).waitFor()
      expect.deepEqual(
        (await tableRows(page.locator('.issue-table'))).map((r) => [r[0], r[7], r[8]]),
        [[`LY-${year}-0001`, '已归还', '外观完好']],
      )

      // A stocktake with one shortage, completed.
      await openMenu(page, '资产盘点')
      await page.getByRole('button', { name: '+ 新建盘点单' }).click()
      await page.locator('.modal input[name=name]').fill('年末盘点')
      await page.locator('.modal').getByRole('button', { name: '创建盘点单' }).click()
      await toast(page, '盘点单创建成功，已自动带出账面资产')
      const line = page.locator(`.line-table tr[data-asset="ZC-${year}-0003"]`)
      await line.locator('input[name=realQty]').fill('0')
      await line.locator('input[name=diffNote]').fill('未找到')
      await page.getByRole('button', { name: '完成盘点' }).click()
      await page.locator('.confirm-mask').getByRole('button', { name: '完成盘点' }).click()
      await toast(page, '盘点已完成')
      await page.locator('.page-title .tag', { hasText: '已完成' }).waitFor()

      // Scrapping one asset and moving another.
      await openMenu(page, '资产处置')
      await page.getByRole('button', { name: '+ 报废登记' }).click()
      const scrap = page.locator('.modal')
      await scrap.locator('select[name=assetNo] option', { hasText: '办公桌' }).waitFor({ state: 'attached' })
      await scrap.locator('select[name=assetNo]').selectOption(`ZC-${year}-0003`)
      await scrap.locator('input[name=approver]').fill('周九')
      await scrap.locator('textarea[name=reason]').fill('桌面开裂')
      await scrap.getByRole('button', { name: '确认提交' }).click()
      await toast(page, '报废登记成功')
      await page.getByRole('button', { name: '部门调拨' }).click()
      const move = page.locator('.modal')
      await move.locator('select[name=assetNo] option', { hasText: '投影仪' }).waitFor({ state: 'attached' })
      await move.locator('select[name=assetNo]').selectOption(`ZC-${year}-0002`)
      await move.locator('select[name=toDept]').selectOption('信息中心')
      await move.locator('input[name=toOwner]').fill('吴十')
      await move.getByRole('button', { name: '确认提交' }).click()
      await toast(page, '部门调拨登记成功')
      await page.locator('.disposal-table tbody tr', { hasText: '调拨' }).waitFor()
      expect.deepEqual(
        (await tableRows(page.locator('.disposal-table'))).map((r) => [r[1], r[3], r[5]]),
        [
          ['调拨', '投影仪', '信息中心'],
          ['报废', '办公桌', '-'],
        ],
      )

      // The dashboard shows what was done.
      await openMenu(page, '工作台')
      await page.locator('.legend-line', { hasText: '报废待处置' }).waitFor()
      const figures = await page
        .locator('.figure-card')
        .evaluateAll((cards) => cards.map((c) => c.querySelector('.figure-value').firstChild.textContent))
      expect.deepEqual(figures, ['3', '12,699.50', '12,699.50', '1'])

      const calls = await callsOf(seen)
      expect.deepEqual(
        calls.filter((c) => !c.ok),
        [],
        'every call the page made succeeded',
      )
      for (const op of ['SaveAsset', 'ReadAssetImage', 'CreateIssue', 'ReturnIssue', 'CreateStocktake', 'SaveStocktake', 'CreateDisposal', 'GetDashboard']) {
        expect.ok(calls.some((c) => c.name === op), `${op} was called`)
      }
      expect.deepEqual(seen.console, [], 'the console stayed clean')
    },
    { viewport },
  )
}
