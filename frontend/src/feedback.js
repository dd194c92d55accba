// Transient messages and the shared confirm dialog, both drawn by the root component from appState.
import { appState } from './state.js'

let lastToastId = 0

// type: "success" (default), "error" or "warn"; the toast goes away by itself after ms.
export function toast(message, type = 'success', ms = 2800) {
  const id = ++lastToastId
  appState.toasts.push({ id, message, type })
  setTimeout(() => {
    const i = appState.toasts.findIndex((t) => t.id === id)
    if (i >= 0) appState.toasts.splice(i, 1)
  }, ms)
  return id
}

// Opens the confirm dialog; yields true for OK and false for every other way out.
export function confirmDialog(options = {}) {
  // Only one dialog exists at a time: a question still open is answered "no".
  closeDialog(false)
  return new Promise((resolve) => {
    appState.dialog = {
      title: options.title ?? '操作确认',
      message: options.message ?? '确定要执行该操作吗？',
      okText: options.okText ?? '确定',
      cancelText: options.cancelText ?? '取消',
      danger: !!options.danger,
      resolve,
    }
  })
}

// Clears the dialog before the waiting caller continues; does nothing with none pending.
export function closeDialog(answer) {
  const d = appState.dialog
  if (!d) return
  appState.dialog = null
  d.resolve(answer === true)
}
