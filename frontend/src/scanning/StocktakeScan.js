// Counting a sheet by scanning: what a scanned code does to the lines and the two panels of
// codes that are no line, and the warnings it gives. The screen adds the ledger look-up, the
// save and the row's flash.
import { readQty } from '../movements/StocktakeSheet.js'

export const SCAN_PLACEHOLDER = '扫描条码或输入资产编号后回车'

// The local time as the store writes it, YYYY-MM-DD HH:MM:SS.
export function scanStamp(d = new Date()) {
  const p = (n) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`
}

export function isScanned(line) {
  return !!line?.scannedAt
}

// What a code does before the ledger is asked: { kind, line? } with kind
//   'none'      nothing typed;
//   'found'     a line not yet scanned (line given);
//   'duplicate' a line already scanned, or a code already in a panel;
//   'lookup'    no line: the ledger decides between out of scope and unknown.
// `index` maps asset numbers to lines (see lineIndex), so a scan in a long sheet stays cheap.
export function classifyScan(code, index, extras) {
  if (!code) return { kind: 'none' }
  const line = index.get(code)
  if (line) return isScanned(line) ? { kind: 'duplicate', line } : { kind: 'found', line }
  if (extras.some((x) => x.code === code)) return { kind: 'duplicate' }
  return { kind: 'lookup' }
}

export function lineIndex(lines) {
  return new Map(lines.map((l) => [l.assetNo, l]))
}

// A found line: scanned now; an uncounted line counts its book quantity.
export function markScanned(line, stamp) {
  line.scannedAt = stamp
  if (readQty(line.realQty) === 0 && !line.badQty) line.realQty = readQty(line.bookQty)
}

// The panel entry of a code that is no line: the asset when the ledger knows it, else unknown.
export function extraEntry(code, asset, stamp) {
  if (asset && asset.assetNo) {
    return {
      code,
      kind: 'outOfScope',
      assetNo: asset.assetNo,
      name: asset.name ?? '',
      dept: asset.dept ?? '',
      category: asset.category ?? '',
      scannedAt: stamp,
    }
  }
  return { code, kind: 'unknown', assetNo: '', name: '', dept: '', category: '', scannedAt: stamp }
}

export function duplicateText(code) {
  return `重复扫描：${code}`
}

// An asset out of scope is told by what the sheet's scope goes by: its category on a sheet of
// one category, else its department.
export function extraText(entry, scopeType) {
  if (entry.kind !== 'outOfScope') return `未找到资产：${entry.code}`
  return `${entry.assetNo} 不在本次盘点范围内（${scopeType === '按分类' ? entry.category : entry.dept}）`
}

export function scanFigure(lines) {
  let n = 0
  for (const l of lines) if (isScanned(l)) n++
  return n
}

export function unscannedLines(lines) {
  return lines.filter((l) => !isScanned(l))
}

export function markMissingText(k) {
  return `将 ${k} 项未扫描资产的实盘数量设为 0，确定吗？`
}

// A sheet counted by scanning: a line scanned, or a code no line is.
export function scanStarted(lines, extras) {
  return extras.length > 0 || lines.some(isScanned)
}

// The lines neither scanned nor counted otherwise: completing records them at their book quantity.
export function unmarkedLines(lines) {
  return lines.filter((l) => !isScanned(l) && !l.badQty && readQty(l.realQty) === readQty(l.bookQty))
}

export function finishUnscannedText(n) {
  return `还有 ${n} 项资产未扫描，将按账面数量记为正常。确定完成吗？`
}

// The panel list as the save takes it.
export function extraInput(extras) {
  return extras.map((x) => ({ code: x.code, scannedAt: x.scannedAt }))
}

// A short beep, made on the spot: no sound file. Silently nothing where audio is unavailable.
let audio = null
export function scanTone(ok = true) {
  try {
    const Ctx = typeof window === 'undefined' ? undefined : window.AudioContext || window.webkitAudioContext
    if (!Ctx) return
    audio ??= new Ctx()
    const osc = audio.createOscillator()
    const gain = audio.createGain()
    osc.frequency.value = ok ? 1320 : 440
    gain.gain.value = 0.08
    osc.connect(gain).connect(audio.destination)
    const t = audio.currentTime
    osc.start(t)
    osc.stop(t + (ok ? 0.08 : 0.2))
  } catch {
    // No sound is no failure of the scan.
  }
}

// The two ways of the issue and return dialogs: one asset chosen from a list, or a batch scanned.
export const BATCH_DIALOG_TABS = [
  { key: 'single', label: '单项登记' },
  { key: 'batch', label: '扫码批量' },
]
