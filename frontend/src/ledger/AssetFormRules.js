// The asset form's own checks and the record it sends on save.

export const MAX_PICTURE_BYTES = 5 * 1024 * 1024

// The asset's fields in the form's grid order, as the form edits them and the card shows them.
// `input` holds a typed field's attributes (its limit, type, range, placeholder); `choices` marks
// a select, `dept` the department select; `wide` spans the grid, `money` shows as an amount.
export const ASSET_FIELDS = [
  { key: 'assetNo', label: '资产编号', input: { readonly: true }, note: '系统自动生成，不可修改' },
  { key: 'name', label: '资产名称', required: true, input: { chars: 60, placeholder: '例如：联想笔记本电脑' } },
  { key: 'category', label: '资产分类', required: true, choices: true, prompt: '请选择分类' },
  { key: 'model', label: '规格型号', input: { chars: 60, placeholder: '例如：ThinkPad T14' } },
  { key: 'brand', label: '品牌', input: { chars: 30, placeholder: '例如：联想' } },
  { key: 'dept', label: '使用部门', required: true, dept: true },
  { key: 'owner', label: '责任人', required: true, input: { chars: 20, placeholder: '请输入责任人姓名' } },
  { key: 'location', label: '存放地点', input: { chars: 60, placeholder: '例如：总部 3 楼 302 室' } },
  { key: 'purchaseDate', label: '采购日期', required: true, input: { type: 'date' }, notAfterToday: true },
  { key: 'price', label: '采购金额（元）', required: true, money: true, input: { type: 'number', min: '0', step: '0.01', placeholder: '0.00' } },
  { key: 'status', label: '资产状态', required: true, choices: true },
  { key: 'lifeYears', label: '折旧年限（年）', input: { type: 'number', min: '1', max: '30', step: '1' } },
  { key: 'residualRate', label: '残值率（%）', input: { type: 'number', min: '0', max: '100', step: '0.01' } },
  { key: 'remark', label: '备注', wide: true, input: { area: true, chars: 200, rows: '3', placeholder: '选填，最多 200 字' } },
]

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
