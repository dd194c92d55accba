// A dialog's submission: the page's own checks first, then the call. The first problem found,
// or the back end's refusal, goes into the dialog's red error box (never a toast), and the
// submit button is held while the call runs, so a second press sends nothing. `shown` counts
// the problems reported, so the dialog can bring its error box into view each time (v-seen).
import { ref } from 'vue'

export function useSubmission() {
  const error = ref('')
  const submitting = ref(false)
  const shown = ref(0)

  // check() gives the first problem's text or ''; send() makes the call and, on success, tells
  // the user and the dialog's owner.
  async function submit(check, send) {
    if (submitting.value) return
    error.value = ''
    const problem = check()
    if (problem) {
      error.value = problem
      shown.value++
      return
    }
    submitting.value = true
    try {
      await send()
    } catch (e) {
      error.value = e.message
      shown.value++
    } finally {
      submitting.value = false
    }
  }

  return { error, submitting, shown, submit }
}
