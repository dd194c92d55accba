// The print settings as the settings screen edits them and the slips print with them.
export const PAPER_CHOICES = [
  { value: 'A4', label: 'A4 纵向' },
  { value: 'A5', label: 'A5 横向' },
]

export function printSettingsCopy(s) {
  return { orgName: s?.orgName ?? '', paper: s?.paper === 'A5' ? 'A5' : 'A4' }
}
