// The repair screen's rules: its statuses, its empty filter and the checks its two dialogs run
// before asking the back end (the back end checks the same, in the same order).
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

function badCost(cost) {
  return cost === '' || cost === null || !Number.isFinite(Number(cost)) || Number(cost) < 0
}

export function checkCreate(form) {
  if (!form.assetNo) return '请选择维修资产'
  if (!form.startDate) return '请选择正确的送修日期'
  if (!form.description.trim()) return '请填写故障描述'
  if (badCost(form.cost)) return '维修费用不能为负数'
  return ''
}

export function checkComplete(form, record) {
  if (!form.endDate) return '请选择正确的完成日期'
  if (!form.result.trim()) return '请填写维修结果'
  if (badCost(form.cost)) return '维修费用不能为负数'
  if (record && form.endDate < record.startDate) return '完成日期不能早于送修日期'
  return ''
}
