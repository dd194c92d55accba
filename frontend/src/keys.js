// The Enter key of text fields. The Enter that commits an input method's composition is no
// request: Chromium ends a composition with a plain keyup of Enter, so the key is taken on
// keydown, where that Enter still shows as composing.

export function isComposing(e) {
  return !!e.isComposing || e.keyCode === 229
}

// v-enter="fn": fn(event) runs on an Enter that is the user's own, never on one that ends a
// composition.
export const vEnter = {
  mounted(el, binding) {
    el._enterAct = binding.value
    el._enterListener = (e) => {
      if (e.key === 'Enter' && !isComposing(e) && typeof el._enterAct === 'function') el._enterAct(e)
    }
    el.addEventListener('keydown', el._enterListener)
  },
  updated(el, binding) {
    el._enterAct = binding.value
  },
  beforeUnmount(el) {
    el.removeEventListener('keydown', el._enterListener)
  },
}
