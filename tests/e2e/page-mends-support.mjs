// Helpers of the layout and behaviour tests of the list screens and dialogs: the two window
// sizes, awkward seed data and in-page layout measures.
import { must, seedAssets } from './movements-support.mjs'

// The desktop window's default size and its minimum.
export const VIEWPORTS = [
  { width: 1280, height: 820 },
  { width: 1180, height: 700 },
]

// 60 characters without a space: the longest model the form takes.
export const LONG_MODEL = 'X1-CARBON-GEN12-' + 'ABCDEFGHIJ'.repeat(4) + '1234'
export const LONG_NAME = '高性能图形工作站（研发中心三维建模与渲染专用）配套显示器及扩展坞'
// A name of one word: nothing in it to break at.
export const LONG_WORD_NAME = 'Dell-UltraSharp-U3224KB-6K-Thunderbolt-Hub-Monitor-Stand'

// Ordinary assets plus one with the longest model and one with a long name; all in
// 信息中心, so one department stocktake holds them. Gives their numbers.
export async function seedLedger(ui) {
  const base = { dept: '信息中心', owner: '张三', location: '总部 3 楼 302 室', purchaseDate: '2024-03-15' }
  return seedAssets(ui, [
    { ...base, name: '联想笔记本电脑', category: '电子设备', model: 'ThinkPad T14', brand: '联想', price: 6800 },
    { ...base, name: '激光打印机', category: '办公设备', model: 'HP M404dn', brand: '惠普', price: 2300.5 },
    { ...base, name: '会议桌', category: '家具', brand: '震旦', price: 12800, owner: '欧阳明月' },
    { ...base, name: '移动工作站', category: '电子设备', model: LONG_MODEL, brand: '联想', price: 35999.99 },
    { ...base, name: LONG_NAME, category: '电子设备', model: 'P3223QE', brand: '戴尔', price: 128000 },
    { ...base, name: LONG_WORD_NAME, category: '电子设备', model: 'U3224KB', brand: '戴尔', price: 21999 },
  ])
}

// One issue, one transfer and one department stocktake over the seeded assets.
export async function seedMovements(ui, numbers) {
  await must(ui, 'CreateIssue', { assetNo: numbers[0], userName: '李四', dept: '财务部', issueDate: '2025-02-01', remark: '' })
  await must(ui, 'CreateDisposal', {
    type: '调拨', assetNo: numbers[1], disposalDate: '2025-02-03', reason: '部门调整', approver: '',
    toDept: '行政部', toOwner: '王五', toLocation: '二楼仓库',
  })
  await must(ui, 'CreateStocktake', { name: '2025 年第一季度信息中心盘点', takeDate: '2025-03-01', scopeType: '按部门', scopeValue: '信息中心' })
}

// The layout of the first table inside `cardSel`, measured in the page: whether it fits its
// card, whether the page itself scrolls sideways, the cells of the named columns that take
// more than one line, and whether the last column ends inside the visible card.
export function measureTable(page, { cardSel, oneLine }) {
  return page.evaluate(
    ({ cardSel, oneLine }) => {
      const card = document.querySelector(cardSel)
      const table = card.querySelector('table')
      const wrap = table.parentElement
      const heads = [...table.querySelectorAll('thead th')].map((th) => th.textContent.trim())
      // Lines of text in an element: the distinct bottoms of its fragments, a line apart.
      const lines = (el) => {
        const r = document.createRange()
        r.selectNodeContents(el)
        const bottoms = [...r.getClientRects()].filter((x) => x.width > 0 && x.height > 0).map((x) => x.bottom).sort((a, b) => a - b)
        let n = 0
        let last = -Infinity
        for (const b of bottoms) {
          if (b - last > 10) {
            n++
            last = b
          }
        }
        return n
      }
      const wrapped = []
      for (const h of oneLine) {
        const i = heads.indexOf(h)
        if (i < 0) {
          wrapped.push(`${h}: no such column`)
          continue
        }
        for (const tr of table.querySelectorAll('tbody tr:not(.table-state)')) {
          const td = tr.children[i]
          if (td && lines(td) > 1) wrapped.push(`${h}: ${td.textContent.trim()}`)
        }
      }
      const main = document.querySelector('.main-area')
      const lastHead = table.querySelector('thead th:last-child').getBoundingClientRect()
      const box = wrap.getBoundingClientRect()
      return {
        fits: table.scrollWidth <= wrap.clientWidth + 1,
        scrollsInside: getComputedStyle(wrap).overflowX === 'auto' || getComputedStyle(wrap).overflowX === 'scroll',
        pageScrolls: main.scrollWidth > main.clientWidth + 1 || document.documentElement.scrollWidth > window.innerWidth + 1,
        lastColumnShown: lastHead.right <= box.right + 1,
        rows: table.querySelectorAll('tbody tr:not(.table-state)').length,
        wrapped,
      }
    },
    { cardSel, oneLine },
  )
}
