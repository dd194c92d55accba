// Helpers for the component tests: a fresh global state and a stand-in for the shell's bridge.
import { appState, startState } from './state.js'

export function resetAppState() {
  Object.assign(appState, startState())
}

// Installs window.App with the given operations (functions returning promises).
export function installApp(ops) {
  window.App = ops
  return ops
}

export function removeApp() {
  delete window.App
}

// A promise the test resolves or rejects by hand, to look at the page while a call runs.
export function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

// What a call rejects with when its file dialog was closed without a choice, as the bridge
// hands it on.
export function cancelledError() {
  return Object.assign(new Error('已取消操作'), { kind: 'cancelled' })
}

export function toastMessages() {
  return appState.toasts.map((t) => [t.type, t.message])
}

// The button of that exact text inside scope; a missing one fails the test at once.
export function button(scope, text) {
  const b = scope.findAll('button').find((x) => x.text() === text)
  if (!b) throw new Error(`no button ${text}`)
  return b
}
