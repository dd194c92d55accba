import { afterEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import LabelPrintModal from './LabelPrintModal.vue'
import { defaultLabelTemplate } from '../state.js'

enableAutoUnmount(afterEach)
afterEach(() => vi.restoreAllMocks())

function label(no, extra = {}) {
  return {
    assetNo: no,
    name: `名称${no}`,
    dept: '信息中心',
    owner: '张三',
    location: '总部 3 楼',
    purchaseDate: '2025-03-14',
    priceText: '6999.00',
    barcode: `data:image/png;base64,BAR${no}`,
    qrCode: `data:image/png;base64,QR${no}`,
    ...extra,
  }
}

function open(labels, template = { ...defaultLabelTemplate }) {
  return mount(LabelPrintModal, { props: { labels, template }, attachTo: document.body })
}

// Every label's content in reading order: the text lines, then the two images.
function contents(root) {
  return Array.from(root.querySelectorAll('.asset-label')).map((l) => [
    ...Array.from(l.querySelectorAll('.asset-label-title, .asset-label-line')).map((x) => x.textContent),
    ...Array.from(l.querySelectorAll('img')).map((i) => `${i.className}:${i.getAttribute('src')}:${i.getAttribute('alt')}`),
  ])
}

function printCopy() {
  return document.body.querySelector(':scope > .label-print-area')
}

describe('LabelPrintModal', () => {
  it('with the default template shows title, name, number, department, date, barcode and QR code', () => {
    const w = open([label('ZC-2025-0001'), label('ZC-2025-0002')])
    expect(w.find('.modal-title').text()).toBe('资产标签打印预览')
    expect(w.find('.modal').classes()).toContain('modal-wide')
    expect(w.find('.label-note').text()).toBe(
      '共 2 个标签，标签尺寸 50×30mm。 打印时请在打印窗口中选择与实际标签纸一致的纸张尺寸，并关闭页眉页脚。',
    )
    expect(contents(w.find('.label-sheet').element)).toEqual(
      ['ZC-2025-0001', 'ZC-2025-0002'].map((no) => [
        '栖簿安 Tallowbrook',
        `名称${no}`,
        no,
        '信息中心',
        '2025-03-14',
        `asset-label-barcode:data:image/png;base64,BAR${no}:${no}`,
        `asset-label-qr:data:image/png;base64,QR${no}:${no}`,
      ]),
    )
    expect(w.findAll('.modal-foot button').map((b) => [b.text(), b.classes().includes('btn-primary')])).toEqual([
      ['关闭', false],
      ['打印标签', true],
    ])
  })

  it.each([
    [
      'owner and price on, name, department and date off',
      { showName: false, showDept: false, showOwner: true, showPrice: true, showDate: false, title: '固定资产' },
      ['固定资产', 'ZC-1', '责任人：张三', '原值：¥6999.00'],
    ],
    [
      'everything on',
      { showOwner: true, showPrice: true },
      ['栖簿安 Tallowbrook', '名称ZC-1', 'ZC-1', '信息中心', '责任人：张三', '原值：¥6999.00', '2025-03-14'],
    ],
  ])('%s', (_, change, lines) => {
    const w = open([label('ZC-1')], { ...defaultLabelTemplate, ...change })
    expect(contents(w.element.ownerDocument.querySelector('.label-sheet'))[0].slice(0, -2)).toEqual(lines)
  })

  it('sizes labels in millimetres and text in pixels from the template, the same on paper', () => {
    const w = open([label('ZC-1'), label('ZC-2'), label('ZC-3')], { ...defaultLabelTemplate, width: 60, height: 40, fontSize: 12 })
    expect(w.find('.label-note').text()).toContain('共 3 个标签，标签尺寸 60×40mm。')
    const sized = (root) =>
      Array.from(root.querySelectorAll('.asset-label')).map((l) => [l.style.width, l.style.minHeight, l.style.fontSize])
    const want = Array(3).fill(['60mm', '40mm', '12px'])
    expect(sized(w.find('.label-sheet').element)).toEqual(want)
    expect(sized(printCopy())).toEqual(want)
  })

  it('keeps a print copy of the same labels directly under the body, gone when the dialog goes', () => {
    const labels = [label('ZC-2025-0003'), label('ZC-2025-0001')]
    const w = open(labels, { ...defaultLabelTemplate, showOwner: true })
    expect(printCopy()).not.toBeNull()
    expect(printCopy().closest('.modal-mask')).toBeNull()
    expect(contents(printCopy())).toEqual(contents(w.find('.label-sheet').element))
    expect(contents(printCopy()).map((l) => l[2])).toEqual(['ZC-2025-0003', 'ZC-2025-0001'])
    w.unmount()
    expect(printCopy()).toBeNull()
  })

  it('打印标签 prints on pages of the label size; 关闭, × and the backdrop ask to close', async () => {
    // The test DOM has no print dialog of its own.
    const print = vi.fn()
    window.print = print
    const w = open([label('ZC-1')], { ...defaultLabelTemplate, width: 60, height: 40 })
    await w.findAll('.modal-foot button')[1].trigger('click')
    await flushPromises()
    expect(print).toHaveBeenCalledTimes(1)
    expect(document.documentElement.dataset.printPage).toBe('60x40')
    // Symbols this DOM cannot read print as previewed.
    expect(printCopy().querySelector('.asset-label').style.width).toBe('60mm')
    window.dispatchEvent(new Event('afterprint'))
    expect(document.documentElement.dataset.printPage).toBeUndefined()
    expect(w.emitted('close')).toBeUndefined()
    await w.findAll('.modal-foot button')[0].trigger('click')
    await w.find('.modal-close').trigger('click')
    await w.find('.modal-mask').trigger('mousedown')
    expect(w.emitted('close')).toHaveLength(3)
    delete window.print
  })
})
