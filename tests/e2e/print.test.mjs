// Printing to PDF: every slip and the labels, read back with poppler and a symbol decoder.
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { appTest, expect as assert } from './harness.mjs'
import { createAdminAndLogIn, localDate, must, openMenu, seedAssets, toast } from './movements-support.mjs'
import { MM_PER_PT, assertSizes, embeddedFonts, pageSizes, pageSymbols, pdfText, printToPdf, stubPrint } from './print-support.mjs'

const PAPERS = {
  A4: { announced: '210x297', points: [595.28, 841.89] },
  A5: { announced: '210x148', points: [595.28, 419.53] },
}
const ORG = '青禾市第一中学'

function tempDir(t) {
  const dir = mkdtempSync(path.join(tmpdir(), 'tb-print-e2e-'))
  t.after(() => rmSync(dir, { recursive: true, force: true }))
  return dir
}

appTest('every slip prints on its paper with its Chinese texts, an embedded CJK font and a readable number', async ({ page, ui, t }) => {
  const dir = tempDir(t)
  const errors = await createAdminAndLogIn(page)
  const [laptop, printer, chair, desk, projector, monitor] = await seedAssets(ui, [
    { name: '联想笔记本', dept: '信息中心', owner: '张三' },
    { name: '激光打印机', dept: '行政部', owner: '李四' },
    { name: '旧办公椅', dept: '行政部', owner: '李四', category: '家具' },
    { name: '实木书桌', dept: '财务部', owner: '王五', category: '家具', location: 'B201' },
    { name: '投影仪', dept: '行政部' },
    { name: '液晶显示器', dept: '行政部' },
  ])
  const today = localDate()
  const year = today.slice(0, 4)
  await must(ui, 'SavePrintSettings', { orgName: ORG, paper: 'A4' })
  await must(ui, 'CreateIssue', { assetNo: laptop, userName: '张三', dept: '信息中心', issueDate: today, remark: '' })
  await must(ui, 'CreateIssue', { assetNo: printer, userName: '李四', dept: '行政部', issueDate: today, remark: '' })
  const printerIssue = (await must(ui, 'ListIssuedAssets')).find((r) => r.assetNo === printer)
  await must(ui, 'ReturnIssue', { recordId: printerIssue.id, returnDate: today, condition: '外观完好', remark: '' })
  const none = { toDept: '', toOwner: '', toLocation: '' }
  await must(ui, 'CreateDisposal', { type: '报废', assetNo: chair, reason: '椅腿断裂', approver: '陈总', disposalDate: today, ...none })
  await must(ui, 'CreateDisposal', { type: '调拨', assetNo: desk, reason: '岗位调整', approver: '', disposalDate: today, toDept: '信息中心', toOwner: '赵六', toLocation: 'C301' })
  const { take, items } = await must(ui, 'CreateStocktake', { name: '年度资产盘点', takeDate: today, scopeType: '全部资产', scopeValue: '' })
  const lines = items.map((l) => ({ assetNo: l.assetNo, bookQty: 1, realQty: l.assetNo === laptop ? 0 : 1, diffNote: l.assetNo === laptop ? '借出未还' : '' }))
  await must(ui, 'SaveStocktake', take.takeNo, lines, true)
  await stubPrint(page)

  async function slip(name, paper, act, { texts, numbers }) {
    const started = Date.now()
    const { file, announced } = await printToPdf(page, dir, name, act)
    assert.equal(announced, PAPERS[paper].announced, name)
    const sizes = pageSizes(file)
    assert.equal(sizes.length, numbers.length, `${name}: one page a slip`)
    assertSizes(sizes, PAPERS[paper].points, 2)
    const text = pdfText(file)
    for (const want of [...texts, '经办人：管理员']) assert.ok(text.includes(want), `${name}: "${want}" missing from ${text}`)
    assert.ok(embeddedFonts(file).some((f) => /WenQuanYi|NotoSansCJK/.test(f)), `${name}: no CJK font embedded`)
    // Each page holds one symbol, its number's barcode.
    numbers.forEach((no, i) => assert.deepEqual(pageSymbols(file, i + 1), [['Code128', no]], `${name}, page ${i + 1}`))
    t.diagnostic(`${name}: ${Date.now() - started} ms`)
  }

  const issueRow = (assetNo) => page.locator('.issue-table tbody tr', { hasText: assetNo })
  await openMenu(page, '领用归还')
  await issueRow(laptop).waitFor()
  const laptopNo = (await issueRow(laptop).locator('td').nth(1).textContent()).trim()
  const printerNo = (await issueRow(printer).locator('td').nth(1).textContent()).trim()
  await slip('领用单', 'A4', () => issueRow(laptop).getByRole('button', { name: '打印单据' }).click(), {
    texts: [`${ORG}资产领用单`, `单号：${laptopNo}`, laptop, '联想笔记本', '领用人签字：', '部门负责人签字：', '日期：'],
    numbers: [laptopNo],
  })
  await slip('归还单', 'A4', () => issueRow(printer).getByRole('button', { name: '打印单据' }).click(), {
    texts: [`${ORG}资产归还单`, printer, '外观完好', '归还人签字：', '部门负责人签字：'],
    numbers: [printerNo],
  })

  // A batch issue: one slip lists every asset handed over, signed for once.
  const dialog = page.locator('.modal')
  async function scanBatch(opener, assetNos) {
    await page.getByRole('button', { name: opener }).click()
    await dialog.getByRole('tab', { name: '扫码批量' }).click()
    await dialog.locator('input[name=batchScan]').focus()
    for (const no of assetNos) {
      await page.keyboard.type(no)
      await page.keyboard.press('Enter')
      await dialog.locator(`.scan-batch tr[data-asset="${no}"]`).waitFor()
    }
  }
  await scanBatch('+ 领用登记', [projector, monitor])
  await dialog.locator('input[name=userName]').fill('周八')
  await dialog.getByRole('button', { name: '确认领用 2 项' }).click()
  const offer = page.locator('.confirm-mask')
  await offer.locator('.confirm-message', { hasText: '已领用 2 项资产，是否打印资产领用单？' }).waitFor()
  await slip('批量领用单', 'A4', () => offer.getByRole('button', { name: '打印领用单' }).click(), {
    texts: [`${ORG}资产领用单`, '周八', '资产数量', `LY-${year}-0003${projector}投影仪`, `LY-${year}-0004${monitor}液晶显示器`, '领用人签字：', '部门负责人签字：'],
    numbers: [`LY-${year}-0003`],
  })
  // A batch return: one slip too, listing every asset taken back and whom it was issued to.
  await scanBatch('归还登记', [projector, monitor])
  await dialog.locator('textarea[name=condition]').fill('外观完好')
  await dialog.getByRole('button', { name: '确认归还 2 项' }).click()
  await offer.locator('.confirm-message', { hasText: '已归还 2 项资产，是否打印资产归还单？' }).waitFor()
  await slip('批量归还单', 'A4', () => offer.getByRole('button', { name: '打印归还单' }).click(), {
    texts: [`${ORG}资产归还单`, '资产数量', '外观完好', `LY-${year}-0003${projector}投影仪周八`, `LY-${year}-0004${monitor}液晶显示器周八`, '归还人签字：', '部门负责人签字：'],
    numbers: [`LY-${year}-0003`],
  })

  const disposalRow = (assetNo) => page.locator('.disposal-table tbody tr', { hasText: assetNo })
  await openMenu(page, '资产处置')
  await disposalRow(chair).waitFor()
  const scrapNo = (await disposalRow(chair).locator('td').nth(1).textContent()).trim()
  const transferNo = (await disposalRow(desk).locator('td').nth(1).textContent()).trim()
  await slip('报废单', 'A4', () => disposalRow(chair).getByRole('button', { name: '打印单据' }).click(), {
    texts: [`${ORG}资产报废单`, '椅腿断裂', '审批人签字：', '部门负责人签字：'],
    numbers: [scrapNo],
  })
  await slip('调拨单', 'A4', () => disposalRow(desk).getByRole('button', { name: '打印单据' }).click(), {
    texts: [`${ORG}资产调拨单`, '财务部', '赵六', '调出部门负责人签字：', '调入部门负责人签字：'],
    numbers: [transferNo],
  })
  // Ticked rows, one slip a page, in the order ticked.
  await disposalRow(desk).locator('input.tick').check()
  await disposalRow(chair).locator('input.tick').check()
  await slip('批量打印', 'A4', () => page.getByRole('button', { name: '批量打印' }).click(), {
    texts: [`${ORG}资产调拨单`, `${ORG}资产报废单`],
    numbers: [transferNo, scrapNo],
  })

  // The paper is chosen in the settings: A5 turned on its side.
  await openMenu(page, '系统设置')
  await page.locator('.settings-tab[data-tab=print]').click()
  assert.equal(await page.locator('input[name=orgName]').inputValue(), ORG)
  await page.locator('select[name=paper]').selectOption('A5')
  await page.getByRole('button', { name: '保存设置' }).click()
  await toast(page, '打印设置已保存')

  await openMenu(page, '资产盘点')
  const takeRow = page.locator('.stocktake-table tbody tr', { hasText: take.takeNo })
  await slip('盘点报告', 'A5', () => takeRow.getByRole('button', { name: '打印单据' }).click(), {
    texts: [`${ORG}资产盘点报告`, '全部资产', '年度资产盘点', laptop, '盘亏', '借出未还', '盘点人签字：', '监盘人签字：'],
    numbers: [take.takeNo],
  })

  await openMenu(page, '资产台账')
  await page.locator('.asset-table tbody tr', { hasText: desk }).locator('td').nth(1).getByText(desk).click()
  await page.getByRole('button', { name: '打印卡片' }).waitFor()
  await slip('资产卡片', 'A5', () => page.getByRole('button', { name: '打印卡片' }).click(), {
    texts: [`${ORG}资产卡片`, '实木书桌', 'C301', '责任人签字：'],
    numbers: [desk],
  })
  assert.deepEqual(errors, [])
})

