import { describe, expect, it, vi } from 'vitest'
import { assetCardSlip, disposalSlip, fieldRows, issueRowSlip, issueSlip, returnSlip, returnsSlip, slipTitle, stocktakeReport } from './slips.js'

const issue = {
  id: 7,
  issueNo: 'LY-2026-0007',
  assetNo: 'ZC-2026-0001',
  assetName: '联想笔记本',
  userName: '张三',
  dept: '信息中心',
  issueDate: '2026-03-02',
  returnDate: '',
  condition: '',
  status: '领用中',
  remark: '',
}
const returned = { ...issue, returnDate: '2026-03-20', condition: '外观完好', status: '已归还', remark: '按时归还' }
const disposal = {
  disposalNo: 'CZ-2026-0003',
  assetNo: 'ZC-2026-0004',
  assetName: '实木书桌',
  fromDept: '行政部',
  fromOwner: '王五',
  fromLocation: 'A101',
  toDept: '',
  toOwner: '',
  toLocation: '',
  reason: '桌面开裂',
  approver: '陈总',
  disposalDate: '2026-03-09',
}
const transfer = { ...disposal, type: '调拨', toDept: '财务部', toOwner: '赵六', toLocation: '', reason: '', approver: '' }

function shown(slip) {
  return {
    kind: slip.kind,
    name: slip.name,
    docNo: slip.docNo,
    date: slip.date,
    fields: slip.fields.map((f) => `${f.label}=${f.value}`),
    signatures: slip.signatures,
  }
}

