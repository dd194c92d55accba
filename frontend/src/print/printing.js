// The one way the page prints. The page size goes both into a CSS @page rule (which the
// browser's own print honours) and into <html data-print-page="WxH">, from which the desktop
// shell sets up GTK's page, since WebKitGTK's print operation takes its paper from GTK.

// Slip papers by their stored setting: A4 portrait, or A5 turned on its side.
export const PAPERS = Object.freeze({
  A4: Object.freeze({ width: 210, height: 297 }),
  A5: Object.freeze({ width: 210, height: 148 }),
})

export function paperSize(paper) {
  return Object.hasOwn(PAPERS, paper) ? PAPERS[paper] : PAPERS.A4
}

const STYLE_ID = 'print-page-size'
let cleanUp = null

// Millimetres as CSS writes them: at most two decimals, no trailing zeros.
function mmText(n) {
  return String(Math.round(Number(n) * 100) / 100)
}

// Prints `content` (a .print-area under <body>) on pages of width × height millimetres, without
// margins (the content lays out its own); any other print content stays off the paper. Resolves
// once the print is over (afterprint), when the page size is taken away again.
export function printPages({ width, height }, content) {
  if (cleanUp) cleanUp()
  const w = mmText(width)
  const h = mmText(height)
  const root = document.documentElement
  root.dataset.printPage = `${w}x${h}`
  const style = document.createElement('style')
  style.id = STYLE_ID
  style.textContent = `@page { size: ${w}mm ${h}mm; margin: 0 }`
  document.head.appendChild(style)
  if (content) content.dataset.printing = ''
  return new Promise((resolve) => {
    const done = () => {
      window.removeEventListener('afterprint', done)
      delete root.dataset.printPage
      if (content) delete content.dataset.printing
      style.remove()
      cleanUp = null
      resolve()
    }
    cleanUp = done
    window.addEventListener('afterprint', done)
    window.print()
  })
}
