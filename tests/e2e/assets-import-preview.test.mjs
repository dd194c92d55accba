// The import preview in a real Chromium against the program in browser mode: a workbook of new
// assets previewed (nothing stored yet), its errors filtered out and looked at, confirmed, and
// the result dialog; an exported ledger edited with openpyxl and imported back as updates; a
// preview that is gone by the time it is confirmed, or made by an earlier login; a legacy .xls read by the program's helper
// process, previewed as its .xlsx twin. Workbooks are written by openpyxl.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { ROOT, appTest, expect } from './harness.mjs'
import { createAdminAndLogIn, must, openMenu, seedAssets, toast } from './movements-support.mjs'

const HEADERS = ['资产编号', '资产名称', '资产分类', '规格型号', '品牌', '使用部门', '责任人', '存放地点', '采购日期', '采购金额', '资产状态', '折旧年限', '残值率', '备注']

function python(script, ...args) {
  return execFileSync('/usr/bin/python3', ['-c', script, ...args]).toString()
}

// A workbook of one sheet: the header row, then `rows`, from sheet row 2 on.
function writeWorkbook(file, rows) {
  python(
    `import sys, json, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = '资产导入'
for r in json.loads(sys.argv[2]): ws.append(r)
wb.save(sys.argv[1])`,
    file,
    JSON.stringify([HEADERS, ...rows]),
  )
}

// Edits an exported ledger: edits[assetNo][header keyword] = new cell value. Gives each
// asset number's sheet row.
function editLedger(src, dst, edits) {
  return JSON.parse(
    python(
      `import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb.worksheets[0]
edits = json.loads(sys.argv[3])
head = next(r for r in ws.iter_rows() if any(isinstance(c.value, str) and '资产编号' in c.value for c in r))
cols = [(str(c.value), c.column) for c in head if c.value is not None]
def col(word): return next(n for h, n in cols if word in h)
rows = {}
for row in ws.iter_rows(min_row=head[0].row + 1):
    no = row[col('资产编号') - 1].value
    if not no: continue
    rows[no] = row[0].row
    for word, value in edits.get(no, {}).items():
        ws.cell(row=row[0].row, column=col(word), value=value)
wb.save(sys.argv[2])
print(json.dumps(rows, ensure_ascii=False))`,
      src,
      dst,
      JSON.stringify(edits),
    ),
  )
}

async function openLedger(page) {
  await openMenu(page, '资产台账')
  await page.locator('.asset-table').waitFor()
  await page.locator('.asset-table .table-state .spinner').waitFor({ state: 'detached' })
}

// 批量导入 → the way in → the file in the open dialog; gives the preview dialog and its answer.
async function preview(page, ui, mode, file) {
  const answered = page.waitForResponse((r) => r.url().includes('/api/call/PreviewImport'))
  await page.click('[data-act=import]')
  await page.click(`.menu-list [data-act=import-${mode}]`)
  await ui.answerOpen(file)
  const body = await (await answered).json()
  expect.equal(body.ok, true, body.error)
  const dlg = page.locator('.asset-import-preview')
  await dlg.waitFor()
  return { dlg, staged: body.result }
}

function previewCells(dlg) {
  return dlg
    .locator('tr.preview-row')
    .evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.innerText.trim())))
}

function filterChips(dlg) {
  return dlg
    .locator('.preview-filter')
    .evaluateAll((bs) => bs.map((b) => [b.querySelector('.preview-filter-text').innerText, b.querySelector('.preview-filter-count').innerText, b.disabled]))
}

function resultFigures(dlg) {
  return dlg
    .locator('.import-figure')
    .evaluateAll((els) => els.map((e) => [e.querySelector('.import-figure-label').innerText, e.querySelector('.import-figure-value').innerText]))
}

async function ledger(ui) {
  const r = await must(ui, 'ListAssets', { page: 1, pageSize: 100 })
  return r.items.map((a) => [a.assetNo, a.name, a.owner, a.location]).sort()
}

