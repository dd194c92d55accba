// Loading a list whose answers may overtake each other: only the latest request fills the
// screen, and only its failure is reported. The rows already shown stay when it fails.
import { ref } from 'vue'
import { toast } from './feedback.js'

// An answer's list, or an empty one when the answer holds none.
export function listOf(v) {
  return Array.isArray(v) ? v : []
}

// fetch(...args) asks the back end; apply(answer, ...args) takes the latest answer in.
// Gives the loading flag (true while the latest request runs) and load(...args).
export function useLatestLoad(fetch, apply) {
  const loading = ref(false)
  let latest = 0

  async function load(...args) {
    const run = ++latest
    loading.value = true
    try {
      const answer = await fetch(...args)
      if (run === latest) apply(answer, ...args)
    } catch (e) {
      if (run === latest) toast(e.message, 'error')
    } finally {
      if (run === latest) loading.value = false
    }
  }

  return { loading, load }
}

// The common case: the whole answer is the list shown, as rows.
export function useLatestList(fetch) {
  const rows = ref([])
  const { loading, load } = useLatestLoad(fetch, (answer) => {
    rows.value = listOf(answer)
  })
  return { rows, loading, load }
}
