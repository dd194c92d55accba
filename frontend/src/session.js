// One session per process: a login in another tab replaces the user this page acts for. The
// page confirms the session is still its own when it regains focus and before every write
// (api.js decides what a write is), and otherwise hands over to onChanged once.
import { callApp, setWriteCheck } from './api.js'
import { appState } from './state.js'

export const SESSION_CHANGED_MESSAGE = '登录状态已变化，请重新登录'

let endHere = null

// The root's way back to the login gate, for a call that ended the session on purpose (a
// restore replaces every account). fn(notice) gets the screen's word for the login form, kept
// there until the next login. Gives the function that removes it.
export function onSessionEnded(fn) {
  endHere = fn
  return () => {
    if (endHere === fn) endHere = null
  }
}

export function sessionEnded(notice = '') {
  endHere?.(notice)
}

// The same account; nobody (a logged-out session) is never the same.
export function sameUser(a, b) {
  return !!a && !!b && a.id === b.id && a.username === b.username
}

// Installs the checks; gives the function that removes them.
export function watchSession(onChanged) {
  // Resolves true while the back end's session is the user shown (or nobody is shown); a
  // failing GetSession fails with its message.
  async function confirm() {
    const shown = appState.user
    if (!shown) return true
    const current = await callApp('GetSession')
    // A check that finished first has already handled the change.
    if (appState.user !== shown) return false
    if (sameUser(current, shown)) return true
    onChanged()
    return false
  }

  function onFocus() {
    // An unanswered look is no change; the next write looks again.
    confirm().catch(() => {})
  }
  function onVisibility() {
    if (document.visibilityState === 'visible') onFocus()
  }

  setWriteCheck(confirm)
  window.addEventListener('focus', onFocus)
  document.addEventListener('visibilitychange', onVisibility)
  return () => {
    setWriteCheck(null)
    window.removeEventListener('focus', onFocus)
    document.removeEventListener('visibilitychange', onVisibility)
  }
}
