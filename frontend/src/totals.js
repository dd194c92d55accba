// Page-side totals of the report tables: what cannot be read as a number counts as 0.
export function columnTotals(rows, keys) {
  const totals = Object.fromEntries(keys.map((k) => [k, 0]))
  for (const r of Array.isArray(rows) ? rows : []) {
    for (const k of keys) totals[k] += Number(r?.[k]) || 0
  }
  return totals
}
