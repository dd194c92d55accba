// Choice lists of the selects: asset statuses and the names of dictionary entries.

export const ASSET_STATUSES = ['在用', '闲置', '维修', '报废']
export const ISSUE_STATUSES = ['领用中', '已归还']
export const DISPOSAL_TYPES = ['报废', '调拨']

// Names of the enabled dictionary entries, in their stored order.
export function enabledNames(items) {
  if (!Array.isArray(items)) return []
  return items.filter((i) => i && i.enabled && typeof i.name === 'string').map((i) => i.name)
}

// The enabled names, with the current value first when it is no longer among them (an asset
// whose category or department was disabled after it was saved must still show it).
export function choicesKeeping(items, current) {
  const names = enabledNames(items)
  if (typeof current === 'string' && current !== '' && !names.includes(current)) return [current, ...names]
  return names
}
