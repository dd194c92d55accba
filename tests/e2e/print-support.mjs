// Printing to PDF in Chromium and reading the PDF back with poppler (pdfinfo, pdftotext,
// pdffonts, pdftoppm) and the symbol decoder built with the tests (zxing-cpp).
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { ROOT, expect } from './harness.mjs'

const DECODER = process.env.TB_DECODE_SYMBOLS || path.join(ROOT, 'build', 'tests', 'tb_decode_symbols')

export const MM_PER_PT = 25.4 / 72

// The page's window.print() only counts its calls, so a print leaves its content and page size
// in place for page.pdf; done() ends it as the print dialog's closing would.
export async function stubPrint(page) {
  await page.evaluate(() => {
    window.__prints = 0
    window.print = () => {
      window.__prints += 1
    }
  })
}

// Runs `act`, waits for the page's print call, and prints the page to a PDF file with its own
// page size. Gives the file and the page size the page announced for the desktop shell.
export async function printToPdf(page, dir, name, act) {
  const before = await page.evaluate(() => window.__prints)
  await act()
  await page.waitForFunction((n) => window.__prints > n, before)
  const announced = await page.evaluate(() => document.documentElement.dataset.printPage ?? '')
  const file = path.join(dir, `${name}.pdf`)
  writeFileSync(file, await page.pdf({ preferCSSPageSize: true, printBackground: true }))
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')))
  await page.waitForFunction(() => !document.documentElement.dataset.printPage)
  return { file, announced }
}

function run(cmd, args) {
  return execFileSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 })
}

// Every page's size in points, in page order.
export function pageSizes(file) {
  const out = run('pdfinfo', ['-f', '1', '-l', '999', file])
  return [...out.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [Number(m[1]), Number(m[2])])
}

// The text of the PDF, white space squeezed out so that the layout does not matter.
export function pdfText(file) {
  return run('pdftotext', ['-enc', 'UTF-8', file, '-']).replace(/\s+/g, '')
}

// The fonts embedded in the PDF, by name. pdffonts draws a table whose second line of dashes
// gives the columns: name, type, encoding, emb, sub, uni, object, ID.
export function embeddedFonts(file) {
  const [, dashes, ...rows] = run('pdffonts', [file]).split('\n')
  const cols = [...dashes.matchAll(/-+/g)].map((m) => [m.index, m.index + m[0].length])
  const cell = (row, i) => row.slice(cols[i][0], cols[i][1]).trim()
  return rows.filter(Boolean).filter((r) => cell(r, 3) === 'yes').map((r) => cell(r, 0))
}

// The symbols on one page rendered at 300 dpi, as [format, text], top to bottom.
export function pageSymbols(file, pageNo) {
  const dir = mkdtempSync(path.join(tmpdir(), 'tb-print-'))
  try {
    run('pdftoppm', ['-r', '300', '-png', '-f', String(pageNo), '-l', String(pageNo), file, path.join(dir, 'p')])
    const [png] = readdirSync(dir)
    let out = ''
    try {
      out = run(DECODER, [path.join(dir, png)])
    } catch (e) {
      // Exit status 1: no symbol found; the empty list says so.
      if (e.status !== 1) throw e
    }
    return out.split('\n').filter(Boolean).map((l) => l.split('\t'))
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

// Sizes in points within `tolerance` of [width, height].
export function assertSizes(sizes, want, tolerance) {
  for (const [w, h] of sizes) {
    expect.ok(Math.abs(w - want[0]) <= tolerance && Math.abs(h - want[1]) <= tolerance, `page ${w} × ${h} pt, want ${want[0]} × ${want[1]}`)
  }
}
