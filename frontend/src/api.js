// The one door to the back end. Nothing else in the page touches window.App, so the bridge
// (desktop window or browser mode) can change without any screen noticing.

export const NOT_READY_MESSAGE = '后端服务未就绪，请通过桌面客户端运行本软件'
export const FALLBACK_ERROR = '操作失败，请稍后重试'

function present(v) {
  return v !== undefined && v !== null && v !== ''
}

// The one display text of whatever a failed operation handed us.
export function errorText(x) {
  if (!present(x)) return FALLBACK_ERROR
  if (typeof x === 'string') return x
  if (typeof x === 'object') {
    if (present(x.message)) return String(x.message)
    if (present(x.err)) return String(x.err)
  }
  return FALLBACK_ERROR
}

// File dialogs closed without a choice answer "已取消操作"; that is no error for the user.
export function isCancelled(err) {
  const text = err !== null && typeof err === 'object' ? err.message : err
  return present(text) && String(text).includes('已取消')
}

function lookUp(name) {
  const ns = typeof window === 'undefined' ? undefined : window.App
  if (ns === null || (typeof ns !== 'object' && typeof ns !== 'function')) return null
  // Names every object inherits (toString, constructor…) are no operations.
  if (typeof name !== 'string' || name in Object.prototype) return null
  return typeof ns[name] === 'function' ? ns : null
}

// Calls a bound operation; fails with an Error whose message is the one text to show.
export async function callApp(name, ...args) {
  const ns = lookUp(name)
  if (!ns) throw new Error(NOT_READY_MESSAGE)
  let plain
  try {
    // Arguments cross the bridge as JSON; reactive proxies must not reach it.
    plain = JSON.parse(JSON.stringify(args))
  } catch (e) {
    throw new Error(errorText(e))
  }
  try {
    return await ns[name](...plain)
  } catch (e) {
    throw new Error(errorText(e))
  }
}