describe('slips', () => {
  it.each([
    [
      'an open issue row: its issue slip',
      issueRowSlip(issue),
      {
        kind: 'issue',
        name: '资产领用单',
        docNo: 'LY-2026-0007',
        date: '2026-03-02',
        fields: ['流水号=LY-2026-0007', '资产编号=ZC-2026-0001', '资产名称=联想笔记本', '领用人=张三', '领用部门=信息中心', '领用日期=2026-03-02', '备注=-'],
        signatures: ['领用人签字', '部门负责人签字', '日期'],
      },
    ],
    [
      'a returned issue row: its return slip',
      issueRowSlip(returned),
      {
        kind: 'return',
        name: '资产归还单',
        docNo: 'LY-2026-0007',
        date: '2026-03-20',
        fields: [
          '流水号=LY-2026-0007', '资产编号=ZC-2026-0001', '资产名称=联想笔记本', '领用人=张三', '领用部门=信息中心',
          '领用日期=2026-03-02', '归还日期=2026-03-20', '资产现状=外观完好', '备注=按时归还',
        ],
        signatures: ['归还人签字', '部门负责人签字', '日期'],
      },
    ],
    [
      'a scrapping',
      disposalSlip({ ...disposal, type: '报废' }),
      {
        kind: 'scrap',
        name: '资产报废单',
        docNo: 'CZ-2026-0003',
        date: '2026-03-09',
        fields: [
          '处置单号=CZ-2026-0003', '报废日期=2026-03-09', '资产编号=ZC-2026-0004', '资产名称=实木书桌', '使用部门=行政部',
          '责任人=王五', '存放地点=A101', '审批人=陈总', '报废原因=桌面开裂',
        ],
        signatures: ['部门负责人签字', '审批人签字', '日期'],
      },
    ],
    [
      'a transfer, its empty fields as "-"',
      disposalSlip(transfer),
      {
        kind: 'transfer',
        name: '资产调拨单',
        docNo: 'CZ-2026-0003',
        date: '2026-03-09',
        fields: [
          '处置单号=CZ-2026-0003', '调拨日期=2026-03-09', '资产编号=ZC-2026-0004', '资产名称=实木书桌', '调出部门=行政部',
          '调入部门=财务部', '原责任人=王五', '新责任人=赵六', '原存放地点=A101', '新存放地点=-', '审批人=-', '调拨原因=-',
        ],
        signatures: ['调出部门负责人签字', '调入部门负责人签字', '日期'],
      },
    ],
  ])('%s', (_, slip, want) => {
    expect(shown(slip)).toEqual(want)
    expect(slip.lines).toBeNull()
  })

  it('a batch issue is one slip listing every asset, under the first record\'s number', () => {
    const second = { ...issue, issueNo: 'LY-2026-0008', assetNo: 'ZC-2026-0002', assetName: '投影仪', remark: '会议室用' }
    const slip = issueSlip([{ ...issue, remark: '会议室用' }, second])
    expect(shown(slip)).toEqual({
      kind: 'issue',
      name: '资产领用单',
      docNo: 'LY-2026-0007',
      date: '2026-03-02',
      fields: ['领用人=张三', '领用部门=信息中心', '领用日期=2026-03-02', '资产数量=2 项', '备注=会议室用'],
      signatures: ['领用人签字', '部门负责人签字', '日期'],
    })
    expect(slip.lines).toEqual({
      columns: ['序号', '流水号', '资产编号', '资产名称'],
      rows: [
        ['1', 'LY-2026-0007', 'ZC-2026-0001', '联想笔记本'],
        ['2', 'LY-2026-0008', 'ZC-2026-0002', '投影仪'],
      ],
      wrap: [3],
    })
  })

  it('a batch return is one slip listing every asset and whom it was issued to; one record keeps its own slip', () => {
    const second = { ...returned, issueNo: 'LY-2026-0008', assetNo: 'ZC-2026-0002', assetName: '投影仪', userName: '李四' }
    const slip = returnsSlip([returned, second])
    expect(shown(slip)).toEqual({
      kind: 'return',
      name: '资产归还单',
      docNo: 'LY-2026-0007',
      date: '2026-03-20',
      fields: ['归还日期=2026-03-20', '资产数量=2 项', '资产现状=外观完好'],
      signatures: ['归还人签字', '部门负责人签字', '日期'],
    })
    expect(slip.lines).toEqual({
      columns: ['序号', '流水号', '资产编号', '资产名称', '领用人'],
      rows: [
        ['1', 'LY-2026-0007', 'ZC-2026-0001', '联想笔记本', '张三'],
        ['2', 'LY-2026-0008', 'ZC-2026-0002', '投影仪', '李四'],
      ],
      wrap: [3],
    })
    expect(returnsSlip([returned])).toEqual(returnSlip(returned))
  })

  it('a stocktake report shows scope and figures, and only the lines with a difference', () => {
    const take = {
      takeNo: 'PD-2026-0002', name: '财务部盘点', scopeType: '按部门', scopeValue: '财务部', takeDate: '2026-03-01',
      planQty: 3, realQty: 3, gainQty: 1, lossQty: 1, status: '已完成',
    }
    const line = (assetNo, realQty, diffType, diffNote) => ({ assetNo, assetName: `资产${assetNo.slice(-1)}`, dept: '财务部', bookQty: 1, realQty, diffType, diffNote })
    const slip = stocktakeReport({
      take,
      items: [line('ZC-1', 1, '正常', ''), line('ZC-2', 0, '盘亏', '丢失'), line('ZC-3', 2, '盘盈', '')],
    })
    expect(shown(slip)).toEqual({
      kind: 'stocktake',
      name: '资产盘点报告',
      docNo: 'PD-2026-0002',
      date: '2026-03-01',
      fields: [
        '盘点单号=PD-2026-0002', '盘点名称=财务部盘点', '盘点范围=按部门（财务部）', '盘点日期=2026-03-01', '盘点状态=已完成',
        '应盘数量=3', '实盘数量=3', '盘盈数量=1', '盘亏数量=1', '差异资产=2 项',
      ],
      signatures: ['盘点人签字', '监盘人签字', '部门负责人签字', '日期'],
    })
    expect(slip.lines.columns).toEqual(['资产编号', '资产名称', '使用部门', '账面数量', '实盘数量', '差异类型', '差异说明'])
    expect(slip.lines.rows).toEqual([
      ['ZC-2', '资产2', '财务部', '1', '0', '盘亏', '丢失'],
      ['ZC-3', '资产3', '财务部', '1', '2', '盘盈', '-'],
    ])
    expect(slip.notes).toBe('本次盘点应盘 3 项，实盘 3 项，盘盈 1，盘亏 1，差异资产的说明见上表。')
  })

  it('a stocktake without differences says so', () => {
    const slip = stocktakeReport({ take: { takeNo: 'PD-1', scopeType: '全部资产', scopeValue: '', planQty: 2, realQty: 2 }, items: [] })
    expect(slip.lines.rows).toEqual([])
    expect(slip.lines.empty).toBe('本次盘点账实相符，无差异资产')
    expect(slip.notes).toBe('本次盘点应盘 2 项，实盘 2 项，账实相符。')
  })

  const scanTake = { takeNo: 'PD-2026-0003', name: '办公设备盘点', scopeType: '按分类', scopeValue: '办公设备', takeDate: '2026-03-02', planQty: 3, realQty: 3, gainQty: 0, lossQty: 0 }
  const scanLines = [
    { assetNo: 'ZC-1', assetName: '投影仪', dept: '财务部', bookQty: 1, realQty: 1, diffType: '正常', diffNote: '', scannedAt: '2026-03-02 09:00:00' },
    { assetNo: 'ZC-2', assetName: '打印机', dept: '财务部', bookQty: 1, realQty: 1, diffType: '正常', diffNote: '', scannedAt: '' },
    { assetNo: 'ZC-3', assetName: '碎纸机', dept: '财务部', bookQty: 1, realQty: 1, diffType: '正常', diffNote: '', scannedAt: '' },
  ]
  const scanExtras = [
    { code: 'ZC-9', kind: 'outOfScope', assetNo: 'ZC-9', name: '笔记本', dept: '行政部', category: '电子设备', scannedAt: '2026-03-02 09:01:00' },
    { code: '6901234', kind: 'unknown', assetNo: '', name: '', dept: '', category: '', scannedAt: '2026-03-02 09:02:00' },
  ]
  const extraTable = {
    caption: '范围外与未知编码',
    columns: ['扫描编码', '类型', '资产编号', '资产名称', '使用部门', '资产分类', '扫描时间'],
    rows: [
      ['ZC-9', '范围外资产', 'ZC-9', '笔记本', '行政部', '电子设备', '2026-03-02 09:01:00'],
      ['6901234', '未知编码', '-', '-', '-', '-', '2026-03-02 09:02:00'],
    ],
    wrap: [0, 3],
  }
  const figureFields = ['盘点单号=PD-2026-0003', '盘点名称=办公设备盘点', '盘点范围=按分类（办公设备）', '盘点日期=2026-03-02']
  it.each([
    // [status, extra codes, title, fields after the figures, empty text, codes table, notes]
    [
      '进行中', scanExtras, '盘点进度报告（未完成）', ['差异资产=0 项', '扫描进度=已扫描 1 / 3', '范围外与未知编码=2 项'], '暂无差异资产', extraTable,
      '盘点尚未完成（已扫描 1 / 3），以上为当前进度：应盘 3 项，实盘 3 项，盘盈 0，盘亏 0。',
    ],
    ['进行中', [], '盘点进度报告（未完成）', ['差异资产=0 项', '扫描进度=已扫描 1 / 3'], '暂无差异资产', null,
      '盘点尚未完成（已扫描 1 / 3），以上为当前进度：应盘 3 项，实盘 3 项，盘盈 0，盘亏 0。'],
    ['已完成', scanExtras, '资产盘点报告', ['差异资产=0 项', '范围外与未知编码=2 项'], '本次盘点账实相符，无差异资产', extraTable,
      '本次盘点应盘 3 项，实盘 3 项，账实相符。'],
  ])('a stocktake %s with %j codes no line is', (status, extraCodes, name, lastFields, empty, extraLines, notes) => {
    const slip = stocktakeReport({ take: { ...scanTake, status }, items: scanLines, extraCodes })
    expect(slip.name).toBe(name)
    expect(shown(slip).fields).toEqual([...figureFields, `盘点状态=${status}`, '应盘数量=3', '实盘数量=3', '盘盈数量=0', '盘亏数量=0', ...lastFields])
    expect(slip.lines.empty).toBe(empty)
    expect(slip.extraLines).toEqual(extraLines)
    expect(slip.notes).toBe(notes)
  })

  it('the asset card shows the card\'s fields, dated the day it is printed', () => {
    vi.useFakeTimers({ now: new Date(2026, 2, 15, 10) })
    try {
      const slip = assetCardSlip({
        assetNo: 'ZC-2026-0001', name: '联想笔记本', category: '电子设备', model: 'T14', brand: '', dept: '信息中心', owner: '张三',
        location: '', purchaseDate: '2026-01-08', price: 6999, status: '在用', lifeYears: 5, residualRate: 5, remark: '',
      })
      expect(shown(slip)).toEqual({
        kind: 'card',
        name: '资产卡片',
        docNo: 'ZC-2026-0001',
        date: '2026-03-15',
        fields: [
          '资产编号=ZC-2026-0001', '资产名称=联想笔记本', '资产分类=电子设备', '规格型号=T14', '品牌=-', '使用部门=信息中心',
          '责任人=张三', '存放地点=-', '采购日期=2026-01-08', '采购金额（元）=¥6,999.00', '资产状态=在用', '折旧年限（年）=5',
          '残值率（%）=5', '备注=-',
        ],
        signatures: ['责任人签字', '部门负责人签字', '日期'],
      })
    } finally {
      vi.useRealTimers()
    }
  })

  it('titles begin with the organisation name; fields go two to a row', () => {
    expect(slipTitle(' 青禾市第一中学 ', { name: '资产领用单' })).toBe('青禾市第一中学资产领用单')
    expect(slipTitle('', { name: '资产领用单' })).toBe('资产领用单')
    expect(fieldRows([1, 2, 3, 4, 5])).toEqual([[1, 2], [3, 4], [5]])
  })
})
