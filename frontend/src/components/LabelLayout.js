// How the label template lays out one label; the printed labels and the template's preview
// share it, so the preview shows what will be printed.

// The label's box: its size in millimetres and its font size in pixels.
export function labelBox(t) {
  return {
    width: `${Number(t.width) || 0}mm`,
    minHeight: `${Number(t.height) || 0}mm`,
    fontSize: `${Number(t.fontSize) || 0}px`,
  }
}

// The text lines after the title, in their fixed order; the asset number always prints.
export function labelLines(t, l) {
  const out = []
  if (t.showName) out.push({ key: 'name', text: l.name })
  out.push({ key: 'assetNo', text: l.assetNo })
  if (t.showDept) out.push({ key: 'dept', text: l.dept })
  if (t.showOwner) out.push({ key: 'owner', text: `责任人：${l.owner ?? ''}` })
  if (t.showPrice) out.push({ key: 'price', text: `原值：¥${l.priceText ?? ''}` })
  if (t.showDate) out.push({ key: 'date', text: l.purchaseDate })
  return out
}
