// Camera scanning: the ZXing decoder compiled to WebAssembly, its .wasm built into the page
// (never fetched from anywhere else), and the rule that a code held in front of the camera
// counts once.
import wasmUrl from 'zxing-wasm/reader/zxing_reader.wasm?url'

export const NO_CAMERA = '未检测到可用的摄像头'
// A code seen again within this many milliseconds is the same label still in view.
export const REPEAT_MS = 2000
export const CAMERA_FORMATS = ['Code128', 'QRCode']

let reader = null
// The decoder, loaded once on first use from the page's own copy of the .wasm.
export function loadReader() {
  reader ??= import('zxing-wasm/reader').then((m) => {
    m.prepareZXingModule({ overrides: { locateFile: (file, prefix) => (file.endsWith('.wasm') ? wasmUrl : prefix + file) } })
    return m
  })
  return reader
}

export async function decodeFrame(imageData) {
  const m = await loadReader()
  const found = await m.readBarcodes(imageData, { formats: CAMERA_FORMATS, tryHarder: true, maxNumberOfSymbols: 4 })
  return found.filter((r) => r.isValid && r.text).map((r) => r.text.trim()).filter(Boolean)
}

// Remembers when each code was last seen; fresh(code, now) is true when it should count.
export function repeatFilter(windowMs = REPEAT_MS) {
  const seen = new Map()
  return function fresh(code, now) {
    const last = seen.get(code)
    seen.set(code, now)
    return last === undefined || now - last >= windowMs
  }
}

// The camera's video only; any failure (none, refused, busy) is the one message.
export async function openCamera() {
  const md = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices
  if (!md?.getUserMedia) throw new Error(NO_CAMERA)
  try {
    return await md.getUserMedia({ video: { facingMode: 'environment' }, audio: false })
  } catch {
    throw new Error(NO_CAMERA)
  }
}
