// Millimetre layout shared by everything the page prints: slips and labels.

// The font installed with the program first, so Chinese never prints as empty boxes.
export const PRINT_FONTS = "'WenQuanYi Micro Hei', 'Noto Sans CJK SC', sans-serif"

// Printers and the tests' rendering work at 300 dots per inch.
export const PRINT_DPI = 300

export function mm(n) {
  return `${Math.round(Number(n) * 1000) / 1000}mm`
}

// The length of `dots` printer dots.
export function dotsMm(dots) {
  return (dots * 25.4) / PRINT_DPI
}

// The whole printer dots in a length.
export function dotsIn(mmLength) {
  return Math.floor((mmLength * PRINT_DPI) / 25.4)
}

// Quiet zones, in modules: Code 128 asks for 10 at each side, QR Code for 4 all round.
export const BARCODE_QUIET = 10
export const QR_QUIET = 4

// The page is painted on whole CSS pixels, 3.125 printer dots each: boxes that start and end on
// multiples of 25 dots (8 CSS pixels, about 2.1 mm) sit on both grids, so a symbol drawn in one
// keeps its modules whole dots wide.
export const GRID_DOTS = 25
export const gridDown = (d) => Math.floor(d / GRID_DOTS) * GRID_DOTS
export const gridUp = (d) => Math.ceil(d / GRID_DOTS) * GRID_DOTS

// A symbol of `count` modules across with `dots` dots a module, in a box of whole grid steps
// that holds it and its quiet zone; the symbol is centred on whole dots. Lengths in dots.
export function symbolPlace(count, quiet, dots) {
  const box = gridUp((count + 2 * quiet) * dots)
  return { dots, box, offset: Math.floor((box - count * dots) / 2) }
}

// The pixel size of a PNG data URL, read from its header (IHDR), or null when it is none.
export function pngSize(dataUrl) {
  const m = /^data:image\/png;base64,([A-Za-z0-9+/=]{32})/.exec(typeof dataUrl === 'string' ? dataUrl : '')
  if (!m) return null
  let bytes
  try {
    bytes = Uint8Array.from(atob(m[1]), (c) => c.charCodeAt(0))
  } catch {
    return null
  }
  const word = (i) => ((bytes[i] << 24) | (bytes[i + 1] << 16) | (bytes[i + 2] << 8) | bytes[i + 3]) >>> 0
  // Signature, then the IHDR chunk: length, type, width, height.
  if (bytes[1] !== 0x50 || bytes[2] !== 0x4e || bytes[3] !== 0x47) return null
  return { width: word(16), height: word(20) }
}
