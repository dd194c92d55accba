// The backup tab's texts and checks: what a backup holds, sizes in readable units, the newest
// backup known, and the checks of the automatic-backup form.

// The counts of a backup, in the order they are shown.
export const backupCounts = [
  { key: 'assets', label: '资产' },
  { key: 'images', label: '图片' },
  { key: 'issues', label: '领用记录' },
  { key: 'disposals', label: '处置记录' },
  { key: 'stocktakes', label: '盘点单' },
  { key: 'users', label: '账号' },
  { key: 'logs', label: '操作日志' },
  { key: 'attachments', label: '附件' },
  { key: 'repairs', label: '维修记录' },
]

export const RESTORE_CONFIRM = '恢复将替换当前全部数据，当前数据会先自动备份。确定要恢复吗？'
export const RESTORED_MESSAGE = '数据已恢复，请重新登录'

const UNITS = ['KB', 'MB', 'GB', 'TB']

// Bytes as "512 B", "1.5 KB", "23.4 MB"…; anything unreadable is 0 B.
export function formatSize(bytes) {
  let n = Number(bytes)
  if (!Number.isFinite(n) || n < 0) n = 0
  if (n < 1024) return `${Math.round(n)} B`
  let unit = -1
  while (n >= 1024 && unit < UNITS.length - 1) {
    n /= 1024
    unit++
  }
  return `${n.toFixed(1)} ${UNITS[unit]}`
}

// A count of the backup; an absent one reads 0.
export function countOf(info, key) {
  const n = Number(info?.counts?.[key] ?? 0)
  return Number.isFinite(n) ? n : 0
}

// The newest readable backup among those given (null entries skipped); createdAt texts are
// "YYYY-MM-DD HH:MM:SS" and compare as text.
export function newestBackup(...infos) {
  let best = null
  for (const b of infos) {
    if (!b || b.error || !b.createdAt) continue
    if (!best || b.createdAt > best.createdAt) best = b
  }
  return best
}

// The automatic-backup form as the page edits it.
export function settingsCopy(s) {
  return {
    dir: s?.dir ?? '',
    keep: s?.keep ?? 30,
    daily: !!s?.daily,
  }
}

// The first problem of the form, or ''.
export function backupSettingsProblem(form) {
  if (!String(form.dir ?? '').trim()) return '请填写备份目录'
  const keep = form.keep
  const n = Number(keep)
  if (keep === '' || keep === null || keep === undefined || !Number.isInteger(n) || n < 1 || n > 365) {
    return '保留份数需在 1 至 365 之间'
  }
  return ''
}
