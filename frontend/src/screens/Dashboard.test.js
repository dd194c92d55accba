import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Dashboard from './Dashboard.vue'
import { appState } from '../state.js'
import { deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

const C = 2 * Math.PI * 64

function dashboardData(extra = {}) {
  return {
    updatedAt: '2026-03-05 14:22:09',
    totalCount: 0,
    totalValue: 0,
    deptCount: 0,
    inUseCount: 0,
    yearNewCount: 0,
    yearNewValue: 0,
    takeDiffCount: 0,
    takeGain: 0,
    takeLoss: 0,
    deptDist: [],
    statusDist: [],
    todos: [],
    ...extra,
  }
}

async function mountWith(data) {
  const ops = installApp({ GetDashboard: vi.fn(async () => data) })
  const w = mount(Dashboard)
  await flushPromises()
  return { w, ops }
}

function figures(w) {
  return w.findAll('.figure-card').map((c) => [
    c.find('.figure-label').text(),
    c.find('.figure-value').text(),
    c.find('.figure-sub').text(),
  ])
}

function arcs(w) {
  return w.findAll('circle.ring-arc').map((c) => {
    const [dash, gap] = c.attributes('stroke-dasharray').split(' ').map(Number)
    return {
      status: c.attributes('data-status'),
      stroke: c.attributes('stroke'),
      dash,
      gap,
      offset: Number(c.attributes('stroke-dashoffset')),
      caps: c.attributes('stroke-linecap'),
    }
  })
}

function legend(w) {
  return w.findAll('.legend-line').map((l) => [l.find('.legend-label').text(), l.find('.legend-count').text()])
}

function bars(w) {
  return w.findAll('.bar-row').map((r) => ({
    name: r.find('.bar-name').text(),
    title: r.find('.bar-name').attributes('title'),
    width: r.find('.bar-fill').element.style.width,
    value: r.find('.bar-value').text(),
  }))
}

beforeEach(resetAppState)
afterEach(removeApp)

describe('Dashboard', () => {
  it('an empty ledger shows zeros and the empty-state texts', async () => {
    const { w, ops } = await mountWith(dashboardData())
    expect(ops.GetDashboard).toHaveBeenCalledWith()
    expect(w.find('.page-title').text()).toBe('工作台')
    expect(w.find('.page-desc').text()).toBe('资产总览与待办提醒　·　数据截至 2026-03-05 14:22')
    expect(figures(w)).toEqual([
      ['资产总数', '0台 / 件', '分布在 0 个部门'],
      ['资产原值', '0.00元', '在用资产 0 项'],
      ['本年新增', '0.00元', '共 0 项资产'],
      ['盘点差异', '0项', '盘盈 0 · 盘亏 0'],
    ])
    expect(w.findAll('.chart-empty').map((e) => e.text())).toEqual(['暂无资产数据', '暂无资产数据'])
    expect(w.find('.status-card .card-note').text()).toBe('共 0 项')
    expect(w.find('.todo-card .card-note').text()).toBe('共 0 项')
    expect(w.find('.todo-card .table-state').text()).toBe('暂无待办事项')
  })

  it('a record with nothing in it reads as zeros too', async () => {
    const { w } = await mountWith({})
    expect(w.find('.page-desc').text()).toBe('资产总览与待办提醒　·　数据截至')
    expect(figures(w)[0]).toEqual(['资产总数', '0台 / 件', '分布在 0 个部门'])
    expect(w.find('.todo-card .table-state').text()).toBe('暂无待办事项')
  })

  it('shows the figures with money in yuan', async () => {
    const { w } = await mountWith(
      dashboardData({
        totalCount: 128,
        totalValue: 1234567.5,
        deptCount: 7,
        inUseCount: 96,
        yearNewCount: 12,
        yearNewValue: 86500,
        takeDiffCount: 3,
        takeGain: 1,
        takeLoss: 2,
      }),
    )
    expect(figures(w)).toEqual([
      ['资产总数', '128台 / 件', '分布在 7 个部门'],
      ['资产原值', '1,234,567.50元', '在用资产 96 项'],
      ['本年新增', '86,500.00元', '共 12 项资产'],
      ['盘点差异', '3项', '盘盈 1 · 盘亏 2'],
    ])
    expect(w.findAll('.figure-card').map((c) => c.classes().find((x) => /^figure-(blue|green|orange|red)$/.test(x)))).toEqual([
      'figure-blue',
      'figure-green',
      'figure-orange',
      'figure-red',
    ])
  })

  it.each([
    ['2026-03-05 14:22:09', '2026-03-05 14:22'],
    ['2026-03-05 14:22', '2026-03-05 14:22'],
    ['2026-03-05', '2026-03-05'],
  ])('the as-of text of %s is %s', async (updatedAt, shown) => {
    const { w } = await mountWith(dashboardData({ updatedAt }))
    expect(w.find('.page-desc').text()).toBe(`资产总览与待办提醒　·　数据截至 ${shown}`)
  })

  it('three in use and one under repair: a three-quarter blue arc and a quarter amber arc', async () => {
    const { w } = await mountWith(
      dashboardData({
        statusDist: [
          { status: '维修', count: 1 },
          { status: '在用', count: 3 },
        ],
      }),
    )
    const drawn = arcs(w)
    expect(drawn.map((a) => [a.status, a.stroke, a.caps])).toEqual([
      ['在用', '#1F6FEB', 'round'],
      ['维修', '#F59E0B', 'round'],
    ])
    expect(drawn[0].dash).toBeCloseTo(0.75 * C - 6, 6)
    expect(drawn[0].gap).toBeCloseTo(C, 6)
    expect(drawn[0].offset).toBe(0)
    expect(drawn[1].dash).toBeCloseTo(0.25 * C - 6, 6)
    expect(drawn[1].gap).toBeCloseTo(C, 6)
    expect(drawn[1].offset).toBeCloseTo(-0.75 * C, 6)
    expect(w.find('.ring-share').text()).toBe('75%')
    expect(w.find('.ring-caption').text()).toBe('在用占比')
    expect(legend(w)).toEqual([
      ['在用', '3'],
      ['维修', '1'],
    ])
    expect(w.find('.legend-total').text()).toBe('合计 4 项')
    expect(w.find('.status-card .card-note').text()).toBe('共 4 项')
    const svg = w.find('.ring svg')
    expect([svg.attributes('width'), svg.attributes('height'), svg.attributes('viewBox')]).toEqual(['164', '164', '0 0 160 160'])
    const track = w.find('.ring svg circle:not(.ring-arc)')
    expect([track.attributes('r'), track.attributes('stroke'), track.attributes('stroke-width')]).toEqual(['64', '#EEF2F8', '20'])
  })

  it('draws the segments in the fixed order, ignores other statuses and labels scrapped assets', async () => {
    const { w } = await mountWith(
      dashboardData({
        statusDist: [
          { status: '报废', count: 2 },
          { status: '未知', count: 50 },
          { status: '闲置', count: 1 },
          { status: '在用', count: 5 },
        ],
      }),
    )
    const drawn = arcs(w)
    expect(drawn.map((a) => [a.status, a.stroke])).toEqual([
      ['在用', '#1F6FEB'],
      ['闲置', '#9AA7B8'],
      ['报废', '#E5484D'],
    ])
    // Each arc starts where the share of the ones before it ends.
    expect(drawn[1].offset).toBeCloseTo(-(5 / 8) * C, 6)
    expect(drawn[2].offset).toBeCloseTo(-(6 / 8) * C, 6)
    expect(drawn[2].dash).toBeCloseTo((2 / 8) * C - 6, 6)
    expect(legend(w)).toEqual([
      ['在用', '5'],
      ['闲置', '1'],
      ['报废待处置', '2'],
    ])
    expect(w.find('.legend-total').text()).toBe('合计 8 项')
    expect(w.find('.ring-share').text()).toBe('63%')
  })

  it('a share too small for the gap is drawn as a half-unit dash', async () => {
    const { w } = await mountWith(
      dashboardData({
        statusDist: [
          { status: '在用', count: 999 },
          { status: '维修', count: 1 },
        ],
      }),
    )
    expect(arcs(w)[1].dash).toBe(0.5)
    expect(w.find('.ring-share').text()).toBe('100%')
  })

  it.each([
    [1, 8, '13%'],
    [57, 200, '29%'],
    [1, 3, '33%'],
    [2, 3, '67%'],
    [0, 5, '0%'],
  ])('%i in use out of %i reads %s', async (inUse, total, text) => {
    const statusDist = [{ status: '在用', count: inUse }, { status: '闲置', count: total - inUse }]
    const { w } = await mountWith(dashboardData({ statusDist }))
    expect(w.find('.ring-share').text()).toBe(text)
  })

  it('department bars: proportional, never under 2 %, unnamed as 未分配', async () => {
    const { w } = await mountWith(
      dashboardData({
        deptDist: [
          { dept: '信息中心', value: 100000 },
          { dept: '财务部', value: 50000 },
          { dept: '', value: 100 },
          { dept: '行政部', value: 0 },
        ],
      }),
    )
    expect(bars(w)).toEqual([
      { name: '信息中心', title: '信息中心', width: '100%', value: '100,000.00' },
      { name: '财务部', title: '财务部', width: '50%', value: '50,000.00' },
      { name: '未分配', title: '未分配', width: '2%', value: '100.00' },
      { name: '行政部', title: '行政部', width: '2%', value: '0.00' },
    ])
    expect(w.find('.dept-card .card-note').text()).toBe('单位：元　·　按原值排序 · 前 6 个部门')
  })

  it('all departments worth nothing give empty bars', async () => {
    const { w } = await mountWith(dashboardData({ deptDist: [{ dept: '财务部', value: 0 }] }))
    expect(bars(w).map((b) => b.width)).toEqual(['0%'])
  })

  it('lists the to-dos in the order received with their tags and links', async () => {
    const todos = [
      { kind: '报废待处理', content: '打印机 惠普  待办理报废处置', billNo: 'ZC-2026-0003', date: '2026-03-01', route: 'disposals', takeNo: '' },
      { kind: '盘点差异', content: '一季度盘点 存在 3 项差异未确认', billNo: 'PD-2026-0001', date: '2026-03-02', route: 'stocktake-detail', takeNo: 'PD-2026-0001' },
      { kind: '待归还', content: '笔记本电脑 已领用 12 天（张三）', billNo: 'LY-2026-0002', date: '2026-02-21', route: 'issues', takeNo: '' },
      { kind: '折旧提醒', content: '5 项资产 2026-03 月折旧尚未计提', billNo: '', date: '', route: 'depreciation', takeNo: '' },
      { kind: '其他', content: '未知事项', billNo: '', date: '2026-03-05', route: '', takeNo: '' },
    ]
    const { w } = await mountWith(dashboardData({ todos }))
    expect(w.findAll('.todo-card th').map((h) => h.text())).toEqual(['类型', '内容', '关联单据', '发起时间', '操作'])
    const rows = w.findAll('.todo-card tbody tr').map((r) => r.findAll('td').map((c) => c.text()))
    expect(rows).toEqual([
      ['报废待处理', '打印机 惠普  待办理报废处置', 'ZC-2026-0003', '2026-03-01', '去处理'],
      ['盘点差异', '一季度盘点 存在 3 项差异未确认', 'PD-2026-0001', '2026-03-02', '去处理'],
      ['待归还', '笔记本电脑 已领用 12 天（张三）', 'LY-2026-0002', '2026-02-21', '查看'],
      ['折旧提醒', '5 项资产 2026-03 月折旧尚未计提', '-', '-', '去处理'],
      ['其他', '未知事项', '-', '2026-03-05', '去处理'],
    ])
    expect(w.findAll('.todo-card .tag').map((t) => t.classes()[1])).toEqual(['tag-red', 'tag-orange', 'tag-blue', 'tag-gray', 'tag-gray'])
    expect(w.find('.todo-card .card-note').text()).toBe('共 5 项')
  })

  it.each([
    ['报废待处理', 'disposals', '', 'disposals', {}],
    ['盘点差异', 'stocktake-detail', 'PD-2026-0007', 'stocktake-detail', { takeNo: 'PD-2026-0007' }],
    ['待归还', 'issues', '', 'issues', {}],
    ['折旧提醒', 'depreciation', '', 'depreciation', {}],
    ['保修即将到期', 'asset-card', '', 'asset-card', { assetNo: 'B' }],
    ['保修已过期', 'asset-card', '', 'asset-card', { assetNo: 'B' }],
    ['维修超时', 'maintenance', '', 'maintenance', {}],
    ['其他', '', '', 'assets', {}],
  ])('following a %s to-do opens %s', async (kind, route, takeNo, toRoute, params) => {
    const { w } = await mountWith(dashboardData({ todos: [{ kind, content: 'x', billNo: 'B', date: '2026-03-01', route, takeNo }] }))
    appState.params = { stale: true }
    await w.find('.todo-card a.link').trigger('click')
    expect(appState.route).toBe(toRoute)
    expect(appState.params).toEqual(params)
  })

  it('shows the reminders in a card of their own, beside a full to-do list', async () => {
    const todos = Array.from({ length: 10 }, (_, i) => ({
      kind: '待归还', content: `笔记本电脑 已领用 ${i} 天`, billNo: `LY-2026-000${i}`, date: '2026-03-01', route: 'issues', takeNo: '',
    }))
    const reminders = [
      { kind: '自动备份失败', content: '自动备份失败：备份目录无法写入', billNo: '', date: '2026-03-05', route: 'settings', takeNo: '' },
      { kind: '保修即将到期', content: '投影仪 保修将于 3 天后到期', billNo: 'ZC-2026-0001', date: '2026-03-08', route: 'asset-card', takeNo: '' },
      { kind: '保修已过期', content: '打印机 保修已过期 2 天', billNo: 'ZC-2026-0002', date: '2026-03-03', route: 'asset-card', takeNo: '' },
      { kind: '维修超时', content: '扫描仪 维修已 40 天', billNo: 'WX-2026-0001', date: '2026-01-24', route: 'maintenance', takeNo: '' },
    ]
    const ops = installApp({ GetDashboard: vi.fn(async () => dashboardData({ todos })), ListReminders: vi.fn(async () => reminders) })
    const w = mount(Dashboard)
    await flushPromises()
    expect(ops.ListReminders).toHaveBeenCalledWith()
    expect(w.findAll('.todo-card tbody tr')).toHaveLength(10)
    expect(w.find('.todo-card .card-note').text()).toBe('共 10 项')
    const card = w.find('.reminder-card')
    expect(card.find('.card-title').text()).toBe('到期与异常提醒')
    expect(card.find('.card-note').text()).toBe('共 4 项')
    expect(card.findAll('th').map((h) => h.text())).toEqual(['类型', '内容', '关联单据', '日期', '操作'])
    expect(card.findAll('tbody tr').map((r) => r.findAll('td').map((c) => c.text()))).toEqual([
      ['自动备份失败', '自动备份失败：备份目录无法写入', '-', '2026-03-05', '去处理'],
      ['保修即将到期', '投影仪 保修将于 3 天后到期', 'ZC-2026-0001', '2026-03-08', '去处理'],
      ['保修已过期', '打印机 保修已过期 2 天', 'ZC-2026-0002', '2026-03-03', '去处理'],
      ['维修超时', '扫描仪 维修已 40 天', 'WX-2026-0001', '2026-01-24', '去处理'],
    ])
    expect(card.findAll('.tag').map((t) => t.classes()[1])).toEqual(['tag-red', 'tag-orange', 'tag-red', 'tag-orange'])
    await card.findAll('a.link')[1].trigger('click')
    expect(appState.route).toBe('asset-card')
    expect(appState.params).toEqual({ assetNo: 'ZC-2026-0001' })
  })

  it('without reminders, or when they cannot be read, shows no reminder card and no error', async () => {
    for (const ListReminders of [vi.fn(async () => []), vi.fn(async () => Promise.reject(new Error('数据库已锁定')))]) {
      installApp({ GetDashboard: vi.fn(async () => dashboardData({ totalCount: 2 })), ListReminders })
      const w = mount(Dashboard)
      await flushPromises()
      expect(figures(w)[0][1]).toBe('2台 / 件')
      expect(w.find('.reminder-card').exists()).toBe(false)
      expect(toastMessages()).toEqual([])
      w.unmount()
      removeApp()
    }
  })

  it('+ 新增资产 opens the asset form for a new asset', async () => {
    const { w } = await mountWith(dashboardData())
    const add = w.findAll('.page-actions button').find((b) => b.text() === '+ 新增资产')
    expect(add.classes()).toContain('btn-primary')
    await add.trigger('click')
    expect(appState.route).toBe('asset-form')
    expect(appState.params).toEqual({})
  })

  it('shows 正在统计… during the first load and disables 刷新 while loading', async () => {
    const first = deferred()
    installApp({ GetDashboard: vi.fn(() => first.promise) })
    const w = mount(Dashboard)
    await flushPromises()
    const refresh = w.findAll('.page-actions button')[0]
    expect(refresh.text()).toBe('刷新中…')
    expect(refresh.attributes('disabled')).toBeDefined()
    expect(w.find('.todo-card .table-state').text()).toBe('正在统计…')
    expect(w.find('.todo-card .table-state .spinner').exists()).toBe(true)
    first.resolve(dashboardData())
    await flushPromises()
    expect(refresh.text()).toBe('刷新')
    expect(refresh.attributes('disabled')).toBeUndefined()
  })

  it('刷新 loads again; a failure toasts and keeps the figures shown', async () => {
    const ops = installApp({
      GetDashboard: vi
        .fn()
        .mockResolvedValueOnce(dashboardData({ totalCount: 5, todos: [{ kind: '待归还', content: '旧', route: 'issues' }] }))
        .mockResolvedValueOnce(dashboardData({ totalCount: 6, todos: [{ kind: '待归还', content: '新', route: 'issues' }] }))
        .mockRejectedValueOnce(new Error('登录状态已失效，请重新登录')),
    })
    const w = mount(Dashboard)
    await flushPromises()
    expect(figures(w)[0][1]).toBe('5台 / 件')
    const refresh = w.findAll('.page-actions button')[0]
    await refresh.trigger('click')
    await flushPromises()
    expect(figures(w)[0][1]).toBe('6台 / 件')
    // A refresh that is still running keeps the rows shown, with no loading row.
    await refresh.trigger('click')
    expect(w.find('.todo-card .table-state').exists()).toBe(false)
    expect(w.find('.todo-card tbody td:nth-child(2)').text()).toBe('新')
    await flushPromises()
    expect(ops.GetDashboard).toHaveBeenCalledTimes(3)
    expect(figures(w)[0][1]).toBe('6台 / 件')
    expect(w.find('.todo-card tbody td:nth-child(2)').text()).toBe('新')
    expect(toastMessages()).toEqual([['error', '登录状态已失效，请重新登录']])
  })

  it('a failed first load shows zeros and the empty texts', async () => {
    installApp({ GetDashboard: vi.fn(async () => Promise.reject(new Error('本地数据库初始化失败，请检查数据目录权限后重启软件'))) })
    const w = mount(Dashboard)
    await flushPromises()
    expect(figures(w)[1]).toEqual(['资产原值', '0.00元', '在用资产 0 项'])
    expect(w.findAll('.chart-empty')).toHaveLength(2)
    expect(w.find('.todo-card .table-state').text()).toBe('暂无待办事项')
    expect(toastMessages()).toEqual([['error', '本地数据库初始化失败，请检查数据目录权限后重启软件']])
  })
})
