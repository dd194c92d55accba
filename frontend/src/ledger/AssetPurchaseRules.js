// The rules of the form card "采购与保修": its empty state, the checks the back end runs
// (in the same order), and whether anything is worth saving.

// Its fields, as the form card edits them and the asset card shows them; `input` holds the
// attributes of each field's control.
export const PURCHASE_FIELDS = [
  { key: 'supplier', label: '供应商', input: { chars: 50, placeholder: '例如：京东企业购' } },
  { key: 'invoiceNo', label: '发票号', input: { chars: 30, placeholder: '选填' } },
  { key: 'warrantyUntil', label: '保修截止日期', input: { type: 'date' } },
]

export function emptyPurchase() {
  return Object.fromEntries(PURCHASE_FIELDS.map((f) => [f.key, '']))
}

function chars(s) {
  return [...String(s ?? '').trim()].length
}

export function checkPurchase(p) {
  if (chars(p.supplier) > 50) return '供应商不能超过 50 个字符'
  if (chars(p.invoiceNo) > 30) return '发票号不能超过 30 个字符'
  if (p.warrantyUntil && !/^\d{4}-\d{2}-\d{2}$/.test(p.warrantyUntil)) return '请选择正确的保修截止日期'
  return ''
}

// A save is needed when the fields differ from what was read (nothing read: all empty).
export function purchaseChanged(p, stored) {
  const base = stored ?? emptyPurchase()
  return PURCHASE_FIELDS.some(({ key }) => String(p[key] ?? '').trim() !== String(base[key] ?? '').trim())
}

export function purchaseFailure(message) {
  return `资产已保存，采购信息保存失败：${message}`
}

const DAY_MS = 24 * 60 * 60 * 1000

// Whole days from one YYYY-MM-DD to another, by the calendar (no clock hours involved).
export function daysBetween(from, to) {
  const [a, b] = [from, to].map((d) => {
    const [y, m, day] = d.split('-').map(Number)
    return Date.UTC(y, m - 1, day)
  })
  return Math.round((b - a) / DAY_MS)
}

// The warranty's state on `today` as a tag: none without an end date; ending within 30 days
// counts as soon, the dashboard reminds of the same window.
export function warrantyState(until, today) {
  if (!until) return null
  const left = daysBetween(today, until)
  if (left < 0) return { text: '已过保', color: 'red' }
  if (left <= 30) return { text: `${left} 天后到期`, color: 'orange' }
  return { text: '保修中', color: 'green' }
}
