// The repair screen's rules: its statuses, its empty filter and the checks its two dialogs run
// before asking the back end (the back end checks the same, in the same order).
import { MAX_AMOUNT } from '../ledger/AssetFormRules.js'

export const MAINT_OPEN = '维修中'
export const MAINT_DONE = '已完成'
export const MAINT_STATUSES = [MAINT_OPEN, MAINT_DONE]

export function emptyMaintenanceFilter() {
  return { keyword: '', status: '', dept: '', dateFrom: '', dateTo: '' }
}

// A scrapped asset cannot be sent for repair, so it is never offered.
export function repairableAssets(list) {
  return list.filter((a) => a.status !== '报废')
}

// A cost is bounded like a purchase price. An empty field or unreadable text (NaN, see
// numbers.js) is no number at all, not a negative one.
function costMessage(cost) {
  const n = typeof cost === 'string' && cost.trim() === '' ? NaN : Number(cost ?? NaN)
  if (!Number.isFinite(n)) return '维修费用格式不正确'
  if (n < 0) return '维修费用不能为负数'
  if (n > MAX_AMOUNT) return '维修费用超出允许范围'
  return ''
}

export function checkCreate(form) {
  if (!form.assetNo) return '请选择维修资产'
  if (!form.startDate) return '请选择正确的送修日期'
  if (!form.description.trim()) return '请填写故障描述'
  return costMessage(form.cost)
}

export function checkComplete(form, record) {
  if (!form.endDate) return '请选择正确的完成日期'
  if (!form.result.trim()) return '请填写维修结果'
  const cost = costMessage(form.cost)
  if (cost) return cost
  if (record && form.endDate < record.startDate) return '完成日期不能早于送修日期'
  return ''
}
