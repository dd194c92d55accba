// What the import preview makes of the staged rows: the two ways in, errors first, counts by
// action, which rows a confirm would store, and one change as "原值 → 新值".
import { listOf } from '../listing.js'
import { yuan } from '../format.js'

export const IMPORT_MODES = [
  { mode: 'create', text: '导入新资产' },
  { mode: 'update', text: '导入更新已有资产' },
]

export const IMPORT_ACTIONS = ['新增', '更新', '无变化', '错误']
const ERROR_ACTION = '错误'
// What a confirm writes; an unchanged row ("无变化") and a refused one are not.
const STORED_ACTIONS = ['新增', '更新']

// The ledger's own words for the fields a change may name; a word we do not know is shown as sent.
const FIELD_LABELS = {
  assetNo: '资产编号',
  name: '资产名称',
  category: '资产分类',
  model: '规格型号',
  brand: '品牌',
  dept: '使用部门',
  owner: '责任人',
  location: '存放地点',
  purchaseDate: '采购日期',
  price: '采购金额',
  status: '资产状态',
  lifeYears: '折旧年限',
  residualRate: '残值率',
  remark: '备注',
}

export function modeText(mode) {
  return IMPORT_MODES.find((m) => m.mode === mode)?.text ?? IMPORT_MODES[0].text
}

// Refused rows first, so they are seen before anything is stored; each group keeps its order.
export function previewRows(rows) {
  const all = listOf(rows)
  return [...all.filter((r) => r.action === ERROR_ACTION), ...all.filter((r) => r.action !== ERROR_ACTION)]
}

export function rowsOf(rows, action) {
  return action ? rows.filter((r) => r.action === action) : rows
}

export function actionCounts(rows) {
  const counts = Object.fromEntries(IMPORT_ACTIONS.map((a) => [a, 0]))
  for (const r of listOf(rows)) if (Object.hasOwn(counts, r.action)) counts[r.action]++
  return counts
}

export function willStore(row) {
  return STORED_ACTIONS.includes(row.action)
}

export function storedCount(rows) {
  return listOf(rows).filter(willStore).length
}

function shown(v) {
  return v === undefined || v === null || v === '' ? '-' : String(v)
}

export function fieldLabel(field) {
  return Object.hasOwn(FIELD_LABELS, field) ? FIELD_LABELS[field] : shown(field)
}

// The amount a change of the price names, as every list shows money.
function shownAs(field, v) {
  return fieldLabel(field) === FIELD_LABELS.price && shown(v) !== '-' && Number.isFinite(Number(v)) ? yuan(v) : shown(v)
}

export function changeText(change) {
  return `${fieldLabel(change.field)}：${shownAs(change.field, change.from)} → ${shownAs(change.field, change.to)}`
}
