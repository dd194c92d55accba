// What the stocktake list and the counting sheet share: the scope text, the export, and the
// figures the sheet derives from the typed counts before anything is saved.
import { saveWorkbook } from '../exporting.js'

// "按部门（财务部）"; a scope without a value is the scope word alone.
export function scopeText(take) {
  const type = take?.scopeType ?? ''
  const value = take?.scopeValue ?? ''
  return value ? `${type}（${value}）` : type
}

export function exportStocktake(takeNo) {
  return saveWorkbook('ExportStocktake', [takeNo], (path) => `盘点报告已导出：${path}`)
}

// A typed quantity as a number; whatever cannot be read counts as 0.
export function readQty(v) {
  if (v === null || v === undefined || v === '') return 0
  const n = Number(v)
  return Number.isFinite(n) ? n : 0
}

export function diffTypeOf(line) {
  const book = readQty(line.bookQty)
  const counted = readQty(line.realQty)
  if (counted > book) return '盘盈'
  if (counted < book) return '盘亏'
  return '正常'
}

export function sheetTotals(lines) {
  const t = { plan: 0, real: 0, gain: 0, loss: 0 }
  for (const line of lines) {
    const book = readQty(line.bookQty)
    const counted = readQty(line.realQty)
    t.plan += book
    t.real += counted
    if (counted > book) t.gain += counted - book
    if (book > counted) t.loss += book - counted
  }
  return t
}

// Counts beyond this are typing slips, refused before they reach the store's sums.
export const MAX_COUNT = 1000000

// An empty field is a count of 0; anything else must be a whole number from 0 to MAX_COUNT.
export function validCount(v) {
  if (v === null || v === undefined || v === '') return true
  const text = typeof v === 'string' ? v.trim() : v
  if (text === '') return true
  const n = Number(text)
  return Number.isSafeInteger(n) && n >= 0 && n <= MAX_COUNT
}

// The first problem that stops a save (or, with finish, a completion), as the warning to show.
export function sheetProblem(lines, finish) {
  for (const line of lines) {
    // badQty: the field holds text that is not a number, which the browser reports as empty.
    if (line.badQty || !validCount(line.realQty)) return `资产 ${line.assetNo} 的实盘数量需为 0 或正整数`
  }
  if (finish) {
    for (const line of lines) {
      const type = diffTypeOf(line)
      if (type !== '正常' && !String(line.diffNote ?? '').trim()) {
        return `资产 ${line.assetNo} 存在${type}差异，请填写差异说明后再完成盘点`
      }
    }
  }
  return ''
}

// Every line as the save operation takes it, with its stored book quantity. A scanned line
// sends its scan time; an unscanned one sends none, which leaves the stored state alone.
export function sheetInput(lines) {
  return lines.map((line) => {
    const input = {
      assetNo: line.assetNo,
      bookQty: readQty(line.bookQty),
      realQty: readQty(line.realQty),
      diffNote: line.diffNote ?? '',
    }
    if (line.scannedAt) input.scannedAt = line.scannedAt
    return input
  })
}
