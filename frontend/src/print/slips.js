// What each printed slip holds: its name, document number, date, the fields of its bordered
// table, its lines (when it lists several assets: columns, rows, the columns whose texts may
// wrap, the text of no row) and the signature lines it is signed with.
// The title, the barcode and the operator are the same on every slip and added when printed.
import { CARD_FIELDS, fieldText } from '../ledger/AssetCard.js'
import { scopeText } from '../movements/StocktakeSheet.js'
import { todayText } from '../format.js'

// The warning of a batch print with no row ticked.
export const NOTHING_TICKED = '请先选择需要打印单据的记录'

// Each kind of slip: its name and the signature lines it is signed with.
const KINDS = {
  issue: { name: '资产领用单', signatures: ['领用人签字', '部门负责人签字', '日期'] },
  return: { name: '资产归还单', signatures: ['归还人签字', '部门负责人签字', '日期'] },
  transfer: { name: '资产调拨单', signatures: ['调出部门负责人签字', '调入部门负责人签字', '日期'] },
  scrap: { name: '资产报废单', signatures: ['部门负责人签字', '审批人签字', '日期'] },
  stocktake: { name: '资产盘点报告', signatures: ['盘点人签字', '监盘人签字', '部门负责人签字', '日期'] },
  card: { name: '资产卡片', signatures: ['责任人签字', '部门负责人签字', '日期'] },
}

function text(v) {
  return v === undefined || v === null || v === '' ? '-' : String(v)
}

function field(label, value) {
  return { label, value: text(value) }
}

function slip(kind, docNo, date, fields, extra = {}) {
  const { name, signatures } = KINDS[kind]
  return { kind, name, docNo: docNo ?? '', date: date ?? '', fields, lines: null, extraLines: null, notes: '', signatures, ...extra }
}

// The fields naming one record of an issue and its asset.
function recordFields(r) {
  return [field('流水号', r.issueNo), field('资产编号', r.assetNo), field('资产名称', r.assetName)]
}

function issuedFields(r) {
  return [field('领用人', r.userName), field('领用部门', r.dept), field('领用日期', r.issueDate)]
}

// The lines of a batch: one record a row, numbered; `more` adds columns at the end.
function recordLines(records, more = {}) {
  const extra = Object.entries(more)
  return {
    columns: ['序号', '流水号', '资产编号', '资产名称', ...extra.map(([column]) => column)],
    rows: records.map((r, i) => [String(i + 1), text(r.issueNo), text(r.assetNo), text(r.assetName), ...extra.map(([, key]) => text(r[key]))]),
    wrap: [3],
  }
}

// One issue, or the records of one batch issue (same recipient, department and date): the
// recipient signs once for every asset handed over. The first record's number is the slip's.
export function issueSlip(records) {
  const [first] = records
  if (records.length === 1) {
    return slip('issue', first.issueNo, first.issueDate, [...recordFields(first), ...issuedFields(first), field('备注', first.remark)])
  }
  const fields = [...issuedFields(first), field('资产数量', `${records.length} 项`), field('备注', first.remark)]
  return slip('issue', first.issueNo, first.issueDate, fields, { lines: recordLines(records) })
}

export function returnSlip(r) {
  const returned = [field('归还日期', r.returnDate), field('资产现状', r.condition), field('备注', r.remark)]
  return slip('return', r.issueNo, r.returnDate, [...recordFields(r), ...issuedFields(r), ...returned])
}

// The records of one batch return (same date and condition): one slip listing every asset
// taken back, each with the person it was issued to. The first record's number is the slip's.
export function returnsSlip(records) {
  const [first] = records
  if (records.length === 1) return returnSlip(first)
  const fields = [field('归还日期', first.returnDate), field('资产数量', `${records.length} 项`), field('资产现状', first.condition)]
  return slip('return', first.issueNo, first.returnDate, fields, { lines: recordLines(records, { 领用人: 'userName' }) })
}

// The slip of an issue row: its return slip once returned, else its issue slip.
export function issueRowSlip(r) {
  return r.status === '已归还' ? returnSlip(r) : issueSlip([r])
}

// Where the asset was and, for a transfer, where it went.
function placeFields(d) {
  if (d.type === '报废') return [field('使用部门', d.fromDept), field('责任人', d.fromOwner), field('存放地点', d.fromLocation)]
  return [
    field('调出部门', d.fromDept),
    field('调入部门', d.toDept),
    field('原责任人', d.fromOwner),
    field('新责任人', d.toOwner),
    field('原存放地点', d.fromLocation),
    field('新存放地点', d.toLocation),
  ]
}

