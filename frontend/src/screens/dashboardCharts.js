// Arithmetic behind the dashboard's department bars and status ring.

export const RING_RADIUS = 64
export const RING_CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS
// Each arc is drawn this much shorter than its share, leaving room between the round ends.
const RING_GAP = 6
const MIN_DASH = 0.5
const MIN_BAR_PERCENT = 2

// The fixed order, labels and colours of the ring's segments; other statuses are not drawn.
export const STATUS_SEGMENTS = [
  { status: '在用', label: '在用', colour: '#1F6FEB' },
  { status: '闲置', label: '闲置', colour: '#9AA7B8' },
  { status: '维修', label: '维修', colour: '#F59E0B' },
  { status: '报废', label: '报废待处置', colour: '#E5484D' },
]

export function count(v) {
  const n = Number(v)
  return Number.isFinite(n) ? n : 0
}

// The segments with a count above 0, in the fixed order.
export function statusSegments(statusDist) {
  const rows = Array.isArray(statusDist) ? statusDist : []
  return STATUS_SEGMENTS.map((seg) => {
    const row = rows.find((r) => r && r.status === seg.status)
    return { ...seg, count: row ? count(row.count) : 0 }
  }).filter((seg) => seg.count > 0)
}

export function segmentTotal(segments) {
  return segments.reduce((sum, seg) => sum + seg.count, 0)
}

// Whole percent of the ledger in use, halves rounded up; multiplying first keeps x.5 exact.
export function inUseShare(segments) {
  const total = segmentTotal(segments)
  if (total <= 0) return 0
  const inUse = segments.find((seg) => seg.status === '在用')?.count ?? 0
  return Math.round((inUse * 100) / total)
}

// One arc per segment, clockwise from twelve o'clock: dash length and start along the circle.
export function ringArcs(segments) {
  const total = segmentTotal(segments)
  if (total <= 0) return []
  let start = 0
  return segments.map((seg) => {
    const share = (seg.count / total) * RING_CIRCUMFERENCE
    const arc = { ...seg, dash: Math.max(share - RING_GAP, MIN_DASH), start }
    start += share
    return arc
  })
}

export function largestValue(deptDist) {
  const rows = Array.isArray(deptDist) ? deptDist : []
  return rows.reduce((max, r) => Math.max(max, count(r?.value)), 0)
}

// Bar width in percent of the track; a department never vanishes next to a large one.
export function barPercent(value, largest) {
  if (!(largest > 0)) return 0
  return Math.max((count(value) / largest) * 100, MIN_BAR_PERCENT)
}
