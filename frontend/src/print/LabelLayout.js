// How the label template lays out one label; the printed labels and the template's preview
// share it, so the preview shows what will be printed.
import { BARCODE_QUIET, GRID_DOTS, QR_QUIET, dotsIn, dotsMm, gridDown, mm, symbolPlace } from './layout.js'

// The label's box: its size in millimetres and its font size in pixels.
export function labelBox(t) {
  return {
    width: `${Number(t.width) || 0}mm`,
    minHeight: `${Number(t.height) || 0}mm`,
    fontSize: `${Number(t.fontSize) || 0}px`,
  }
}

// The text lines after the title, in their fixed order; the asset number always prints.
export function labelLines(t, l) {
  const out = []
  if (t.showName) out.push({ key: 'name', text: l.name })
  out.push({ key: 'assetNo', text: l.assetNo })
  if (t.showDept) out.push({ key: 'dept', text: l.dept })
  if (t.showOwner) out.push({ key: 'owner', text: `责任人：${l.owner ?? ''}` })
  if (t.showPrice) out.push({ key: 'price', text: `原值：¥${l.priceText ?? ''}` })
  if (t.showDate) out.push({ key: 'date', text: l.purchaseDate })
  return out
}

// Below these the printed modules grow too thin to scan (0.17 mm and 0.25 mm at 300 dpi).
const MIN_BAR_DOTS = 2
const MIN_QR_DOTS = 3
// The label's margin and the gap beside the QR code are one grid step (about 2.1 mm).

// The exact-size layout of a label for the template, from its symbols' module patterns
// (symbols.js): the barcode under the text as large as leaves room beside it for a QR code of
// readable modules, the QR code as large as then fits that room and the label's height, both
// with a whole number of printer dots a module, at least one. Symbol boxes in dots, the rest as
// CSS lengths.
export function labelPrintFit(t, symbols) {
  const width = Number(t.width) || 0
  const height = Number(t.height) || 0
  const barCount = symbols.barcode.length
  const qrCount = symbols.qr.length
  const inner = gridDown(dotsIn(width) - 3 * GRID_DOTS)
  const tall = gridDown(dotsIn(height) - 2 * GRID_DOTS)
  const barBox = (k) => symbolPlace(barCount, BARCODE_QUIET, k).box
  const qrDotsBeside = (k) => {
    const room = Math.min(inner - barBox(k), tall)
    let q = Math.floor(room / (qrCount + 2 * QR_QUIET))
    while (q > 1 && symbolPlace(qrCount, QR_QUIET, q).box > room) q -= 1
    return q
  }
  let barDots = Math.max(1, Math.floor(inner / ((barCount + 2 * BARCODE_QUIET))))
  while (barDots > 1 && qrDotsBeside(barDots) < MIN_QR_DOTS) barDots -= 1
  if (barDots < MIN_BAR_DOTS && barBox(MIN_BAR_DOTS) < inner) barDots = MIN_BAR_DOTS
  const barcode = symbolPlace(barCount, BARCODE_QUIET, barDots)
  const qr = symbolPlace(qrCount, QR_QUIET, Math.max(1, qrDotsBeside(barDots)))
  const mmOf = (d) => mm(dotsMm(d))
  return {
    // The height again as a variable, for the print copy's rule in LabelCard.vue.
    label: { width: mm(width), height: mm(height), '--label-height': mm(height), padding: mmOf(GRID_DOTS), gap: mmOf(GRID_DOTS) },
    text: { width: mmOf(Math.max(0, inner - qr.box)) },
    barcode,
    qr,
    // The QR code's distance below the margin, centring it on the grid.
    qrTop: mmOf(gridDown(Math.max(0, (tall - qr.box) / 2))),
  }
}
