// The page-side checks of the label template form, first failure wins.

function inRange(v, low, high) {
  if (v === '' || v === null || v === undefined) return false
  const n = Number(v)
  return Number.isFinite(n) && n !== 0 && n >= low && n <= high
}

// The stored font size is a whole number of pixels: the back end refuses a fraction outright
// ("参数格式不正确"), so the page names the real problem instead.
function wholeInRange(v, low, high) {
  return inRange(v, low, high) && Number.isInteger(Number(v))
}

export function labelTemplateProblem(form) {
  if (!inRange(form.width, 20, 200)) return '标签宽度需在 20 至 200mm 之间'
  if (!inRange(form.height, 15, 200)) return '标签高度需在 15 至 200mm 之间'
  if (!wholeInRange(form.fontSize, 7, 20)) return '字体大小需在 7 至 20px 之间'
  if (!String(form.title ?? '').trim()) return '请填写标签标题'
  return ''
}

// The fields of a template, copied so that edits never reach the source.
export function templateCopy(t) {
  return {
    width: t.width,
    height: t.height,
    fontSize: t.fontSize,
    showName: !!t.showName,
    showDept: !!t.showDept,
    showOwner: !!t.showOwner,
    showPrice: !!t.showPrice,
    showDate: !!t.showDate,
    title: t.title ?? '',
  }
}
