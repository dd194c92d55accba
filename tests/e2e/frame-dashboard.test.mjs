// The main layout and the dashboard: header, sidebar and navigation, toasts over dialogs, the
// dashboard's figures, charts and to-do items against a ledger made through the bridge.
import { execFileSync } from 'node:child_process'
import { EXE, appTest, expect as assert } from './harness.mjs'
import {
  createAdminAndLogIn,
  holdCall,
  localDate,
  logIn,
  must,
  openMenu,
  pixel,
  seedAssets,
  sidebar,
  style,
  tableRows,
  toast,
  waitLoginForm,
} from './frame-support.mjs'

const C = 2 * Math.PI * 64

// The version the executable answers to --version ("tallowbrook (栖簿安 Tallowbrook) 1.0.0"),
// which its embedded page shows in the sidebar.
const programVersion = execFileSync(EXE, ['--version'], { encoding: 'utf8' }).split('\n')[0].split(' ').pop()

// Label, value, unit and sub-line of the four figure cards, with the colour of each left bar.
function figureCards(page) {
  return page.locator('.figure-card').evaluateAll((cards) =>
    cards.map((c) => [
      c.querySelector('.figure-label').textContent.trim(),
      c.querySelector('.figure-value').firstChild.textContent.trim(),
      c.querySelector('.figure-unit').textContent.trim(),
      c.querySelector('.figure-sub').textContent.trim(),
      getComputedStyle(c, '::before').backgroundColor,
      getComputedStyle(c, '::before').width,
    ]),
  )
}

// Waits for the dashboard's data, first load or refresh.
async function dashboardLoaded(page) {
  await page.locator('.page-title', { hasText: '工作台' }).waitFor()
  await page.getByRole('button', { name: '刷新', exact: true }).waitFor()
  await page.locator('.todo-card .spinner').waitFor({ state: 'detached' })
}

function cardNote(page, title) {
  return page.locator('.card', { has: page.locator('.card-title', { hasText: title }) }).locator('.card-note').textContent()
}

appTest('an empty ledger shows zeros, the empty states, and the refresh button while it loads', async ({ page }) => {
  // The first load, held back: the to-do table computes, the cards wait at zero.
  const first = await holdCall(page, 'GetDashboard')
  await createAdminAndLogIn(page)
  await first.seen
  const todo = page.locator('.todo-card')
  assert.equal((await todo.locator('tbody').innerText()).trim(), '正在统计…')
  assert.equal(await todo.locator('tbody .spinner').count(), 1)
  const refresh = page.locator('.page-actions button').first()
  assert.equal(await refresh.textContent(), '刷新中…')
  assert.equal(await refresh.isDisabled(), true)
  first.release()
  await dashboardLoaded(page)

  const desc = await page.locator('.page-desc').textContent()
  const m = /^资产总览与待办提醒　·　数据截至 (\d{4}-\d{2}-\d{2}) \d{2}:\d{2}$/.exec(desc)
  assert.ok(m, desc)
  assert.equal(m[1], localDate())
  assert.deepEqual(await page.locator('.page-actions button').allTextContents(), ['刷新', '+ 新增资产'])
  assert.match(await page.locator('.page-actions button').nth(1).getAttribute('class'), /btn-primary/)

  assert.deepEqual(await figureCards(page), [
    ['资产总数', '0', '台 / 件', '分布在 0 个部门', 'rgb(31, 111, 235)', '4px'],
    ['资产原值', '0.00', '元', '在用资产 0 项', 'rgb(23, 166, 115)', '4px'],
    ['本年新增', '0.00', '元', '共 0 项资产', 'rgb(224, 138, 30)', '4px'],
    ['盘点差异', '0', '项', '盘盈 0 · 盘亏 0', 'rgb(229, 72, 77)', '4px'],
  ])
  assert.equal(await style(page.locator('.figure-value'), 'font-size'), '24px')
  assert.equal(await cardNote(page, '部门资产原值分布'), '单位：元　·　按原值排序 · 前 6 个部门')
  assert.equal(await cardNote(page, '资产状态构成'), '共 0 项')
  assert.equal(await cardNote(page, '待办与预警'), '共 0 项')
  assert.deepEqual(await page.locator('.chart-empty').allTextContents(), ['暂无资产数据', '暂无资产数据'])
  assert.deepEqual(await todo.locator('thead th').allTextContents(), ['类型', '内容', '关联单据', '发起时间', '操作'])
  assert.deepEqual(await tableRows(todo), [['暂无待办事项']])

  // A refresh keeps the table as it was while the call runs.
  const again = await holdCall(page, 'GetDashboard')
  await refresh.click()
  await again.seen
  assert.equal(await refresh.textContent(), '刷新中…')
  assert.equal(await refresh.isDisabled(), true)
  assert.deepEqual(await tableRows(todo), [['暂无待办事项']])
  again.release()
  await page.getByRole('button', { name: '刷新', exact: true }).waitFor()
  assert.equal(await refresh.isDisabled(), false)
})

