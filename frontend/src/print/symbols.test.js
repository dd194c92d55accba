import { describe, expect, it } from 'vitest'
import { barcodeGeometry, darkRuns, qrGeometry, sampleModules } from './symbols.js'
import { labelPrintFit } from './LabelLayout.js'
import { GRID_DOTS, dotsIn, dotsMm, mm } from './layout.js'

// A row of pixels from a pattern of modules ("1" dark), `px` pixels a module, `margin` light
// pixels at each side.
function pixels(pattern, px, margin) {
  const row = [...pattern].flatMap((c) => Array(px).fill(c === '1'))
  return [...Array(margin).fill(false), ...row, ...Array(margin).fill(false)]
}

// Code 128's stop pattern ends the symbol: 2331112 modules, bar first.
const BAR = '11010010000' + '1100011101011'
const QR_TOP = '1111111' + '0101' + '1111111'

describe('reading symbols back from their images', () => {
  it.each([
    [2, 24],
    [3, 5],
  ])('a barcode of %i pixels a module after %i light pixels', (px, margin) => {
    const row = pixels(BAR, px, margin)
    const g = barcodeGeometry(row)
    expect(g).toEqual({ module: px, start: margin, count: BAR.length })
    expect(sampleModules(row, g).map((d) => (d ? '1' : '0')).join('')).toBe(BAR)
  })

  it('a QR code: the finder pattern gives the module', () => {
    const row = pixels(QR_TOP, 10, 5)
    expect(qrGeometry(row)).toEqual({ module: 10, start: 5, count: 18 })
  })

  it('an empty image has no symbol', () => {
    expect(barcodeGeometry(Array(40).fill(false))).toBeNull()
    expect(qrGeometry(Array(40).fill(false))).toBeNull()
  })

  it('dark runs join neighbouring dark modules', () => {
    expect(darkRuns([true, true, false, true, false, false, true, true, true])).toEqual([[0, 2], [3, 1], [6, 3]])
  })
})

describe('labels at their exact size', () => {
  const symbols = (bar, qr) => ({ barcode: Array(bar).fill(true), qr: Array.from({ length: qr }, () => Array(qr).fill(true)) })

  it.each([
    // width, height, barcode modules, QR modules
    [50, 30, 156, 21],
    [60, 40, 156, 25],
    [20, 15, 90, 21],
    [200, 150, 200, 33],
  ])('%i × %i mm: whole dots a module, quiet zones kept, boxes on the paint grid, all inside the label', (width, height, bar, qr) => {
    const fit = labelPrintFit({ width, height }, symbols(bar, qr))
    expect(fit.label).toMatchObject({ width: `${width}mm`, height: `${height}mm` })
    for (const [place, count, quiet] of [[fit.barcode, bar, 10], [fit.qr, qr, 4]]) {
      expect(Number.isInteger(place.dots) && place.dots >= 1).toBe(true)
      expect(place.box % GRID_DOTS).toBe(0)
      expect(place.offset).toBeGreaterThanOrEqual(quiet * place.dots)
      expect(place.box - place.offset - count * place.dots).toBeGreaterThanOrEqual(quiet * place.dots)
    }
    // Margin, barcode, gap and QR code across; the QR code within the height.
    if (width >= 50) {
      expect(3 * GRID_DOTS + fit.barcode.box + fit.qr.box).toBeLessThanOrEqual(dotsIn(width))
      expect(2 * GRID_DOTS + fit.qr.box).toBeLessThanOrEqual(dotsIn(height))
      expect(fit.barcode.dots).toBeGreaterThanOrEqual(2)
      expect(fit.qr.dots).toBeGreaterThanOrEqual(3)
    }
  })

  it('the default label: barcode at 2 dots a module, the QR code as large as then fits', () => {
    const fit = labelPrintFit({ width: 50, height: 30 }, symbols(156, 21))
    expect([fit.barcode.dots, fit.barcode.box, fit.qr.dots, fit.qr.box]).toEqual([2, 375, 4, 125])
    expect(fit.text.width).toBe(mm(dotsMm(375)))
    // (354 − 50 − 125) / 2 dots, down to the grid: 75 dots.
    expect(fit.qrTop).toBe(mm(dotsMm(75)))
  })
})
