// The asset form's own checks and the record it sends on save.

export const MAX_PICTURE_BYTES = 5 * 1024 * 1024

// The largest amount a double holds to the cent with room left for sums of many of them.
export const MAX_AMOUNT = 999999999999.99

function blank(v) {
  return v === undefined || v === null || (typeof v === 'string' && v.trim() === '')
}

function text(v) {
  return typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v)
}

// An empty residual rate counts as 0.
function residualOf(v) {
  return blank(v) ? 0 : Number(v)
}

// The first failing check's message, or '' when the form may be sent. `today` is YYYY-MM-DD.
export function checkAssetForm(form, today) {
  if (text(form.name).trim() === '') return '请填写资产名称'
  if (blank(form.category)) return '请选择资产分类'
  if (blank(form.dept)) return '请选择使用部门'
  if (text(form.owner).trim() === '') return '请填写责任人'
  if (blank(form.purchaseDate)) return '请选择采购日期'
  if (text(form.purchaseDate) > today) return '采购日期不能晚于今天'
  const price = Number(form.price)
  if (blank(form.price) || !Number.isFinite(price) || price === 0) return '请填写正确的采购金额'
  if (price < 0) return '采购金额需大于 0'
  if (price > MAX_AMOUNT) return '采购金额超出允许范围'
  const life = blank(form.lifeYears) ? NaN : Number(form.lifeYears)
  if (!Number.isInteger(life) || life < 1 || life > 30) return '折旧年限需为 1 至 30 的整数'
  const rate = residualOf(form.residualRate)
  if (!Number.isFinite(rate) || rate < 0 || rate > 100) return '残值率需在 0 至 100 之间'
  // Characters as the back end counts them: code points, not UTF-16 units.
  if ([...text(form.remark)].length > 200) return '备注不能超过 200 个字符'
  return ''
}

// The AssetInput of a save. A new asset goes with an empty number: the back end numbers it, the
// number on screen was only a preview. Kept pictures go by path, new ones as name and data.
export function assetInputOf(form, editing, kept, added) {
  return {
    assetNo: editing ? text(form.assetNo) : '',
    name: text(form.name).trim(),
    category: text(form.category),
    model: text(form.model).trim(),
    brand: text(form.brand).trim(),
    dept: text(form.dept),
    owner: text(form.owner).trim(),
    location: text(form.location).trim(),
    purchaseDate: text(form.purchaseDate),
    price: Number(form.price),
    status: text(form.status),
    lifeYears: Number(form.lifeYears),
    residualRate: residualOf(form.residualRate),
    remark: text(form.remark).trim(),
    images: [
      ...kept.map((k) => ({ path: k.path, fileName: '', data: '' })),
      ...added.map((n) => ({ path: '', fileName: n.fileName, data: n.data })),
    ],
  }
}

// "data:" + media type + ";base64," + the bytes, built from the file's own bytes.
export async function pictureDataURL(file) {
  const bytes = new Uint8Array(await file.arrayBuffer())
  let binary = ''
  const chunk = 0x8000
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk))
  }
  return `data:${file.type};base64,${btoa(binary)}`
}
