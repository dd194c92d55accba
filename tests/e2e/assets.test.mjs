// The asset ledger in a real Chromium against the program in browser mode: a new asset with a
// picture, the list and its sum, editing, the label preview and print-out, export, the template
// and a filled-in template imported back, deleting. Workbooks are read back with openpyxl.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { appTest as harnessTest, dateIn, expect } from './harness.mjs'
import { png } from './png.mjs'


const RED = png(40, 30, [220, 60, 60])
const BLUE = png(30, 40, [40, 90, 220])
const dataURL = (bytes) => `data:image/png;base64,${bytes.toString('base64')}`

// --- workbooks through an independent reader ----------------------------------------------
function python(script, ...args) {
  return execFileSync('/usr/bin/python3', ['-c', script, ...args]).toString()
}

function readSheet(file) {
  return JSON.parse(
    python(
      `import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps({"name": ws.title, "rows": [list(r) for r in ws.iter_rows(values_only=True)]}, ensure_ascii=False, default=str))`,
      file,
    ),
  )
}

// Writes rows below the template's header (row 2), in place of the sample row and the notes.
function fillTemplate(src, dst, rows) {
  python(
    `import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb.worksheets[0]
for rng in [r for r in ws.merged_cells.ranges if r.min_row > 2]:
    ws.unmerge_cells(str(rng))
for row in ws.iter_rows(min_row=3):
    for c in row: c.value = None
for i, values in enumerate(json.loads(sys.argv[3])):
    for j, v in enumerate(values): ws.cell(row=3 + i, column=1 + j, value=v)
wb.save(sys.argv[2])`,
    src,
    dst,
    JSON.stringify(rows),
  )
}

// --- the page -----------------------------------------------------------------------------
// The program and the page run in a zone of their own, most often not the host's, so a "today"
// taken from the wrong clock shows up as the wrong date.
const ZONE = 'Asia/Shanghai'
const appTest = (name, fn, options = {}) => harnessTest(name, fn, { timezone: ZONE, ...options })

function localDate(offsetDays = 0) {
  return dateIn(ZONE, offsetDays)
}

// The first administrator through the form, then the ledger from the menu.
async function enterLedger(page) {
  await page.locator('input[name=confirm]').waitFor()
  await page.fill('input[name=username]', 'admin')
  await page.fill('input[name=name]', '管理员')
  await page.fill('input[name=password]', 'secret1')
  await page.fill('input[name=confirm]', 'secret1')
  await page.click('button[type=submit]')
  await page.locator('.layout').waitFor()
  await openLedger(page)
}

async function openLedger(page) {
  await page.locator('.sidebar .menu-item', { hasText: '资产台账' }).click()
  await page.locator('.asset-table').waitFor()
  await page.locator('.asset-table .table-state .spinner').waitFor({ state: 'detached' })
}

// Seeds assets through the bound operation, as the form would save them; gives their numbers.
async function seed(ui, assets) {
  const numbers = []
  for (const a of assets) {
    const r = await ui.call('SaveAsset', {
      assetNo: '',
      category: '电子设备',
      dept: '信息中心',
      owner: '张三',
      purchaseDate: localDate(),
      status: '在用',
      lifeYears: 5,
      residualRate: 5,
      images: [],
      ...a,
    })
    expect.equal(r.ok, true, r.error)
    numbers.push(r.result.assetNo)
  }
  return numbers
}

async function reloadList(page) {
  await page.click('[data-act=query]')
  await page.locator('.asset-table .table-state .spinner').waitFor({ state: 'detached' })
}

function listRows(page) {
  return page
    .locator('tr.asset-row')
    .evaluateAll((rows) => rows.map((r) => Array.from(r.querySelectorAll('td')).slice(1, 11).map((c) => c.innerText.trim())))
}

function summary(page) {
  return page.locator('.summary-bar').innerText()
}

function toastTexts(page) {
  return page.locator('.toast .toast-text').allInnerTexts()
}

async function waitToast(page, text) {
  await page.locator('.toast', { hasText: text }).first().waitFor()
}

