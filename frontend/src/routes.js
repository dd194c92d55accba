// Sidebar entries and the screen each route shows in the main area.
import Dashboard from './screens/Dashboard.vue'
import Assets from './screens/Assets.vue'
import AssetForm from './screens/AssetForm.vue'
import AssetCard from './screens/AssetCard.vue'
import Issues from './screens/Issues.vue'
import Stocktakes from './screens/Stocktakes.vue'
import StocktakeDetail from './screens/StocktakeDetail.vue'
import Disposals from './screens/Disposals.vue'
import Maintenance from './screens/Maintenance.vue'
import Depreciation from './screens/Depreciation.vue'
import Reports from './screens/Reports.vue'
import Users from './screens/Users.vue'
import Settings from './screens/Settings.vue'
import Logs from './screens/Logs.vue'

export const menuItems = [
  { key: 'dashboard', label: '工作台', icon: 'dashboard', group: '总览' },
  { key: 'assets', label: '资产台账', icon: 'assets', group: '资产管理' },
  { key: 'issues', label: '领用归还', icon: 'issues', group: '资产管理' },
  { key: 'stocktakes', label: '资产盘点', icon: 'stocktakes', group: '资产管理' },
  { key: 'disposals', label: '资产处置', icon: 'disposals', group: '资产管理' },
  { key: 'maintenance', label: '维修记录', icon: 'maintenance', group: '资产管理' },
  { key: 'depreciation', label: '折旧报表', icon: 'depreciation', group: '报表' },
  { key: 'reports', label: '报表中心', icon: 'reports', group: '报表' },
  { key: 'users', label: '用户管理', icon: 'users', group: '系统', adminOnly: true },
  { key: 'settings', label: '系统设置', icon: 'settings', group: '系统' },
  { key: 'logs', label: '操作日志', icon: 'logs', group: '系统' },
]

const screens = {
  dashboard: Dashboard,
  assets: Assets,
  'asset-form': AssetForm,
  'asset-card': AssetCard,
  issues: Issues,
  stocktakes: Stocktakes,
  'stocktake-detail': StocktakeDetail,
  disposals: Disposals,
  maintenance: Maintenance,
  depreciation: Depreciation,
  reports: Reports,
  users: Users,
  settings: Settings,
  logs: Logs,
}

// An unknown route shows the asset ledger.
export function screenFor(route) {
  return typeof route === 'string' && Object.hasOwn(screens, route) ? screens[route] : Assets
}

// Sub-screens keep their list's entry highlighted.
const highlightOf = { 'asset-form': 'assets', 'asset-card': 'assets', 'stocktake-detail': 'stocktakes' }

export function menuKeyFor(route) {
  return Object.hasOwn(highlightOf, route) ? highlightOf[route] : route
}

// The visible entries grouped, groups in the order of their first entries.
export function menuGroups(admin) {
  const groups = []
  for (const item of menuItems) {
    if (item.adminOnly && !admin) continue
    let g = groups.find((x) => x.name === item.group)
    if (!g) groups.push((g = { name: item.group, items: [] }))
    g.items.push(item)
  }
  return groups
}