appTest('figures, department bars, the status ring and the to-do items follow the ledger', async ({ page, ui }) => {
  await createAdminAndLogIn(page)
  const today = localDate()
  const year = today.slice(0, 4)
  const lastYear = `${Number(year) - 1}-06-15`
  const [laptop, , station, , scooter] = await seedAssets(ui, [
    { name: '笔记本', dept: '信息中心', price: 12000, purchaseDate: today },
    { name: '服务器', dept: '信息中心', price: 30000, purchaseDate: lastYear },
    { name: '全站仪', dept: '工程部', price: 48000, purchaseDate: lastYear },
    { name: '保险柜', dept: '财务部', price: 5000, status: '闲置', purchaseDate: lastYear },
    { name: '电动车', dept: '后勤组', price: 2500, status: '报废', brand: '雅迪', purchaseDate: lastYear },
    { name: '打印机', dept: '行政部', price: 3000, status: '维修', purchaseDate: lastYear },
    { name: '饮水机', dept: '综合部', price: 48, purchaseDate: lastYear },
    { name: '货架', dept: '仓储部', price: 20, purchaseDate: today },
  ])
  const take = await must(ui, 'CreateStocktake', { name: '工程部盘点', takeDate: today, scopeType: '按部门', scopeValue: '工程部' })
  const takeNo = take.take.takeNo
  await must(ui, 'SaveStocktake', takeNo, [{ assetNo: station, bookQty: 1, realQty: 0, diffNote: '' }], false)
  await must(ui, 'CreateIssue', { assetNo: laptop, userName: '王五', dept: '信息中心', issueDate: today, remark: '' })

  await page.getByRole('button', { name: '刷新', exact: true }).click()
  await page.locator('.figure-value', { hasText: '100,568.00' }).waitFor()
  await dashboardLoaded(page)
  assert.deepEqual((await figureCards(page)).map((f) => f.slice(0, 4)), [
    ['资产总数', '8', '台 / 件', '分布在 7 个部门'],
    ['资产原值', '100,568.00', '元', '在用资产 5 项'],
    ['本年新增', '12,020.00', '元', '共 2 项资产'],
    ['盘点差异', '1', '项', '盘盈 0 · 盘亏 1'],
  ])

  // Six departments by value, the smallest still visible at 2% of the track.
  const bars = page.locator('.dept-card .bar-row')
  await Promise.all(
    (await bars.locator('.bar-fill').elementHandles()).map((h) =>
      h.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished))),
    ),
  )
  const rows = await bars.evaluateAll((rs) =>
    rs.map((r) => {
      const name = r.querySelector('.bar-name')
      const track = r.querySelector('.bar-track').getBoundingClientRect().width
      const fill = r.querySelector('.bar-fill').getBoundingClientRect().width
      return [name.textContent.trim(), name.title, (fill / track) * 100, r.querySelector('.bar-value').textContent.trim()]
    }),
  )
  const expected = [
    ['工程部', 100, '48,000.00'],
    ['信息中心', (42000 / 48000) * 100, '42,000.00'],
    ['财务部', (5000 / 48000) * 100, '5,000.00'],
    ['行政部', (3000 / 48000) * 100, '3,000.00'],
    ['后勤组', (2500 / 48000) * 100, '2,500.00'],
    ['综合部', 2, '48.00'],
  ]
  assert.equal(rows.length, expected.length, JSON.stringify(rows))
  rows.forEach(([name, title, percent, value], i) => {
    assert.equal(name, expected[i][0])
    assert.equal(title, expected[i][0])
    assert.ok(Math.abs(percent - expected[i][1]) < 0.3, `${name}: ${percent}% of the track`)
    assert.equal(value, expected[i][2])
  })

  // The ring: 5 in use of 8 (62.5% shows as 63%), then idle, repair and scrapped, clockwise.
  assert.equal(await cardNote(page, '资产状态构成'), '共 8 项')
  const ring = page.locator('.ring svg')
  assert.deepEqual(await ring.evaluate((s) => [s.getAttribute('width'), s.getAttribute('height'), s.getAttribute('viewBox')]), [
    '164',
    '164',
    '0 0 160 160',
  ])
  const arcs = await ring.locator('.ring-arc').evaluateAll((cs) =>
    cs.map((c) => [c.dataset.status, c.getAttribute('stroke'), c.getAttribute('stroke-dasharray'), Number(c.getAttribute('stroke-dashoffset'))]),
  )
  const counts = [['在用', '#1F6FEB', 5], ['闲置', '#9AA7B8', 1], ['维修', '#F59E0B', 1], ['报废', '#E5484D', 1]]
  let s = 0
  assert.equal(arcs.length, counts.length)
  counts.forEach(([status, colour, n], i) => {
    const L = (n / 8) * C
    const [st, stroke, dash, offset] = arcs[i]
    const [len, gap] = dash.split(' ').map(Number)
    assert.deepEqual([st, stroke], [status, colour])
    assert.ok(Math.abs(len - Math.max(L - 6, 0.5)) < 1e-6 && Math.abs(gap - C) < 1e-6, `${status}: ${dash}`)
    assert.ok(Math.abs(offset + s) < 1e-6, `${status}: offset ${offset}, start ${s}`)
    s += L
  })
  assert.equal(await page.locator('.ring-share').textContent(), '63%')
  assert.equal(await page.locator('.ring-caption').textContent(), '在用占比')
  assert.deepEqual(
    await page.locator('.legend-line').evaluateAll((ls) => ls.map((l) => [l.querySelector('.legend-label').textContent, l.querySelector('.legend-count').textContent])),
    [['在用', '5'], ['闲置', '1'], ['维修', '1'], ['报废待处置', '1']],
  )
  assert.equal((await page.locator('.legend-total').textContent()).trim(), '合计 8 项')

  // The to-do items in their fixed order, with their tags and links.
  const todo = page.locator('.todo-card')
  assert.equal(await cardNote(page, '待办与预警'), '共 4 项')
  assert.deepEqual(await tableRows(todo), [
    ['报废待处理', '电动车 雅迪  待办理报废处置', scooter, today, '去处理'],
    ['盘点差异', '工程部盘点 存在 1 项差异未确认', takeNo, today, '去处理'],
    ['待归还', '笔记本 已领用 0 天（王五）', `LY-${year}-0001`, today, '查看'],
    ['折旧提醒', `7 项资产 ${today.slice(0, 7)} 月折旧尚未计提`, '-', today, '去处理'],
  ])
  assert.deepEqual(await todo.locator('tbody .tag').evaluateAll((ts) => ts.map((t) => t.className)), [
    'tag tag-red',
    'tag tag-orange',
    'tag tag-blue',
    'tag tag-gray',
  ])

  // Each item opens the screen that handles it, its menu entry highlighted.
  const follow = [
    [0, '资产处置', '资产处置'],
    [1, null, '资产盘点'],
    [2, '领用归还', '领用归还'],
    [3, '折旧报表', '折旧报表'],
  ]
  for (const [row, title, entry] of follow) {
    await todo.locator('tbody tr').nth(row).locator('a.link').click()
    if (title) await page.locator('.page-title', { hasText: title }).waitFor()
    else await page.locator('.page-desc', { hasText: `${takeNo} · 工程部盘点 · ${today}` }).waitFor()
    assert.deepEqual((await sidebar(page)).active, [entry])
    await openMenu(page, '工作台')
    await dashboardLoaded(page)
  }
  // The depreciation list of the month was shown: its reminder is gone.
  assert.equal(await cardNote(page, '待办与预警'), '共 3 项')
  assert.deepEqual((await tableRows(todo)).map((r) => r[0]), ['报废待处理', '盘点差异', '待归还'])

  await page.getByRole('button', { name: '+ 新增资产' }).click()
  await page.locator('.page-title', { hasText: '新增资产' }).waitFor()
  assert.deepEqual((await sidebar(page)).active, ['资产台账'])
  await openMenu(page, '工作台')
  await dashboardLoaded(page)

  // A failed refresh tells why and keeps what was shown.
  await must(ui, 'Logout')
  await page.getByRole('button', { name: '刷新', exact: true }).click()
  await page.locator('.toast-error .toast-text', { hasText: '登录状态已失效，请重新登录' }).waitFor()
  await page.getByRole('button', { name: '刷新', exact: true }).waitFor()
  assert.equal((await figureCards(page))[0][1], '8')
  assert.equal((await tableRows(todo)).length, 3)
})