// Records every toast that appears from now on, to tell that one did not.
async function watchToasts(page) {
  await page.evaluate(() => {
    window.__toasts = []
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes) if (n.nodeType === 1 && n.matches('.toast')) window.__toasts.push(n.innerText.trim())
    }).observe(document.querySelector('.toast-stack'), { childList: true })
  })
}

// 批量导入 → 导入新资产, the workbook in the open dialog, then the preview's confirm.
async function importThroughPreview(page, ui, file) {
  await page.click('[data-act=import]')
  await page.click('.menu-list [data-act=import-create]')
  await ui.answerOpen(file)
  const preview = page.locator('.asset-import-preview')
  await preview.locator('[data-act=confirm]').click()
  await preview.waitFor({ state: 'detached' })
}

function keptSources(page) {
  return page.locator('.picture-tile.kept img').evaluateAll((imgs) => imgs.map((i) => i.src))
}

// --- the tests ----------------------------------------------------------------------------
appTest(
  'a new asset with pictures is saved and listed with the filtered sum',
  async ({ page, server }) => {
    await enterLedger(page)
    expect.equal(await page.locator('.table-state').innerText(), '暂无资产数据，请点击“新增资产”或“批量导入”')
    await page.click('[data-act=new]')
    await page.waitForFunction(() => document.querySelector('input[name=assetNo]')?.value)
    const preview = await page.locator('input[name=assetNo]').inputValue()
    expect.equal(preview, `ZC-${localDate().slice(0, 4)}-0001`)

    // Three columns on a wide window, two at 1280 px.
    const columns = () => page.locator('.asset-grid').evaluate((g) => getComputedStyle(g).gridTemplateColumns.split(' ').length)
    expect.equal(await columns(), 3)
    await page.setViewportSize({ width: 1280, height: 820 })
    expect.equal(await columns(), 2)
    await page.setViewportSize({ width: 1440, height: 900 })

    await page.fill('input[name=name]', '  联想笔记本电脑 ')
    await page.selectOption('select[name=category]', '电子设备')
    await page.selectOption('select[name=dept]', '信息中心')
    await page.fill('input[name=owner]', '张三')
    await page.fill('input[name=model]', 'ThinkPad T14')
    await page.fill('input[name=brand]', '联想')
    await page.fill('input[name=price]', '6999')

    // A text file is refused with its own warning; the pictures beside it are taken.
    const red = path.join(server.tempDir, 'red.png')
    const blue = path.join(server.tempDir, 'blue.png')
    const note = path.join(server.tempDir, 'note.txt')
    fs.writeFileSync(red, RED)
    fs.writeFileSync(blue, BLUE)
    fs.writeFileSync(note, 'not a picture')
    await page.locator('input[type=file]').setInputFiles([red, note, blue])
    await page.locator('.picture-tile.added').nth(1).waitFor()
    await waitToast(page, '文件 note.txt 不是图片格式')
    expect.deepEqual(
      await page.locator('.picture-tile.added img').evaluateAll((imgs) => imgs.map((i) => [i.alt, i.src])),
      [
        ['待上传图片', dataURL(RED)],
        ['待上传图片', dataURL(BLUE)],
      ],
    )

    await page.locator('.picture-tile.added img').first().click()
    expect.equal(await page.locator('.picture-preview .modal-title').innerText(), '图片预览')
    expect.equal(await page.locator('.picture-preview .preview-body img').getAttribute('src'), dataURL(RED))
    await page.locator('.picture-preview .modal-close').click()

    // The page's own checks run before anything is sent.
    await page.fill('input[name=purchaseDate]', localDate(1))
    await page.click('[data-act=save]')
    expect.equal(await page.locator('.form-error').innerText(), '采购日期不能晚于今天')
    await page.fill('input[name=purchaseDate]', localDate())

    await page.click('[data-act=save]')
    await waitToast(page, '资产新增成功')
    await page.locator('tr.asset-row').first().waitFor()
    expect.deepEqual(await listRows(page), [
      [preview, '联想笔记本电脑', '电子设备', 'ThinkPad T14 / 联想', '信息中心', '张三', '-', localDate(), '¥6,999.00', '在用'],
    ])
    expect.equal(await summary(page), '共 1 项资产\n当前筛选原值合计：¥6,999.00')

    // The pictures were stored in their order.
    const stored = await server.ok('GetAsset', preview)
    expect.equal(stored.images.length, 2)
    expect.deepEqual(
      stored.images.map((i) => fs.readFileSync(i.filePath).equals(i.sort === 0 ? RED : BLUE)),
      [true, true],
    )
  },
  { viewport: { width: 1440, height: 900 } },
)

