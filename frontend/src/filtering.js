// A list screen's filter card and what hangs on it: the filter, 查询 and 重置, and (with a page
// size) the pager. Loads go through useLatestLoad, so an answer to an older query never
// overwrites a newer one and only the latest failure is reported.
import { onMounted, reactive, ref } from 'vue'
import { listOf, useLatestLoad } from './listing.js'
import { useSelection } from './selection.js'
import { toast } from './feedback.js'

// emptyFilter(): a fresh filter; 重置 restores it.
// fetch(filter, page): asks the back end; page is 1, 2… with paging and undefined without.
// pageSize: paging on when above 0; an answer is then { items, total }, otherwise the list.
// pagerWaits: the pager moves once the page asked for has arrived, not when it is asked for.
// beforeLoad(): runs before every load; false stops the load (it has told the user why).
// onAnswer(answer, page): whatever else the screen takes from the latest answer.
// narrowed: the rows shown answer a filter other than the initial one, so an empty list may
// be empty only because of it. A filter whose dates run backwards is refused before any call.
// narrowedBy(filter): whether a filter narrows the list, when not every field does (the
// depreciation period picks the month shown; it leaves no asset out).
// loadOnMount: the screen's first page loads once it is mounted.
// tickKey(row): the rows have tick boxes, given as `ticks` (a useSelection by that key); ticks
// belong to the page they were made on, so every load clears them.
export function useFilteredList({ emptyFilter, fetch, pageSize = 0, pagerWaits = false, beforeLoad, onAnswer, narrowedBy, tickKey, loadOnMount = false }) {
  const paging = pageSize > 0
  const filter = reactive(emptyFilter())
  const rows = ref([])
  const total = ref(0)
  const page = ref(1)
  const narrowed = ref(false)
  const ticks = tickKey ? useSelection(rows, tickKey) : null

  const latest = useLatestLoad(
    (p) => fetch(filter, p),
    (answer, p, asked) => {
      narrowed.value = narrowedBy ? !!narrowedBy(JSON.parse(asked)) : asked !== JSON.stringify(emptyFilter())
      if (paging) {
        rows.value = listOf(answer?.items)
        total.value = Number(answer?.total) || 0
        if (pagerWaits) page.value = p
      } else {
        rows.value = listOf(answer)
      }
      onAnswer?.(answer, p)
    },
  )

  // Loads the given page (the current one when absent); without paging, the whole list.
  function load(p = page.value) {
    if (ticks) ticks.selection.value = []
    if (beforeLoad?.() === false) return undefined
    const problem = filterProblem(filter)
    if (problem) {
      toast(problem, 'warn')
      return undefined
    }
    const asked = JSON.stringify(filter)
    if (!paging) return latest.load(undefined, asked)
    if (!pagerWaits) page.value = p
    return latest.load(p, asked)
  }

  function query() {
    return load(1)
  }

  if (loadOnMount) onMounted(() => load(1))

  function reset() {
    Object.assign(filter, emptyFilter())
    return query()
  }

  return { filter, rows, total, page, narrowed, loading: latest.loading, load, query, reset, ticks }
}

// What stops a filter from being asked at all: a date range that ends before it starts.
export function filterProblem(filter) {
  if (filter?.dateFrom && filter?.dateTo && filter.dateFrom > filter.dateTo) return '开始日期不能晚于结束日期'
  return ''
}
