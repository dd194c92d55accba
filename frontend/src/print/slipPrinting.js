// Printing slips: the print settings and the document numbers' barcodes are fetched, the
// slips are drawn into the print area (SlipPrintArea, under <body>) and printed one to a page.
import { nextTick, reactive } from 'vue'
import { callApp } from '../api.js'
import { appState } from '../state.js'
import { toast } from '../feedback.js'
import { paperSize, printPages } from './printing.js'
import { printSettingsCopy } from './printSettings.js'
import { stocktakeReport } from './slips.js'
import { readBarcodeModules } from './symbols.js'

// What the print area draws; empty outside a print. barcodes: by document number, the image
// and, where the page could read them, its modules to draw as vectors.
export const slipJob = reactive({ slips: [], paper: 'A4', orgName: '', operator: '', barcodes: {} })

// Images still loading would print blank.
async function imagesDrawn(area) {
  const images = area ? area.querySelectorAll('img') : []
  await Promise.all([...images].map((img) => (typeof img.decode === 'function' ? img.decode().catch(() => {}) : null)))
}

// Prints the slips (models of print/slips.js) on the stored paper; a failed call shows its
// message and prints nothing.
export async function printSlips(slips) {
  if (!slips?.length) return
  let settings
  const barcodes = {}
  try {
    settings = await callApp('GetPrintSettings')
    for (const no of new Set(slips.map((s) => s.docNo).filter(Boolean))) {
      const image = await callApp('GenerateDocumentBarcode', no)
      barcodes[no] = { image, modules: await readBarcodeModules(image) }
    }
  } catch (e) {
    toast(e.message, 'error')
    return
  }
  Object.assign(slipJob, { slips, ...printSettingsCopy(settings), operator: appState.user?.name ?? '', barcodes })
  await nextTick()
  const area = document.querySelector('body > .slip-print-area')
  await imagesDrawn(area)
  await printPages(paperSize(slipJob.paper), area)
  slipJob.slips = []
}

// The reports of these stocktakes, one a page, each from its sheet as stored.
export async function printStocktakeReports(takeNos) {
  const slips = []
  try {
    for (const no of takeNos) slips.push(stocktakeReport((await callApp('GetStocktake', no)) ?? {}))
  } catch (e) {
    toast(e.message, 'error')
    return
  }
  await printSlips(slips)
}
