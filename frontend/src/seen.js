// v-seen="n": the element is scrolled into the view of its scrolling box when it appears and
// whenever n changes, so a message that lands below a dialog's visible body is not missed.
export const vSeen = {
  mounted(el) {
    reveal(el)
  },
  updated(el, binding) {
    if (binding.value !== binding.oldValue) reveal(el)
  },
}

function reveal(el) {
  el.scrollIntoView?.({ block: 'nearest' })
}
