// Formatting shared by every screen: dates, money, roles and the colour of a status tag.

function pad2(n) {
  return String(n).padStart(2, '0')
}

// Today's local date, YYYY-MM-DD.
export function todayText() {
  const d = new Date()
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`
}

// The current local month, YYYY-MM.
export function monthText() {
  const d = new Date()
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}`
}

const moneyFormat = new Intl.NumberFormat('zh-CN', {
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
})

// Yuan with a comma every three digits and exactly two decimals; anything unreadable is 0.
export function formatMoney(v) {
  const n = Number(v ?? 0)
  const text = moneyFormat.format(Number.isFinite(n) ? n : 0)
  // A value that rounds to zero from below must not read "-0.00".
  return text === '-0.00' ? '0.00' : text
}

// Money for a figure of fixed width: formatMoney up to 1 亿, beyond it in 亿 or 万亿 with two
// decimals ("1,234.57 亿"), so no sum the store can hold runs past its box. The exact value
// goes beside it as a tooltip.
export function shortMoney(v) {
  const n = Number(v ?? 0)
  const a = Math.abs(Number.isFinite(n) ? n : 0)
  if (a >= 1e12) return `${formatMoney(n / 1e12)} 万亿`
  if (a >= 1e8) return `${formatMoney(n / 1e8)} 亿`
  return formatMoney(n)
}

// A sum of money as the tables show it: "¥1,234.50".
export function yuan(v) {
  return `¥${formatMoney(v)}`
}

export function roleText(role) {
  return role === 'admin' ? '管理员' : '普通操作员'
}

const colourOfStatus = {
  在用: 'green',
  已归还: 'green',
  已完成: 'green',
  正常: 'green',
  启用: 'green',
  已提足: 'green',
  领用中: 'blue',
  进行中: 'blue',
  维修: 'orange',
  盘盈: 'orange',
  报废: 'red',
  盘亏: 'red',
  停用: 'red',
}

// One of "green", "blue", "orange", "red", "gray"; the tag classes are tag-<colour>.
export function statusColor(word) {
  return typeof word === 'string' && Object.hasOwn(colourOfStatus, word) ? colourOfStatus[word] : 'gray'
}