appTest('three labels of a 50 × 30 mm template print as three pages of that size, both symbols readable', async ({ page, ui, t }) => {
  const dir = tempDir(t)
  const errors = await createAdminAndLogIn(page)
  const numbers = await seedAssets(ui, [{ name: '联想笔记本' }, { name: '激光打印机' }, { name: '投影仪' }])
  await stubPrint(page)
  await openMenu(page, '资产台账')
  for (const no of numbers) await page.locator('.asset-table tbody tr', { hasText: no }).locator('input.tick').check()
  await page.locator('[data-act=labels]').click()
  const dialog = page.locator('.modal')
  await dialog.locator('.label-note', { hasText: '共 3 个标签，标签尺寸 50×30mm。' }).waitFor()
  const started = Date.now()
  const { file, announced } = await printToPdf(page, dir, 'labels', () => dialog.getByRole('button', { name: '打印标签' }).click())
  assert.equal(announced, '50x30')
  const sizes = pageSizes(file)
  assert.equal(sizes.length, 3)
  assertSizes(sizes, [50 / MM_PER_PT, 30 / MM_PER_PT], 0.5 / MM_PER_PT)
  const sorted = [...numbers].sort()
  sorted.forEach((no, i) => {
    const found = pageSymbols(file, i + 1)
    assert.deepEqual(found.map(([f, text]) => `${f} ${text}`).sort(), [`Code128 ${no}`, `QRCode ${no}`], `label ${i + 1}`)
  })
  t.diagnostic(`labels: ${Date.now() - started} ms`)
  assert.deepEqual(errors, [])
})