appTest('editing shows the stored pictures, drops a removed one and saves the changes', async ({ page, ui }) => {
  await enterLedger(page)
  const [no] = await seed(ui, [
    {
      name: '投影仪',
      price: 3800,
      images: [
        { path: '', fileName: 'red.png', data: dataURL(RED) },
        { path: '', fileName: 'blue.png', data: dataURL(BLUE) },
      ],
    },
  ])
  await seed(ui, [{ name: '办公桌', category: '家具', dept: '行政部', price: 1200 }])
  await reloadList(page)
  expect.equal(await summary(page), '共 2 项资产\n当前筛选原值合计：¥5,000.00')

  await page.locator(`tr.asset-row[data-asset-no="${no}"] [data-act=edit]`).click()
  await page.locator('.picture-tile.kept img').nth(1).waitFor()
  expect.equal(await page.locator('.page-title').innerText(), '← 返回编辑资产')
  expect.equal(await page.locator('input[name=assetNo]').inputValue(), no)
  expect.equal(await page.locator('input[name=name]').inputValue(), '投影仪')
  expect.deepEqual(await keptSources(page), [dataURL(RED), dataURL(BLUE)])

  await page.locator('.picture-tile.kept .picture-remove').first().click()
  await page.fill('input[name=price]', '3800.5')
  await page.fill('input[name=location]', '总部 3 楼 302 室')
  await page.selectOption('select[name=status]', '维修')
  await page.click('[data-act=save-bottom]')
  await waitToast(page, '资产信息已保存')
  await page.locator('tr.asset-row').first().waitFor()
  const row = (await listRows(page)).find((r) => r[0] === no)
  expect.deepEqual(row, [no, '投影仪', '电子设备', '-', '信息中心', '张三', '总部 3 楼 302 室', localDate(), '¥3,800.50', '维修'])
  expect.equal(await summary(page), '共 2 项资产\n当前筛选原值合计：¥5,000.50')

  await page.locator(`tr.asset-row[data-asset-no="${no}"] [data-act=edit]`).click()
  await page.locator('.picture-tile.kept img').first().waitFor()
  expect.deepEqual(await keptSources(page), [dataURL(BLUE)])
  await page.click('[data-act=cancel]')
  await page.locator('.asset-table').waitFor()
})

