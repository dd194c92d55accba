// Ticked rows of a list, by their keys in the order they were ticked; only ever rows of the
// rows on show (a load clears the ticks).
import { computed, ref } from 'vue'
import { toast } from './feedback.js'

export function useSelection(rows, keyOf) {
  const selection = ref([])
  const allSelected = computed(() => rows.value.length > 0 && rows.value.every((r) => selection.value.includes(keyOf(r))))

  function isSelected(key) {
    return selection.value.includes(key)
  }

  function toggleRow(key, checked) {
    const rest = selection.value.filter((k) => k !== key)
    selection.value = checked ? [...rest, key] : rest
  }

  function toggleAll(checked) {
    selection.value = checked ? rows.value.map(keyOf) : []
  }

  // The ticked rows themselves, in the order they were ticked.
  function selectedRows() {
    return selection.value.map((k) => rows.value.find((r) => keyOf(r) === k)).filter(Boolean)
  }

  // The ticked rows, or null once the user has been warned (`warning`) that none is ticked.
  function tickedOrWarn(warning) {
    const rows = selectedRows()
    if (rows.length) return rows
    toast(warning, 'warn')
    return null
  }

  return { selection, allSelected, isSelected, toggleRow, toggleAll, selectedRows, tickedOrWarn, keyOf }
}