appTest('a workbook of new assets: previewed without storing, its errors filtered, confirmed into the result dialog', async ({ page, server, ui }) => {
  await createAdminAndLogIn(page)
  const [taken] = await seedAssets(ui, [{ name: '联想笔记本电脑', owner: '张三' }])
  const year = taken.slice(3, 7)
  await openLedger(page)

  const file = path.join(server.tempDir, '新资产.xlsx')
  writeWorkbook(file, [
    ['', '办公桌', '家具', '', '', '行政部', '李四', '', '2024-03-05', 1200, '在用', 10, 5, ''],
    ['', '坏行', '电子设备', '', '', '信息中心', '赵六', '', '2024-03-07', 'abc', '在用', 5, 5, ''],
    [taken, '重复编号', '电子设备', '', '', '信息中心', '孙八', '', '2024-03-08', 800, '在用', 5, 5, ''],
    ['', '投影仪', '电子设备', 'X1', '爱普生', '信息中心', '王五', '会议室', '2024/3/6', 3800.25, '闲置', 5, 5, ''],
  ])
  const { dlg } = await preview(page, ui, 'create', file)
  expect.equal(await dlg.locator('.modal-title').innerText(), '导入预览')
  expect.equal(await dlg.locator('[data-fig=file]').innerText(), '新资产.xlsx')
  expect.equal(await dlg.locator('[data-fig=mode]').innerText(), '导入新资产')
  expect.equal(await dlg.locator('[data-fig=total]').innerText(), '4')
  expect.deepEqual(await filterChips(dlg), [
    ['全部', '4', false],
    ['新增', '2', false],
    ['更新', '0', true],
    ['无变化', '0', true],
    ['错误', '2', false],
  ])
  // Errors first; the new rows carry the numbers the import will give them.
  const next = (n) => `ZC-${year}-${String(n).padStart(4, '0')}`
  const rows = await previewCells(dlg)
  expect.deepEqual(
    rows.map((r) => [r[0], r[1], r[3], r[7]]),
    [
      ['第 3 行', '错误', '坏行', '采购金额格式不正确'],
      ['第 4 行', '错误', '重复编号', '资产编号已存在'],
      ['第 2 行', '新增', '办公桌', '-'],
      ['第 5 行', '新增', '投影仪', '-'],
    ],
  )
  expect.deepEqual(
    rows.slice(2).map((r) => [r[2], r[4], r[5], r[6]]),
    [
      [next(2), '家具', '行政部', '¥1,200.00'],
      [next(3), '电子设备', '信息中心', '¥3,800.25'],
    ],
  )
  expect.equal(await dlg.locator('[data-act=confirm]').innerText(), '确认导入 2 条')
  // The preview stored nothing.
  expect.deepEqual(await ledger(ui), [[taken, '联想笔记本电脑', '张三', '']])

  await dlg.locator('[data-filter=错误]').click()
  expect.deepEqual(
    (await previewCells(dlg)).map((r) => [r[0], r[7]]),
    [
      ['第 3 行', '采购金额格式不正确'],
      ['第 4 行', '资产编号已存在'],
    ],
  )
  expect.equal(await dlg.locator('[data-filter=错误]').getAttribute('aria-pressed'), 'true')
  const reasonColour = await dlg.locator('.preview-reason-error').first().evaluate((e) => getComputedStyle(e).color)
  expect.equal(reasonColour, 'rgb(229, 72, 77)')
  await dlg.locator('[data-filter=all]').click()
  expect.equal(await dlg.locator('tr.preview-row').count(), 4)

  await dlg.locator('[data-act=confirm]').click()
  await dlg.waitFor({ state: 'detached' })
  const result = page.locator('.asset-import-result')
  await result.waitFor()
  expect.equal(await result.locator('.modal-title').innerText(), '批量导入结果')
  expect.deepEqual(await resultFigures(result), [
    ['导入文件', '新资产.xlsx'],
    ['数据总行数', '4'],
    ['成功导入', '2'],
    ['失败', '2'],
  ])
  expect.deepEqual(await result.locator('tr.import-error td').allInnerTexts(), ['第 3 行', '采购金额格式不正确', '第 4 行', '资产编号已存在'])
  await result.locator('.modal-foot button', { hasText: '知道了' }).click()
  await result.waitFor({ state: 'detached' })

  await page.waitForFunction(() => document.querySelectorAll('tr.asset-row').length === 3)
  expect.deepEqual(await ledger(ui), [
    [taken, '联想笔记本电脑', '张三', ''],
    [next(2), '办公桌', '李四', ''],
    [next(3), '投影仪', '王五', '会议室'],
  ])
  const logged = await must(ui, 'ListLogs', { action: '批量导入资产' })
  expect.deepEqual(logged.map((l) => l.target), ['新资产.xlsx，成功 2 条'])
})