appTest('labels: nothing ticked warns; the preview follows the template and prints only the labels', async ({ page, ui }) => {
  await enterLedger(page)
  const numbers = await seed(ui, [
    { name: '联想笔记本电脑', owner: '李四', price: 6999 },
    { name: '投影仪', price: 3800 },
  ])
  await reloadList(page)
  await page.click('[data-act=labels]')
  await waitToast(page, '请先选择需要打印标签的资产')

  const tick = (no) => page.locator(`tr.asset-row[data-asset-no="${no}"] input.tick`)
  await tick(numbers[1]).check()
  await tick(numbers[0]).check()
  expect.equal(await page.locator('tr.asset-row.selected').count(), 2)
  expect.equal(await page.locator('input.tick-all').isChecked(), true)
  await page.click('[data-act=labels]')
  const modal = page.locator('.label-print-modal')
  await modal.waitFor()
  expect.equal(
    await modal.locator('.label-note').innerText(),
    '共 2 个标签，标签尺寸 50×30mm。 打印时请在打印窗口中选择与实际标签纸一致的纸张尺寸，并关闭页眉页脚。',
  )
  // The labels come in number order, each with the default template's lines.
  const texts = await modal.locator('.label-sheet .asset-label').evaluateAll((ls) =>
    ls.map((l) => Array.from(l.querySelectorAll('.asset-label-title, .asset-label-line')).map((x) => x.innerText)),
  )
  expect.deepEqual(texts, [
    ['栖簿安 Tallowbrook', '联想笔记本电脑', numbers[0], '信息中心', localDate()],
    ['栖簿安 Tallowbrook', '投影仪', numbers[1], '信息中心', localDate()],
  ])
  // The preview is what prints: the labels of the print copy, symbols drawn at whole printer
  // dots, exactly the template's size.
  await modal.locator('.label-sheet .asset-label-exact').nth(1).waitFor()
  const sheetAndCopy = () => page.evaluate(() => {
    const of = (sel) => Array.from(document.querySelectorAll(sel)).map((l) => ({
      html: l.innerHTML,
      symbols: Array.from(l.querySelectorAll('svg.print-symbol'), (e) => {
        const r = e.getBoundingClientRect()
        return [r.width, r.height]
      }),
    }))
    return { sheet: of('.label-sheet .asset-label'), copy: of('body > .label-print-area .asset-label') }
  })
  const onScreen = await sheetAndCopy()
  expect.equal(onScreen.sheet.length, 2)
  expect.deepEqual(onScreen.sheet.map((l) => l.html), onScreen.copy.map((l) => l.html))
  expect.equal(await modal.locator('.label-sheet img').count(), 0)
  const first = modal.locator('.label-sheet .asset-label').first()
  const box = await first.boundingBox()
  expect.ok(Math.abs(box.width - (50 * 96) / 25.4) < 0.5, `label width ${box.width}`)
  expect.ok(Math.abs(box.height - (30 * 96) / 25.4) < 0.5, `label height ${box.height}`)
  expect.equal(await page.locator('body > .label-print-area').isVisible(), false)

  // On paper only the print copy shows: each label a page of its exact size, without a border.
  await page.emulateMedia({ media: 'print' })
  const printed = await page.evaluate(() => {
    const shown = (el) => !!el && getComputedStyle(el).display !== 'none' && el.getClientRects().length > 0
    const copy = document.querySelector('body > .label-print-area')
    return {
      app: shown(document.getElementById('app')),
      copy: shown(copy),
      labels: Array.from(copy.querySelectorAll('.asset-label')).map((l) => [
        l.querySelector('.line-assetNo').innerText,
        getComputedStyle(l).borderTopStyle,
        getComputedStyle(l).breakAfter,
        Math.round(l.getBoundingClientRect().width),
      ]),
    }
  })
  const onPaper = await sheetAndCopy()
  await page.emulateMedia({ media: 'screen' })
  // On paper the label is half a pixel shorter (the print rule in LabelCard.vue), and so may the
  // barcode be, which takes the height left; nothing else differs.
  const sizes = (ls) => ls.flatMap((l) => l.symbols.flat())
  const apart = sizes(onPaper.copy).map((v, i) => Math.abs(v - sizes(onScreen.sheet)[i]))
  expect.equal(apart.length, 8)
  expect.ok(apart.every((d) => d <= 0.5), `symbol sizes apart by ${apart}`)
  expect.deepEqual(printed, {
    app: false,
    copy: true,
    labels: numbers.map((n, i) => [n, 'none', i < numbers.length - 1 ? 'page' : 'auto', 189]),
  })

  await page.evaluate(() => {
    window.__printed = 0
    window.print = () => window.__printed++
  })
  await modal.locator('.modal-foot button', { hasText: '打印标签' }).click()
  await page.waitForFunction(() => window.__printed === 1)
  expect.equal(await page.evaluate(() => document.documentElement.dataset.printPage), '50x30')
  await modal.locator('.modal-foot button', { hasText: '关闭' }).click()
  await modal.waitFor({ state: 'detached' })
  expect.equal(await page.locator('.label-print-area').count(), 0)

  // The row link prints that one label; a wider template gives wider labels.
  const saved = await ui.call('SaveLabelTemplate', { width: 60, height: 40, fontSize: 10, showName: true, showDept: false, showOwner: true, showPrice: true, showDate: false, title: '固定资产' })
  expect.equal(saved.ok, true, saved.error)
  // The template reaches the page with the post-login record: log in again to take it up.
  await page.locator('header').getByRole('button', { name: '退出', exact: true }).click()
  await page.locator('.confirm-mask .btn-primary').click()
  await page.locator('input[name=username]').waitFor()
  await page.fill('input[name=username]', 'admin')
  await page.fill('input[name=password]', 'secret1')
  await page.click('button[type=submit]')
  await page.locator('.layout').waitFor()
  await openLedger(page)
  await page.locator(`tr.asset-row[data-asset-no="${numbers[0]}"] [data-act=label]`).click()
  await modal.waitFor()
  expect.ok((await modal.locator('.label-note').innerText()).startsWith('共 1 个标签，标签尺寸 60×40mm。'))
  expect.deepEqual(await modal.locator('.label-sheet .asset-label .asset-label-title, .label-sheet .asset-label .asset-label-line').allInnerTexts(), [
    '固定资产',
    '联想笔记本电脑',
    numbers[0],
    '责任人：李四',
    '原值：¥6999.00',
  ])
  await modal.locator('.label-sheet .asset-label-exact').waitFor()
  const wide = await modal.locator('.label-sheet .asset-label').boundingBox()
  expect.ok(Math.abs(wide.width - (60 * 96) / 25.4) < 0.5, `label width ${wide.width}`)
  expect.ok(Math.abs(wide.height - (40 * 96) / 25.4) < 0.5, `label height ${wide.height}`)
})

