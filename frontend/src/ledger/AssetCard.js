// Rules of the asset card: the fields it shows, how each kind of event looks and where its
// document leads, and the figures of the as-of month.
import { yuan } from '../format.js'
import { headings } from '../components/lists/DataTable.vue'
import { ASSET_FIELDS } from './AssetFormRules.js'

export const CARD_TABS = [
  { key: 'history', label: '履历' },
  { key: 'schedule', label: '折旧明细' },
  { key: 'maintenance', label: '维修' },
  { key: 'attachments', label: '附件' },
]

// The depreciation schedule's head, one month a row.
export const SCHEDULE_COLUMNS = headings(
  ['期间', '已提月数', '期初净值', '本月折旧额', '累计折旧', '期末净值', '状态'],
  { 已提月数: 'num', 期初净值: 'num', 本月折旧额: 'num', 累计折旧: 'num', 期末净值: 'num', 状态: 'center' },
)

// The asset form's fields in its grid order; `wide` spans the grid like the form's remark.
export const CARD_FIELDS = ASSET_FIELDS

// The field's text on the card: money as every list shows it, anything empty as "-".
export function fieldText(asset, field) {
  const v = asset?.[field.key]
  if (field.money) return yuan(v)
  if (v === undefined || v === null || v === '') return '-'
  return String(v)
}

// Each kind beside its counterpart: what undoes it, or the other half of its pair.
const EVENT_LOOKS = {
  register: { icon: '＋', colour: 'blue' }, edit: { icon: '✎', colour: 'gray' },
  issue: { icon: '↗', colour: 'orange' }, return: { icon: '↙', colour: 'green' },
  transfer: { icon: '⇄', colour: 'blue' }, scrap: { icon: '✕', colour: 'red' },
  repair: { icon: '⚒', colour: 'orange' }, repaired: { icon: '⚒', colour: 'green' },
  attach: { icon: '⎘', colour: 'blue' }, detach: { icon: '⎘', colour: 'gray' },
  stocktake: { icon: '✓', colour: 'green' }, purchase: { icon: '¥', colour: 'gray' },
}

// The icon and colour ("green", "blue", "orange", "red" or "gray") of an event's kind.
export function eventLook(kind) {
  return Object.hasOwn(EVENT_LOOKS, kind) ? EVENT_LOOKS[kind] : { icon: '•', colour: 'gray' }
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
