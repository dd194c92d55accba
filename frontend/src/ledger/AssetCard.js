// Rules of the asset card: the fields it shows, how each kind of event looks and where its
// document leads, and the figures of the as-of month.
import { yuan } from '../format.js'

export const CARD_TABS = [
  { key: 'history', label: '履历' },
  { key: 'schedule', label: '折旧明细' },
  { key: 'maintenance', label: '维修' },
  { key: 'attachments', label: '附件' },
]

// The depreciation schedule's head, one month a row.
export const SCHEDULE_COLUMNS = [
  { label: '期间' },
  { label: '已提月数', class: 'num' },
  { label: '期初净值', class: 'num' },
  { label: '本月折旧额', class: 'num' },
  { label: '累计折旧', class: 'num' },
  { label: '期末净值', class: 'num' },
  { label: '状态', class: 'center' },
]

// The asset form's fields in its grid order; `wide` spans the grid like the form's remark.
export const CARD_FIELDS = [
  { key: 'assetNo', label: '资产编号' },
  { key: 'name', label: '资产名称' },
  { key: 'category', label: '资产分类' },
  { key: 'model', label: '规格型号' },
  { key: 'brand', label: '品牌' },
  { key: 'dept', label: '使用部门' },
  { key: 'owner', label: '责任人' },
  { key: 'location', label: '存放地点' },
  { key: 'purchaseDate', label: '采购日期' },
  { key: 'price', label: '采购金额（元）', money: true },
  { key: 'status', label: '资产状态' },
  { key: 'lifeYears', label: '折旧年限（年）' },
  { key: 'residualRate', label: '残值率（%）' },
  { key: 'remark', label: '备注', wide: true },
]

// The field's text on the card: money as every list shows it, anything empty as "-".
export function fieldText(asset, field) {
  const v = asset?.[field.key]
  if (field.money) return yuan(v)
  if (v === undefined || v === null || v === '') return '-'
  return String(v)
}

// Each kind's icon; the kinds of each colour but gray, which is every other kind's.
const EVENT_ICONS = { register: '＋', edit: '✎', issue: '↗', return: '↙', transfer: '⇄', scrap: '✕', stocktake: '✓', repair: '⚒', repaired: '⚒', attach: '⎘', detach: '⎘', purchase: '¥' }
const EVENT_COLOURS = { blue: ['register', 'transfer', 'attach'], green: ['return', 'stocktake', 'repaired'], orange: ['issue', 'repair'], red: ['scrap'] }

// The icon and colour ("green", "blue", "orange", "red" or "gray") of an event's kind.
export function eventLook(kind) {
  if (!Object.hasOwn(EVENT_ICONS, kind)) return { icon: '•', colour: 'gray' }
  const colour = Object.keys(EVENT_COLOURS).find((c) => EVENT_COLOURS[c].includes(kind))
  return { icon: EVENT_ICONS[kind], colour: colour ?? 'gray' }
}

// The screen an event's document number opens, as [route, params], or null.
export function documentRoute(event) {
  if (!event?.docNo) return null
  switch (event.kind) {
    case 'issue':
    case 'return':
      return ['issues', {}]
    case 'transfer':
    case 'scrap':
      return ['disposals', {}]
    case 'stocktake':
      return ['stocktake-detail', { takeNo: event.docNo }]
    case 'repair':
    case 'repaired':
      return ['maintenance', {}]
    default:
      return null
  }
}

// The four figure cards of the as-of month: the asset's price and the row's figures.
export function asOfFigures(asset, row) {
  const r = row ?? {}
  return [
    { key: 'price', label: '原值', value: yuan(asset?.price), colour: '' },
    { key: 'accumulated', label: '累计折旧', value: yuan(r.accumulated), colour: 'orange' },
    { key: 'netValue', label: '净值', value: yuan(r.netValue), colour: 'green' },
    { key: 'months', label: '已提月数', value: String(Number(r.months) || 0), colour: 'blue' },
  ]
}
