// A label's symbols redrawn as vectors for print: the label module's images have a fixed pixel
// size, so their modules land on no printer grid. The module pattern is read back from the image
// (where its modules lie is measured from the pixels) and drawn again with a whole number of
// printer dots a module.

// One row across a Code 128 symbol (true = dark): its first and last dark pixel, and the
// narrowest bar or space, which is one module (every symbol ends with a one-module bar).
export function barcodeGeometry(dark) {
  const start = dark.indexOf(true)
  if (start < 0) return null
  const end = dark.lastIndexOf(true) + 1
  let module = Infinity
  let run = 1
  for (let x = start + 1; x < end; x += 1) {
    if (dark[x] === dark[x - 1]) {
      run += 1
    } else {
      module = Math.min(module, run)
      run = 1
    }
  }
  module = Math.min(module, run)
  return { module, start, count: Math.round((end - start) / module) }
}

// The top row of a QR symbol (true = dark): it begins with a finder pattern, seven modules of
// dark.
export function qrGeometry(dark) {
  const start = dark.indexOf(true)
  if (start < 0) return null
  let run = 0
  while (dark[start + run]) run += 1
  const module = run / 7
  const end = dark.lastIndexOf(true) + 1
  return { module, start, count: Math.round((end - start) / module) }
}

// Each module's colour, read at its centre.
export function sampleModules(dark, g) {
  return Array.from({ length: g.count }, (_, i) => dark[Math.floor(g.start + (i + 0.5) * g.module)] === true)
}

// The dark runs of a row of modules, as [first module, length].
export function darkRuns(modules) {
  const runs = []
  modules.forEach((on, i) => {
    if (!on) return
    const last = runs[runs.length - 1]
    if (last && last[0] + last[1] === i) last[1] += 1
    else runs.push([i, 1])
  })
  return runs
}

// The image's pixels as rows of dark-or-light, or null where the page cannot read them.
async function darkPixels(dataUrl) {
  const img = new Image()
  img.src = dataUrl
  await img.decode()
  const canvas = document.createElement('canvas')
  canvas.width = img.naturalWidth
  canvas.height = img.naturalHeight
  const ctx = canvas.getContext('2d')
  if (!ctx) return null
  ctx.drawImage(img, 0, 0)
  const { data, width, height } = ctx.getImageData(0, 0, canvas.width, canvas.height)
  const row = (y) => Array.from({ length: width }, (_, x) => data[(y * width + x) * 4] < 128)
  return { height, row }
}

// The modules of a Code 128 image, or null when it cannot be read.
export async function readBarcodeModules(dataUrl) {
  try {
    const bar = await darkPixels(dataUrl)
    if (!bar) return null
    const row = bar.row(Math.floor(bar.height / 2))
    const g = barcodeGeometry(row)
    return g ? sampleModules(row, g) : null
  } catch {
    return null
  }
}

// The rows of modules of a QR Code image, or null when it cannot be read.
export async function readQrModules(dataUrl) {
  try {
    const qr = await darkPixels(dataUrl)
    if (!qr) return null
    let top = 0
    while (top < qr.height && !qr.row(top).includes(true)) top += 1
    const g = top < qr.height ? qrGeometry(qr.row(top)) : null
    if (!g) return null
    return Array.from({ length: g.count }, (_, i) => sampleModules(qr.row(Math.floor(top + (i + 0.5) * g.module)), g))
  } catch {
    return null
  }
}

// Both symbols of a label as module patterns; null when either cannot be read.
export async function readLabelSymbols(label) {
  const [barcode, qr] = await Promise.all([readBarcodeModules(label.barcode), readQrModules(label.qrCode)])
  return barcode && qr ? { barcode, qr } : null
}