appTest('export writes every asset of the filter to the file named in the save dialog; cancel shows nothing', async ({ page, server, ui }) => {
  await enterLedger(page)
  // More than one page of assets in 信息中心, one elsewhere.
  const many = Array.from({ length: 21 }, (_, i) => ({ name: `显示器${i + 1}`, price: 1000 + i }))
  await seed(ui, [...many, { name: '办公桌', category: '家具', dept: '行政部', price: 1200 }])
  await page.selectOption('select[name=dept]', '信息中心')
  await reloadList(page)
  expect.equal(await summary(page), '共 21 项资产\n当前筛选原值合计：¥21,210.00')
  expect.equal(await page.locator('tr.asset-row').count(), 20)

  await page.click('[data-act=export]')
  const proposed = await ui.answerSave('台账导出.xlsx')
  expect.match(proposed, /^资产台账_\d{8}_\d{6}\.xlsx$/)
  const file = path.join(server.exportDir, '台账导出.xlsx')
  await waitToast(page, `导出成功：${file}`)
  const sheet = readSheet(file)
  expect.equal(sheet.name, '资产台账')
  expect.equal(sheet.rows[0][0], '资产台账')
  const data = sheet.rows.slice(2).filter((r) => typeof r[0] === 'string' && r[0].startsWith('ZC-'))
  expect.equal(data.length, 21)
  expect.deepEqual(
    data.map((r) => r[1]).sort(),
    many.map((a) => a.name).sort(),
  )

  await watchToasts(page)
  const answered = page.waitForResponse((r) => r.url().includes('/api/call/ExportAssets'))
  await page.click('[data-act=export]')
  await ui.cancelDialog()
  expect.equal((await (await answered).json()).error, '已取消操作')
  // Once the page has handled that answer, a toast we do expect marks the end of the wait.
  await page.click('[data-act=labels]')
  await page.waitForFunction(() => window.__toasts.length > 0)
  expect.deepEqual(await page.evaluate(() => window.__toasts), ['请先选择需要打印标签的资产'])
})

