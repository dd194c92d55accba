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

// A file dialog closed without a choice fails its call with kind "cancelled" (the bridge's
// answer names it; the text beside it is for the log); that is no error for the user.
export const CANCELLED = 'cancelled'
export function isCancelled(err) {
  return err !== null && typeof err === 'object' && err.kind === CANCELLED
}

// The Error a failed call gives: the one text to show, and the kind the answer named.
function failure(e) {
  const out = new Error(errorText(e))
  if (e !== null && typeof e === 'object' && typeof e.kind === 'string' && e.kind) out.kind = e.kind
  return out
}

function lookUp(name) {
  const ns = typeof window === 'undefined' ? undefined : window.App
  if (ns === null || (typeof ns !== 'object' && typeof ns !== 'function')) return null
  // Names every object inherits (toString, constructor…) are no operations.
  if (typeof name !== 'string' || name in Object.prototype) return null
  return typeof ns[name] === 'function' ? ns : null
}

// The one rule of which operations change something. Reads (List…, Get…, Preview…, Generate…,
// Read…, and the three reports) leave everything as it was; every other operation, exports
// included, acts in the session user's name, so the page first confirms the session is still
// the one it shows. The session operations themselves (logging in or out, the first
// administrator) decide the session and are exempt.
const READ_PREFIXES = ['List', 'Get', 'Preview', 'Generate', 'Read']
const READ_REPORTS = new Set(['SummaryReport', 'DeptReport', 'IssueFlowReport'])
const SESSION_OPERATIONS = new Set(['Login', 'Logout', 'CreateFirstAdmin'])

export function isWriteOperation(name) {
  if (SESSION_OPERATIONS.has(name) || READ_REPORTS.has(name)) return false
  return !READ_PREFIXES.some((p) => name.startsWith(p))
}

let writeCheck = null

// check(name) runs before every write: it resolves true to send it, false to hold it back, or
// fails with the text to show. null removes it.
export function setWriteCheck(check) {
  writeCheck = check
}

// Calls a bound operation; fails with an Error whose message is the one text to show.
export async function callApp(name, ...args) {
  const ns = lookUp(name)
  if (!ns) throw new Error(NOT_READY_MESSAGE)
  if (writeCheck && isWriteOperation(name)) {
    let go
    try {
      go = await writeCheck(name)
    } catch (e) {
      throw new Error(errorText(e))
    }
    // Held back: the screen that asked has gone with the session it belonged to, so the call
    // is left unanswered rather than failing into a screen that no longer exists.
    if (!go) return new Promise(() => {})
  }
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
    throw failure(e)
  }
}
