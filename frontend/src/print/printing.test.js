import { afterEach, describe, expect, it, vi } from 'vitest'
import { PAPERS, paperSize, printPages } from './printing.js'

afterEach(() => {
  window.dispatchEvent(new Event('afterprint'))
  delete window.print
})

function pageRules() {
  return [...document.querySelectorAll('#print-page-size')].map((s) => s.textContent)
}

describe('printPages', () => {
  it.each([
    [PAPERS.A4, '210x297', '@page { size: 210mm 297mm; margin: 0 }'],
    [PAPERS.A5, '210x148', '@page { size: 210mm 148mm; margin: 0 }'],
    [{ width: 50, height: 30 }, '50x30', '@page { size: 50mm 30mm; margin: 0 }'],
    [{ width: 62.5, height: 40.125 }, '62.5x40.13', '@page { size: 62.5mm 40.13mm; margin: 0 }'],
  ])('%o announces %s and sets %s while the print runs', (size, announced, rule) => {
    let seen = null
    window.print = vi.fn(() => {
      seen = [document.documentElement.dataset.printPage, pageRules()]
    })
    printPages(size)
    expect(window.print).toHaveBeenCalledTimes(1)
    expect(seen).toEqual([announced, [rule]])
  })

  it('marks the content it prints, so no other print content reaches the paper, until the print is over', () => {
    const content = document.createElement('div')
    let marked = null
    window.print = vi.fn(() => {
      marked = content.hasAttribute('data-printing')
    })
    printPages(PAPERS.A4, content)
    expect(marked).toBe(true)
    window.dispatchEvent(new Event('afterprint'))
    expect(content.hasAttribute('data-printing')).toBe(false)
  })

  it('takes the size away once the print is over, and resolves then', async () => {
    window.print = vi.fn()
    let over = false
    const done = printPages(PAPERS.A4).then(() => {
      over = true
    })
    await Promise.resolve()
    expect(over).toBe(false)
    window.dispatchEvent(new Event('afterprint'))
    await done
    expect(over).toBe(true)
    expect(document.documentElement.dataset.printPage).toBeUndefined()
    expect(pageRules()).toEqual([])
  })

  it('a second print before the first is over replaces its size', () => {
    window.print = vi.fn()
    printPages({ width: 50, height: 30 })
    printPages(PAPERS.A5)
    expect(pageRules()).toEqual(['@page { size: 210mm 148mm; margin: 0 }'])
    expect(document.documentElement.dataset.printPage).toBe('210x148')
  })

  it('an unknown paper is A4', () => {
    expect(paperSize('A5')).toEqual({ width: 210, height: 148 })
    expect(paperSize('Letter')).toEqual({ width: 210, height: 297 })
    expect(paperSize(undefined)).toEqual({ width: 210, height: 297 })
  })
})
