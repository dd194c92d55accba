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

// An image drawn for a 300 dpi printer shown at its natural size: one dot per pixel.
export function naturalPrintSize(dataUrl) {
  const px = pngSize(dataUrl)
  return px ? { width: mm(dotsMm(px.width)), height: mm(dotsMm(px.height)) } : {}
}
