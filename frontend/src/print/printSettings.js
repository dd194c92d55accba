// The print settings as the settings screen edits them and the slips print with them.
export const PAPER_CHOICES = [
  { value: 'A4', label: 'A4 纵向' },
  { value: 'A5', label: 'A5 横向' },
]

// What the settings screen hands each of its two print forms (the label template, the slips):
// its editable copy, which the fields write straight into, whether the user may change it and
// whether a save is under way. Each form emits "save".
export const PRINT_FORM_PROPS = {
  form: { type: Object, required: true },
  admin: { type: Boolean, default: false },
  saving: { type: Boolean, default: false },
}

export function printSettingsCopy(s) {
  return { orgName: s?.orgName ?? '', paper: s?.paper === 'A5' ? 'A5' : 'A4' }
}
