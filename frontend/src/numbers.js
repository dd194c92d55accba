// Number fields that hold text which is not a number. The browser then reports an empty value,
// which the checks would read as "nothing typed" (or 0); the field's validity says otherwise.
import { reactive } from 'vue'

// flags[name] is true while the number field of that name holds unreadable text; bind
// `@input="note"` on each number field.
export function useBadNumbers() {
  const flags = reactive({})
  function note(e) {
    const el = e?.target
    if (el?.name) flags[el.name] = !!el.validity?.badInput
  }
  return { flags, note }
}

// The record with every flagged field as NaN, so a check reads it as "not a number".
export function withBadNumbers(record, flags) {
  const out = { ...record }
  for (const [name, bad] of Object.entries(flags ?? {})) if (bad) out[name] = NaN
  return out
}
