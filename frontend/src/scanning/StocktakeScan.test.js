import { describe, expect, it } from 'vitest'
import { classifyScan, extraEntry, extraInput, extraText, lineIndex, markScanned, scanFigure, scanStamp, scanStarted, unmarkedLines, unscannedLines } from './StocktakeScan.js'
import { sheetInput } from '../movements/StocktakeSheet.js'
import { repeatFilter } from './camera.js'

const lines = [
  { assetNo: 'ZC-1', bookQty: 1, realQty: 1, scannedAt: '' },
  { assetNo: 'ZC-2', bookQty: 1, realQty: 0, scannedAt: '2026-12-21 10:00:00' },
]
const extras = [{ code: 'X-9', kind: 'unknown' }]

describe('classifyScan', () => {
  const index = lineIndex(lines)
  it.each([
    ['', 'none'],
    ['ZC-1', 'found'],
    ['ZC-2', 'duplicate'],
    ['X-9', 'duplicate'],
    ['ZC-3', 'lookup'],
    ['zc-1', 'lookup'],
  ])('%s is %s', (code, kind) => {
    const r = classifyScan(code, index, extras)
    expect(r.kind).toBe(kind)
    if (kind === 'found') expect(r.line).toBe(lines[0])
  })
})

describe('markScanned', () => {
  it.each([
    // [book, counted before, counted after]
    [1, 0, 1],
    [3, '', 3],
    [1, 1, 1],
    [2, 5, 5],
  ])('book %s counted %s gives %s', (bookQty, realQty, after) => {
    const line = { bookQty, realQty, scannedAt: '' }
    markScanned(line, '2026-12-21 11:00:00')
    expect([line.realQty, line.scannedAt]).toEqual([after, '2026-12-21 11:00:00'])
  })
})

describe('panel entries', () => {
  const projector = { assetNo: 'ZC-7', name: '投影仪', dept: '财务部', category: '办公设备' }
  it.each([
    // [asset, scope type of the sheet, kind, warning]
    [projector, '按部门', 'outOfScope', 'ZC-7 不在本次盘点范围内（财务部）'],
    [projector, '按分类', 'outOfScope', 'ZC-7 不在本次盘点范围内（办公设备）'],
    [projector, '全部资产', 'outOfScope', 'ZC-7 不在本次盘点范围内（财务部）'],
    [null, '按分类', 'unknown', '未找到资产：ZC-7'],
  ])('asset %o on a sheet %s gives %s', (asset, scopeType, kind, text) => {
    const e = extraEntry('ZC-7', asset, '2026-12-21 11:00:00')
    expect(e.kind).toBe(kind)
    expect(extraText(e, scopeType)).toBe(text)
    expect(extraInput([e])).toEqual([{ code: 'ZC-7', scannedAt: '2026-12-21 11:00:00' }])
  })
})

describe('figures and the save', () => {
  it('counts the scanned lines and lists the others', () => {
    expect(scanFigure(lines)).toBe(1)
    expect(unscannedLines(lines).map((l) => l.assetNo)).toEqual(['ZC-1'])
  })
  it.each([
    // [lines, extra codes, started by scanning, the lines completing would take at their book quantity]
    [lines, [], true, ['ZC-1']],
    [[lines[0]], extras, true, ['ZC-1']],
    [[lines[0]], [], false, ['ZC-1']],
    [[{ ...lines[0], realQty: 0 }, { ...lines[0], assetNo: 'ZC-3', realQty: '' }, { ...lines[0], assetNo: 'ZC-4', realQty: 2 }], [], false, []],
    [[{ ...lines[0], realQty: '', badQty: true }, { ...lines[0], assetNo: 'ZC-5', realQty: '1' }], [], false, ['ZC-5']],
  ])('started %#', (sheet, codes, started, unmarked) => {
    expect(scanStarted(sheet, codes)).toBe(started)
    expect(unmarkedLines(sheet).map((l) => l.assetNo)).toEqual(unmarked)
  })
  it('sends a scan time only for scanned lines', () => {
    expect(sheetInput(lines).map((l) => l.scannedAt)).toEqual([undefined, '2026-12-21 10:00:00'])
    expect('scannedAt' in sheetInput(lines)[0]).toBe(false)
  })
  it('writes the local time as the store does', () => {
    expect(scanStamp(new Date(2026, 0, 2, 3, 4, 5))).toBe('2026-01-02 03:04:05')
  })
})

describe('repeatFilter', () => {
  it.each([
    // [[code, ms]...], which count
    [[['A', 0], ['A', 500], ['A', 1999]], [true, false, false]],
    [[['A', 0], ['A', 2000]], [true, true]],
    [[['A', 0], ['B', 100], ['A', 200]], [true, true, false]],
    // Held in view: each sighting renews the window.
    [[['A', 0], ['A', 1500], ['A', 3000], ['A', 5100]], [true, false, false, true]],
  ])('%j', (seen, counted) => {
    const fresh = repeatFilter(2000)
    expect(seen.map(([c, t]) => fresh(c, t))).toEqual(counted)
  })
})