appTest('the header, the sidebar and the highlight follow the user and the route', async ({ page, server, ui }) => {
  await createAdminAndLogIn(page)
  await dashboardLoaded(page)
  assert.equal((await page.locator('.app-header').boundingBox()).height, 58)
  assert.equal(await page.locator('.header-logo').getAttribute('alt'), '澄岚软件')
  assert.equal((await page.locator('.header-logo').boundingBox()).height, 34)
  assert.equal(await page.locator('.header-product-name').textContent(), '栖簿安 Tallowbrook')
  assert.equal(await page.locator('.header-product-sub').textContent(), '澄岚软件 · 资产管理系统')
  assert.deepEqual(
    await page.locator('.header-user').evaluate((h) => [
      h.querySelector('.header-avatar').textContent,
      h.querySelector('.header-user-name').textContent,
      h.querySelector('.header-user-role').textContent,
      ...[...h.querySelectorAll('button')].map((b) => b.textContent),
    ]),
    ['管', '管理员', '管理员', '修改密码', '退出'],
  )
  const avatar = await page.locator('.header-avatar').boundingBox()
  assert.deepEqual([avatar.width, avatar.height], [30, 30])
  const footer = page.locator('.app-footer')
  assert.equal(await footer.textContent(), '开发者：澄岚　·　联系电话：400-000-0000')
  assert.equal((await footer.boundingBox()).height, 26)
  assert.equal((await page.locator('.sidebar').boundingBox()).width, 198)
  assert.equal(
    (await page.locator('.sidebar-version').textContent()).trim(),
    `本地单机 · 离线运行　v${programVersion}`,
  )

  const adminMenu = [
    ['总览', '工作台'],
    ['资产管理', '资产台账', '领用归还', '资产盘点', '资产处置', '维修记录'],
    ['报表', '折旧报表', '报表中心'],
    ['系统', '用户管理', '系统设置', '操作日志'],
  ]
  assert.deepEqual(await sidebar(page), { groups: adminMenu, active: ['工作台'] })
  // Every entry: its screen, and only its row highlighted in solid blue with white text.
  for (const label of adminMenu.flatMap((g) => g.slice(1)).reverse()) {
    await openMenu(page, label)
    await page.locator('.page-title', { hasText: label }).waitFor()
    assert.deepEqual((await sidebar(page)).active, [label])
    const active = page.locator('.menu-item.active')
    assert.equal(await style(active, 'background-color'), 'rgb(31, 111, 235)')
    assert.equal(await style(active, 'color'), 'rgb(255, 255, 255)')
    assert.equal((await active.boundingBox()).height, 40)
    assert.equal((await active.locator('svg').boundingBox()).width, 17)
  }

  // The same entry again keeps the screen as it is; another entry and back starts it afresh.
  await openMenu(page, '资产台账')
  await page.locator('input[name=keyword]').fill('笔记本')
  await openMenu(page, '资产台账')
  assert.equal(await page.locator('input[name=keyword]').inputValue(), '笔记本')
  await openMenu(page, '报表中心')
  await openMenu(page, '资产台账')
  await page.locator('.page-title', { hasText: '资产台账' }).waitFor()
  assert.equal(await page.locator('input[name=keyword]').inputValue(), '')

  // An operator has no user management; the system group keeps settings and the log.
  await must(ui, 'CreateUser', { username: 'clerk01', name: '李四', role: 'operator', password: 'clerk123', status: '启用' })
  await page.locator('.sidebar-switch').click()
  await page.locator('.confirm-mask').getByRole('button', { name: '退出登录' }).click()
  await waitLoginForm(page)
  await logIn(page, 'clerk01', 'clerk123')
  await dashboardLoaded(page)
  assert.deepEqual(
    await page.locator('.header-user').evaluate((h) => [
      h.querySelector('.header-avatar').textContent,
      h.querySelector('.header-user-name').textContent,
      h.querySelector('.header-user-role').textContent,
    ]),
    ['李', '李四', '普通操作员'],
  )
  assert.deepEqual(await sidebar(page), {
    groups: [adminMenu[0], adminMenu[1], adminMenu[2], ['系统', '系统设置', '操作日志']],
    active: ['工作台'],
  })
  await openMenu(page, '操作日志')
  await page.locator('.page-title', { hasText: '操作日志' }).waitFor()
  assert.deepEqual((await sidebar(page)).active, ['操作日志'])
  assert.equal((await server.ok('GetSession')).role, 'operator')
})

