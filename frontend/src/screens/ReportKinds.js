import { ASSET_STATUSES, ISSUE_STATUSES } from '../choices.js'

// The three reports of the report centre: their texts, operations and status choices.

export const reportKinds = [
  {
    key: 'summary',
    title: '资产汇总统计表',
    description: '按资产分类统计数量、原值、净值与占比',
    operation: 'SummaryReport',
  },
  {
    key: 'dept',
    title: '部门资产分布统计表',
    description: '按使用部门统计资产数量与各状态分布',
    operation: 'DeptReport',
  },
  {
    key: 'issue',
    title: '领用归还流水报表',
    description: '按条件查询领用归还明细流水',
    operation: 'IssueFlowReport',
  },
]

export function reportKind(key) {
  return reportKinds.find((k) => k.key === key) ?? reportKinds[0]
}

// The journal filters issue records by their own status; the other two filter assets.
export function statusChoices(key) {
  return key === 'issue' ? ISSUE_STATUSES : ASSET_STATUSES
}

export function dateLabels(key) {
  return key === 'issue' ? ['领用开始日期', '领用结束日期'] : ['采购开始日期', '采购结束日期']
}

export function emptyReportFilter() {
  return { dept: '', category: '', status: '', dateFrom: '', dateTo: '' }
}