appTest('the template, filled in and imported back, adds its good rows and lists the bad one', async ({ page, server, ui }) => {
  await enterLedger(page)
  await seed(ui, [{ name: '联想笔记本电脑', price: 7000.5 }])
  await reloadList(page)

  await page.click('[data-act=template]')
  expect.equal(await ui.answerSave('模板.xlsx'), '资产批量导入模板.xlsx')
  const tpl = path.join(server.exportDir, '模板.xlsx')
  await waitToast(page, `模板已保存：${tpl}`)
  expect.equal(readSheet(tpl).rows[1][1], '资产名称*')

  const filled = path.join(server.tempDir, '资产导入.xlsx')
  fillTemplate(tpl, filled, [
    ['', '办公桌', '家具', '', '', '行政部', '李四', '', '2024-03-05', 1200, '在用', 10, 5, ''],
    ['', '投影仪', '电子设备', 'X1', '爱普生', '信息中心', '王五', '会议室', '2024/3/6', 3800.25, '闲置', 5, 5, ''],
    ['', '坏行', '电子设备', '', '', '信息中心', '赵六', '', '2024-03-07', 'abc', '在用', 5, 5, ''],
  ])
  await importThroughPreview(page, ui, filled)
  const dlg = page.locator('.asset-import-result')
  await dlg.waitFor()
  expect.equal(await dlg.locator('.modal-title').innerText(), '批量导入结果')
  const figures = await dlg.locator('.import-figure').evaluateAll((els) =>
    els.map((e) => [e.querySelector('.import-figure-label').innerText, e.querySelector('.import-figure-value').innerText]),
  )
  expect.deepEqual(figures, [
    ['导入文件', '资产导入.xlsx'],
    ['数据总行数', '3'],
    ['成功导入', '2'],
    ['失败', '1'],
  ])
  expect.deepEqual(await dlg.locator('tr.import-error td').allInnerTexts(), ['第 5 行', '采购金额格式不正确'])
  expect.ok(!(await toastTexts(page)).some((t) => t.startsWith('成功导入')))
  await dlg.locator('.modal-foot button', { hasText: '知道了' }).click()
  await dlg.waitFor({ state: 'detached' })

  await page.waitForFunction(() => document.querySelectorAll('tr.asset-row').length === 3)
  expect.deepEqual(
    (await listRows(page)).map((r) => [r[1], r[7], r[8], r[9]]).sort(),
    [
      ['办公桌', '2024-03-05', '¥1,200.00', '在用'],
      ['投影仪', '2024-03-06', '¥3,800.25', '闲置'],
      ['联想笔记本电脑', localDate(), '¥7,000.50', '在用'],
    ],
  )
  expect.equal(await summary(page), '共 3 项资产\n当前筛选原值合计：¥12,000.75')

  // A workbook without bad rows: the toast and the note about generated numbers.
  const clean = path.join(server.tempDir, '补录.xlsx')
  fillTemplate(tpl, clean, [['', '打印机', '办公设备', '', '', '财务部', '孙八', '', '2024-05-01', 2500, '', '', '', '']])
  await importThroughPreview(page, ui, clean)
  await dlg.waitFor()
  await waitToast(page, '成功导入 1 条资产')
  expect.equal(await dlg.locator('.import-ok').innerText(), '全部数据导入成功。资产编号留空的行已自动生成编号。')
  await dlg.locator('.modal-close').click()
  await page.waitForFunction(() => document.querySelectorAll('tr.asset-row').length === 4)
})

appTest('an administrator deletes an asset after the danger confirmation', async ({ page, ui }) => {
  await enterLedger(page)
  const [desk, laptop] = await seed(ui, [
    { name: '办公桌', category: '家具', dept: '行政部', price: 1200 },
    { name: '联想笔记本电脑', price: 6999 },
  ])
  await reloadList(page)
  const row = page.locator(`tr.asset-row[data-asset-no="${desk}"]`)
  await row.locator('[data-act=delete]').click()
  const confirm = page.locator('.confirm-mask')
  await confirm.waitFor()
  expect.equal(await confirm.locator('.modal-title').innerText(), '删除资产')
  expect.equal(
    await confirm.locator('.confirm-message').innerText(),
    `确定删除资产「办公桌（${desk}）」吗？删除后不可恢复，相关效果图也会一并删除。`,
  )
  // Cancel keeps it; OK deletes it.
  await confirm.locator('button', { hasText: '取消' }).click()
  await confirm.waitFor({ state: 'detached' })
  expect.equal(await row.count(), 1)
  await row.locator('[data-act=delete]').click()
  await confirm.locator('.btn-danger', { hasText: '删除' }).click()
  await waitToast(page, '资产已删除')
  await page.waitForFunction(() => document.querySelectorAll('tr.asset-row').length === 1)
  expect.deepEqual((await listRows(page)).map((r) => r[0]), [laptop])
  expect.equal(await summary(page), '共 1 项资产\n当前筛选原值合计：¥6,999.00')
})