appTest('toasts stack in order above every dialog, ignore the mouse and leave after 2800 ms each', async ({ page, ui }) => {
  // The page's timers on a clock that moves only when told.
  const t0 = Date.now()
  await page.clock.install({ time: t0 })
  await page.clock.pauseAt(t0 + 1000)
  await createAdminAndLogIn(page)
  await dashboardLoaded(page)
  await page.clock.runFor(1000)
  // A third toast a second later: the refresh fails once the session is gone.
  await must(ui, 'Logout')
  await page.getByRole('button', { name: '刷新', exact: true }).click()
  await toast(page, '登录状态已失效，请重新登录')

  const toasts = page.locator('.toast')
  const shown = () =>
    toasts.evaluateAll((ts) =>
      ts.map((t) => {
        const r = t.getBoundingClientRect()
        return {
          text: t.querySelector('.toast-text').textContent,
          type: t.className,
          icon: t.querySelector('.toast-icon path').getAttribute('d'),
          edge: [getComputedStyle(t).borderLeftWidth, getComputedStyle(t).borderLeftColor],
          box: { x: r.x, y: r.y, width: r.width, height: r.height },
        }
      }),
    )
  const list = await shown()
  assert.deepEqual(list.map((t) => [t.text, t.type, t.edge]), [
    ['管理员账号创建成功', 'toast toast-success', ['3px', 'rgb(23, 166, 115)']],
    ['欢迎回来，管理员', 'toast toast-success', ['3px', 'rgb(23, 166, 115)']],
    ['登录状态已失效，请重新登录', 'toast toast-error', ['3px', 'rgb(229, 72, 77)']],
  ])
  // A tick for success, a cross for the error.
  assert.equal(list[0].icon, list[1].icon)
  assert.notEqual(list[0].icon, list[2].icon)
  assert.equal(list[0].box.y, 70)
  for (let i = 0; i < list.length; i++) {
    const b = list[i].box
    assert.ok(Math.abs(b.x + b.width / 2 - 640) <= 1, `centred: ${JSON.stringify(b)}`)
    assert.ok(b.width >= 220 && b.width <= 520, `width ${b.width}`)
    if (i > 0) assert.ok(Math.abs(b.y - (list[i - 1].box.y + list[i - 1].box.height + 8)) < 0.5, 'stacked 8px apart')
  }

  // Over the change-password dialog and over the confirm dialog, the toasts stay undimmed.
  const first = list[0].box
  const inToast = [Math.round(first.x + first.width - 6), Math.round(first.y + first.height / 2)]
  const besideToast = [Math.round(first.x - 30), Math.round(first.y + first.height / 2)]
  await page.locator('.app-header').getByRole('button', { name: '修改密码' }).click()
  await page.locator('.modal-title', { hasText: '修改密码' }).waitFor()
  assert.deepEqual(await pixel(page, ...inToast), [255, 255, 255])
  assert.ok((await pixel(page, ...besideToast))[0] < 200, 'the backdrop dims the page beside the toast')
  await page.locator('.modal-close').click()
  await page.locator('.modal').waitFor({ state: 'detached' })

  await page.locator('.app-header').getByRole('button', { name: '退出' }).click()
  const confirm = page.locator('.confirm-mask')
  await confirm.waitFor()
  assert.deepEqual(await pixel(page, ...inToast), [255, 255, 255])
  assert.ok((await pixel(page, ...besideToast))[0] < 200)
  // A click on a toast goes through to the backdrop beneath, which answers "no".
  await page.mouse.click(first.x + first.width / 2, first.y + first.height / 2)
  await confirm.waitFor({ state: 'detached' })
  assert.equal(await page.locator('.layout').count(), 1)

  // Each toast leaves 2800 ms after its own start.
  await page.clock.runFor(1799)
  assert.equal(await toasts.count(), 3)
  await page.clock.runFor(1)
  assert.deepEqual(await page.locator('.toast .toast-text').allTextContents(), ['登录状态已失效，请重新登录'])
  await page.clock.runFor(999)
  assert.equal(await toasts.count(), 1)
  await page.clock.runFor(1)
  assert.equal(await toasts.count(), 0)
})
