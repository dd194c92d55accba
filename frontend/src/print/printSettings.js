// The print settings as the settings screen edits them.
export const ORG_NAME_LIMIT = 40

export const PAPER_CHOICES = [
  { value: 'A4', label: 'A4 纵向' },
  { value: 'A5', label: 'A5 横向' },
]

export function printSettingsCopy(s) {
  return { orgName: s?.orgName ?? '', paper: s?.paper === 'A5' ? 'A5' : 'A4' }
}

// The first thing the back end would refuse, checked before sending; '' when none.
export function printSettingsProblem(form) {
  // Characters are code points, as the back end counts them.
  if ([...form.orgName.trim()].length > ORG_NAME_LIMIT) return '单位名称不能超过40个字符'
  if (!PAPER_CHOICES.some((p) => p.value === form.paper)) return '单据纸张无效'
  return ''
}
