import { afterEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import LabelPrintModal from './LabelPrintModal.vue'
import LabelTemplatePreview from './LabelTemplatePreview.vue'
import LabelCard from './LabelCard.vue'
import { SAMPLE_LABEL, SAMPLE_SYMBOLS } from './LabelSample.js'
import { defaultLabelTemplate } from '../state.js'

// The test DOM cannot decode the label images: their module patterns are the sample's.
vi.mock('./symbols.js', async (original) => ({
  ...(await original()),
  readLabelSymbols: vi.fn(async () => SAMPLE_SYMBOLS),
}))

enableAutoUnmount(afterEach)

const label = { ...SAMPLE_LABEL, barcode: 'data:image/png;base64,BAR', qrCode: 'data:image/png;base64,QR' }

function labelsIn(root) {
  return Array.from(root.querySelectorAll('.asset-label')).map((l) => l.outerHTML)
}

describe('the label previews draw what prints', () => {
  it.each([
    ['the default template', {}],
    ['a wide template with every line', { width: 80, height: 40, fontSize: 12, showOwner: true, showPrice: true }],
  ])('the dialog shows each label as its print copy lays it out: %s', async (_, change) => {
    const template = { ...defaultLabelTemplate, ...change }
    const w = mount(LabelPrintModal, { props: { labels: [label, label], template }, attachTo: document.body })
    await flushPromises()
    const shown = labelsIn(w.find('.label-sheet').element)
    expect(shown).toHaveLength(2)
    expect(shown).toEqual(labelsIn(document.body.querySelector(':scope > .label-print-area')))
    const card = w.find('.label-sheet .asset-label')
    expect(card.classes()).toContain('asset-label-exact')
    expect(card.element.style.width).toBe(`${template.width}mm`)
    expect(card.element.style.height).toBe(`${template.height}mm`)
    expect(card.findAll('svg.print-symbol')).toHaveLength(2)
    expect(card.findAll('img')).toHaveLength(0)
  })

  it.each([
    ['its symbols drawn to the dot', SAMPLE_SYMBOLS, { exact: true, height: '40mm', svgs: 2, imgs: 0 }],
    ['its images where the symbols could not be read', null, { exact: false, height: '', svgs: 0, imgs: 2 }],
  ])('a label lays itself out from its symbols alone: %s', (_, symbols, want) => {
    const template = { ...defaultLabelTemplate, width: 60, height: 40 }
    const w = mount(LabelCard, { props: { label, template, symbols } })
    expect(w.classes().includes('asset-label-exact')).toBe(want.exact)
    expect(w.element.style.width).toBe('60mm')
    expect(w.element.style.height).toBe(want.height)
    expect(w.findAll('svg.print-symbol')).toHaveLength(want.svgs)
    expect(w.findAll('img')).toHaveLength(want.imgs)
  })

  it('the template preview is the printed label of the sample', async () => {
    const template = { ...defaultLabelTemplate, width: 60, height: 40, showOwner: true }
    const w = mount(LabelPrintModal, { props: { labels: [label], template }, attachTo: document.body })
    await flushPromises()
    const preview = mount(LabelTemplatePreview, { props: { template } })
    const printed = document.body.querySelector(':scope > .label-print-area .asset-label')
    const styleOf = (el) => el.style.cssText.split(';').map((x) => x.trim()).filter(Boolean).sort()
    expect(styleOf(preview.element)).toEqual(styleOf(printed))
    expect(preview.element.innerHTML).toBe(printed.innerHTML)
    w.unmount()
  })
})
