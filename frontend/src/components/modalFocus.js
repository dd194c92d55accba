// What the dialogs share about focus: which of them is on top (only that one takes Esc and
// Tab), and which of their elements can take focus.
const open = []

export const modalStack = {
  push(el) {
    open.push(el)
  },
  remove(el) {
    const i = open.lastIndexOf(el)
    if (i >= 0) open.splice(i, 1)
  },
  isTop(el) {
    return !!el && open[open.length - 1] === el
  },
}

const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]:not([tabindex="-1"])'

// The elements of root that Tab visits, in document order: enabled and laid out.
export function focusablesIn(root) {
  if (!root) return []
  return [...root.querySelectorAll(FOCUSABLE)].filter((el) => !el.disabled && el.getClientRects().length > 0)
}
