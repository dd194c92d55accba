// The submission of a repair dialog: its check reads a cost field holding unreadable text as
// "not a number", the call sends the cost as a number, and a success is told to the user and
// to the dialog's owner.
import { callApp } from '../api.js'
import { toast } from '../feedback.js'
import { useBadNumbers, withBadNumbers } from '../numbers.js'
import { useSubmission } from '../submitting.js'

export function useRepairSubmission(form, check, operation, message, done) {
  const submission = useSubmission()
  const badNumbers = useBadNumbers()
  function submit() {
    return submission.submit(
      () => check(withBadNumbers(form, badNumbers.flags)),
      async () => {
        await callApp(operation, { ...form, cost: Number(form.cost) })
        toast(message)
        done()
      },
    )
  }
  return { submission, badNumbers, submit }
}
