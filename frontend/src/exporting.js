// Operations that ask for a file in a dialog (exports, the import template, the import): a
// dialog closed without a file (an error of kind "cancelled") is no error for the user and
// shows nothing.
import { callApp, isCancelled } from './api.js'
import { toast } from './feedback.js'

export function exportedText(path) {
  return `导出成功：${path}`
}

// The error toast of a failed file operation, unless the user only closed the dialog.
export function toastUnlessCancelled(e) {
  if (!isCancelled(e)) toast(e.message, 'error')
}

// Calls `name` with `args`; the operation asks for the file name and writes the workbook. On
// success shows done(path) and yields the path; otherwise yields ''.
export async function saveWorkbook(name, args = [], done = exportedText) {
  try {
    const path = await callApp(name, ...args)
    toast(done(path))
    return path
  } catch (e) {
    toastUnlessCancelled(e)
    return ''
  }
}
