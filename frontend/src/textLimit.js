// v-chars="n": a text field takes at most n characters, counted as code points the way the back
// end counts them. maxlength counts UTF-16 units, so it cuts "领用人😀" text short.
// The cut runs in the capture phase, before v-model reads the value. A field given no number
// (a shared field component whose owner set no limit) takes any length.
export const vChars = {
  created(el, binding) {
    setLimit(el, binding.value)
    el._charsCut = (e) => cutToLimit(el, e)
    // A field without v-model hears of a composition's end by no input event: tell it.
    el._charsEnd = () => {
      if (cutToLimit(el)) el.dispatchEvent(new Event('input', { bubbles: true }))
    }
    el.addEventListener('input', el._charsCut, true)
    el.addEventListener('compositionend', el._charsEnd)
  },
  updated(el, binding) {
    setLimit(el, binding.value)
  },
  beforeUnmount(el) {
    el.removeEventListener('input', el._charsCut, true)
    el.removeEventListener('compositionend', el._charsEnd)
  },
}

function setLimit(el, n) {
  if (n === undefined || n === null) delete el.dataset.maxchars
  else el.dataset.maxchars = String(n)
}

// What a field takes: the typed or pasted text ends at the caret, so any excess is dropped
// from just before it, as maxlength would refuse the rest of an insertion.
export function cutText(value, caret, limit) {
  const chars = [...value]
  const excess = chars.length - limit
  if (excess <= 0) return { value, caret }
  const before = [...value.slice(0, caret)]
  const after = [...value.slice(caret)]
  const keepBefore = Math.max(before.length - excess, 0)
  const left = excess - (before.length - keepBefore)
  const head = before.slice(0, keepBefore).join('')
  const tail = after.slice(0, after.length - left).join('')
  return { value: head + tail, caret: head.length }
}

// True when the value was cut.
function cutToLimit(el, e) {
  // An input method's composition is left alone until it ends (v-model waits for it too).
  if (e?.isComposing || el.composing) return false
  const limit = Number(el.dataset.maxchars)
  if (!Number.isFinite(limit)) return false
  const caret = typeof el.selectionEnd === 'number' ? el.selectionEnd : el.value.length
  const cut = cutText(el.value, caret, limit)
  if (cut.value === el.value) return false
  el.value = cut.value
  el.setSelectionRange?.(cut.caret, cut.caret)
  return true
}