export function disposalSlip(d) {
  const scrap = d.type === '报废'
  const head = [field('处置单号', d.disposalNo), field(scrap ? '报废日期' : '调拨日期', d.disposalDate), field('资产编号', d.assetNo), field('资产名称', d.assetName)]
  const fields = [...head, ...placeFields(d), field('审批人', d.approver), field(scrap ? '报废原因' : '调拨原因', d.reason)]
  return slip(scrap ? 'scrap' : 'transfer', d.disposalNo, d.disposalDate, fields)
}

const EXTRA_KINDS = { outOfScope: '范围外资产', unknown: '未知编码' }

// The report of one stocktake: its scope and figures, every line with a difference and, as the
// export lists them, the codes scanned that are no line. A sheet not yet completed prints as a
// draft with its scanning progress: its lines not yet found still count as found.
export function stocktakeReport({ take, items, extraCodes }) {
  const t = take ?? {}
  const lines = items ?? []
  const extras = extraCodes ?? []
  const draft = t.status === '进行中'
  const differing = lines.filter((l) => l.diffType && l.diffType !== '正常')
  const scanned = lines.filter((l) => l.scannedAt).length
  const progress = `已扫描 ${scanned} / ${lines.length}`
  const fields = [
    field('盘点单号', t.takeNo),
    field('盘点名称', t.name),
    field('盘点范围', scopeText(t)),
    field('盘点日期', t.takeDate),
    field('盘点状态', t.status),
    field('应盘数量', t.planQty ?? 0),
    field('实盘数量', t.realQty ?? 0),
    field('盘盈数量', t.gainQty ?? 0),
    field('盘亏数量', t.lossQty ?? 0),
    field('差异资产', `${differing.length} 项`),
  ]
  if (draft) fields.push(field('扫描进度', progress))
  if (extras.length) fields.push(field('范围外与未知编码', `${extras.length} 项`))
  const figures = `应盘 ${t.planQty ?? 0} 项，实盘 ${t.realQty ?? 0} 项，盘盈 ${t.gainQty ?? 0}，盘亏 ${t.lossQty ?? 0}`
  let notes
  if (draft) notes = `盘点尚未完成（${progress}），以上为当前进度：${figures}。`
  else if (differing.length) notes = `本次盘点${figures}，差异资产的说明见上表。`
  else notes = `本次盘点应盘 ${t.planQty ?? 0} 项，实盘 ${t.realQty ?? 0} 项，账实相符。`
  return slip('stocktake', t.takeNo, t.takeDate, fields, {
    name: draft ? '盘点进度报告（未完成）' : KINDS.stocktake.name,
    lines: {
      columns: ['资产编号', '资产名称', '使用部门', '账面数量', '实盘数量', '差异类型', '差异说明'],
      rows: differing.map((l) => [
        text(l.assetNo),
        text(l.assetName),
        text(l.dept),
        String(l.bookQty ?? 0),
        String(l.realQty ?? 0),
        l.diffType,
        text(l.diffNote),
      ]),
      wrap: [1, 2, 6],
      empty: draft ? '暂无差异资产' : '本次盘点账实相符，无差异资产',
    },
    extraLines: extras.length
      ? {
          caption: '范围外与未知编码',
          columns: ['扫描编码', '类型', '资产编号', '资产名称', '使用部门', '资产分类', '扫描时间'],
          rows: extras.map((x) => [
            text(x.code),
            EXTRA_KINDS[x.kind] ?? EXTRA_KINDS.unknown,
            text(x.assetNo),
            text(x.name),
            text(x.dept),
            text(x.category),
            text(x.scannedAt),
          ]),
          wrap: [0, 3],
        }
      : null,
    notes,
  })
}

// The asset's card: the fields of the card screen, dated the day it is printed.
export function assetCardSlip(asset) {
  return slip('card', asset.assetNo, todayText(), CARD_FIELDS.map((f) => field(f.label, fieldText(asset, f))))
}

// The fields two to a row, as the bordered table lays them out; the last row may hold one.
export function fieldRows(fields) {
  const rows = []
  for (let i = 0; i < fields.length; i += 2) rows.push(fields.slice(i, i + 2))
  return rows
}

export function slipTitle(orgName, s) {
  return `${(orgName ?? '').trim()}${s.name}`
}
