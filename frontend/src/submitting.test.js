import { beforeEach, describe, expect, it } from 'vitest'
import { useSubmission } from './submitting.js'
import { deferred, resetAppState, toastMessages } from './test-support.js'

beforeEach(resetAppState)

describe('useSubmission', () => {
  it('a failed check goes into the error box and sends nothing', async () => {
    const { error, submitting, submit } = useSubmission()
    let sent = 0
    await submit(
      () => '请选择领用资产',
      async () => sent++,
    )
    expect(error.value).toBe('请选择领用资产')
    expect(submitting.value).toBe(false)
    expect(sent).toBe(0)
  })

  it('holds the button while the call runs, sends once, and clears the old error', async () => {
    const { error, submitting, submit } = useSubmission()
    error.value = '请填写领用人'
    const d = deferred()
    let sent = 0
    const send = async () => {
      sent++
      await d.promise
    }
    const first = submit(() => '', send)
    expect(error.value).toBe('')
    expect(submitting.value).toBe(true)
    await submit(() => '', send)
    expect(sent).toBe(1)
    d.resolve()
    await first
    expect(submitting.value).toBe(false)
    expect(error.value).toBe('')
  })

  it('a refusal of the back end goes into the error box, never a toast', async () => {
    const { error, submitting, submit } = useSubmission()
    await submit(
      () => '',
      async () => {
        throw new Error('该资产已领用，请先办理归还')
      },
    )
    expect(error.value).toBe('该资产已领用，请先办理归还')
    expect(submitting.value).toBe(false)
    expect(toastMessages()).toEqual([])
  })
})
