// The page's single global state and the session helpers around it. Nothing here is kept
// between runs: every start begins logged out.
import { reactive } from 'vue'
import { callApp } from './api.js'

export const defaultLabelTemplate = Object.freeze({
  width: 50,
  height: 30,
  fontSize: 9,
  showName: true,
  showDept: true,
  showOwner: false,
  showPrice: false,
  showDate: true,
  title: '栖簿安 Tallowbrook',
})

// The state of a fresh start: logged out, on the dashboard.
export function startState() {
  return {
    user: null,
    hasUsers: false,
    categories: [],
    departments: [],
    labelTemplate: { ...defaultLabelTemplate },
    route: 'dashboard',
    params: {},
    toasts: [],
    dialog: null,
  }
}

export const appState = reactive(startState())

// The screen on show may hold work not yet saved: its guard answers true when it may be left
// at once, else a promise of the user's answer. One screen shows at a time, so one guard.
let leaveGuard = null

// Sets the guard of the screen on show; gives the function that removes it again.
export function guardLeaving(guard) {
  leaveGuard = guard
  return () => {
    if (leaveGuard === guard) leaveGuard = null
  }
}

function go(route, params) {
  appState.route = route
  appState.params = params ?? {}
}

// Whether the screen on show may be left: true at once, else a promise of the user's answer.
export function mayLeaveScreen() {
  return leaveGuard ? leaveGuard() : true
}

// The main area follows route and params; the screen is rebuilt when either changes. A screen
// whose guard holds it back is not left; the answer is then a promise.
export function navigate(route, params = {}) {
  const may = mayLeaveScreen()
  if (may === true) return go(route, params)
  return Promise.resolve(may).then((ok) => {
    if (ok) go(route, params)
  })
}

export function isAdmin() {
  return !!appState.user && appState.user.role === 'admin'
}

export function resetSessionData() {
  appState.categories = []
  appState.departments = []
  appState.labelTemplate = { ...defaultLabelTemplate }
}

// Fetches the post-login record into the state; rejects with the operation's message.
export async function loadBootstrapData() {
  const data = await callApp('GetBootstrapData')
  const d = data ?? {}
  appState.user = d.user ?? null
  appState.categories = Array.isArray(d.categories) ? d.categories : []
  appState.departments = Array.isArray(d.departments) ? d.departments : []
  if (d.label) appState.labelTemplate = d.label
  return data
}