appTest('an exported ledger edited in a spreadsheet comes back as updates, listed as 原值 → 新值', async ({ page, server, ui }) => {
  await createAdminAndLogIn(page)
  const [laptop, desk, old] = await seedAssets(ui, [
    { name: '联想笔记本电脑', owner: '张三', location: '301' },
    { name: '办公桌', category: '家具', owner: '李四' },
    { name: '旧电脑', owner: '周九', status: '报废' },
  ])
  await openLedger(page)
  await page.click('[data-act=export]')
  await ui.answerSave('台账.xlsx')
  await toast(page, '导出成功')
  const edited = path.join(server.tempDir, '台账.xlsx')
  const sheetRow = editLedger(path.join(server.exportDir, '台账.xlsx'), edited, {
    [laptop]: { 责任人: '王五', 存放地点: '302' },
    [old]: { 存放地点: '仓库' },
  })

  const { dlg } = await preview(page, ui, 'update', edited)
  expect.equal(await dlg.locator('[data-fig=mode]').innerText(), '导入更新已有资产')
  const rows = Object.fromEntries((await previewCells(dlg)).map((r) => [r[2], [r[0], r[1], r[7]]]))
  expect.deepEqual(rows, {
    [laptop]: [`第 ${sheetRow[laptop]} 行`, '更新', '责任人：张三 → 王五\n存放地点：301 → 302'],
    [desk]: [`第 ${sheetRow[desk]} 行`, '无变化', '-'],
    [old]: [`第 ${sheetRow[old]} 行`, '错误', '已报废资产不能通过导入修改'],
  })
  expect.equal(await dlg.locator('tr.preview-row').first().getAttribute('data-action'), '错误')
  expect.equal(await dlg.locator('[data-act=confirm]').innerText(), '确认导入 1 条')
  expect.deepEqual(await ledger(ui), [
    [laptop, '联想笔记本电脑', '张三', '301'],
    [desk, '办公桌', '李四', ''],
    [old, '旧电脑', '周九', ''],
  ].sort())

  await dlg.locator('[data-act=confirm]').click()
  const result = page.locator('.asset-import-result')
  await result.waitFor()
  expect.equal(await result.locator('[data-fig=success] .import-figure-value').innerText(), '1')
  expect.deepEqual(await result.locator('tr.import-error td').allInnerTexts(), [`第 ${sheetRow[old]} 行`, '已报废资产不能通过导入修改'])
  await result.locator('.modal-close').click()
  await page.locator(`tr.asset-row[data-asset-no="${laptop}"]`, { hasText: '王五' }).waitFor()
  expect.deepEqual(await ledger(ui), [
    [laptop, '联想笔记本电脑', '王五', '302'],
    [desk, '办公桌', '李四', ''],
    [old, '旧电脑', '周九', ''],
  ].sort())
  const logged = await must(ui, 'ListLogs', { action: '批量更新资产' })
  expect.deepEqual(logged.map((l) => l.target), ['台账.xlsx，更新 1 条'])
})

// A one-row preview that is gone by the time the dialog confirms it.
for (const c of [
  {
    what: 'confirmed elsewhere meanwhile',
    // The same staged file confirmed from another tab first.
    async meanwhile(server, ui, staged) {
      expect.equal((await must(ui, 'ConfirmImport', staged.id)).success, 1)
    },
    names: ['办公桌'],
    logged: ['一行.xlsx，成功 1 条'],
  },
  {
    what: 'made before the same account signed in again',
    // Another session, as from another tab: the preview was the first login's alone.
    async meanwhile(server, ui, staged) {
      await server.ok('Logout')
      await server.ok('Login', 'admin', 'secret1')
      expect.deepEqual(await server.call('ConfirmImport', staged.id), { ok: false, error: '导入预览已失效，请重新选择文件' })
    },
    names: [],
    logged: [],
  },
]) {
  appTest(`a preview ${c.what} is gone: the dialog says so and nothing more is stored`, async ({ page, server, ui }) => {
    await createAdminAndLogIn(page)
    await openLedger(page)
    const file = path.join(server.tempDir, '一行.xlsx')
    writeWorkbook(file, [['', '办公桌', '家具', '', '', '行政部', '李四', '', '2024-03-05', 1200, '在用', 10, 5, '']])
    const { dlg, staged } = await preview(page, ui, 'create', file)
    await c.meanwhile(server, ui, staged)

    await dlg.locator('[data-act=confirm]').click()
    await dlg.locator('.form-error', { hasText: '导入预览已失效，请重新选择文件' }).waitFor()
    expect.equal(await page.locator('.asset-import-result').count(), 0)
    expect.equal(await page.locator('.toast', { hasText: '导入预览已失效' }).count(), 0)
    expect.deepEqual((await ledger(ui)).map((a) => a[1]), c.names)
    expect.deepEqual((await must(ui, 'ListLogs', { action: '批量导入资产' })).map((l) => l.target), c.logged)
    await dlg.locator('[data-act=cancel]').click()
    await dlg.waitFor({ state: 'detached' })
  })
}

appTest('a legacy .xls, read by the helper process beside the program, previews as its .xlsx twin', async ({ page, server, ui }) => {
  await createAdminAndLogIn(page)
  await openLedger(page)
  const answers = []
  for (const name of ['import-twin.xlsx', 'import-twin.xls']) {
    const file = path.join(server.tempDir, name)
    fs.copyFileSync(path.join(ROOT, 'tests/data', name), file)
    const { dlg, staged } = await preview(page, ui, 'create', file)
    expect.equal(await dlg.locator('[data-fig=file]').innerText(), name)
    answers.push(staged)
    await dlg.locator('[data-act=cancel]').click()
    await dlg.waitFor({ state: 'detached' })
  }
  const [xlsx, xls] = answers
  expect.ok(xls.rows.some((r) => r.action === '新增'), JSON.stringify(xls.rows))
  expect.equal(xls.total, xlsx.total)
  expect.deepEqual(xls.rows, xlsx.rows)
  expect.deepEqual(await ledger(ui), [])
})
