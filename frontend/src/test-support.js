// Helpers for the component tests: a fresh global state and a stand-in for the shell's bridge.
import { appState, defaultLabelTemplate } from './state.js'

export function resetAppState() {
  Object.assign(appState, {
    user: null,
    hasUsers: false,
    categories: [],
    departments: [],
    labelTemplate: { ...defaultLabelTemplate },
    route: 'dashboard',
    params: {},
    toasts: [],
    dialog: null,
  })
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

export function toastMessages() {
  return appState.toasts.map((t) => [t.type, t.message])
}
