import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Assets from './screens/Assets.vue'
import Issues from './screens/Issues.vue'
import Disposals from './screens/Disposals.vue'
import Stocktakes from './screens/Stocktakes.vue'
import Logs from './screens/Logs.vue'
import AssetPicker from './components/forms/AssetPicker.vue'
import { installApp, removeApp, resetAppState } from './test-support.js'

beforeEach(() => resetAppState())
afterEach(() => removeApp())

// What Chromium delivers when a pinyin input method commits the typed letters with Enter: a
// keydown still marked as composing, then a bare keyup of Enter.
async function commitComposition(field) {
  await field.trigger('keydown', { key: 'Enter', isComposing: true, keyCode: 229 })
  await field.trigger('keyup', { key: 'Enter', keyCode: 13 })
  await flushPromises()
}

async function pressEnter(field) {
  await field.trigger('keydown', { key: 'Enter', keyCode: 13 })
  await field.trigger('keyup', { key: 'Enter', keyCode: 13 })
  await flushPromises()
}

describe('Enter in the filter fields', () => {
  it.each([
    ['assets', 'keyword', Assets, 'ListAssets', (t) => [expect.objectContaining({ keyword: t, page: 1 })]],
    ['assets', 'owner', Assets, 'ListAssets', (t) => [expect.objectContaining({ owner: t, page: 1 })]],
    ['issues', 'keyword', Issues, 'ListIssues', (t) => [expect.objectContaining({ keyword: t, page: 1 })]],
    ['issues', 'userName', Issues, 'ListIssues', (t) => [expect.objectContaining({ userName: t, page: 1 })]],
    ['disposals', 'keyword', Disposals, 'ListDisposals', (t) => [expect.objectContaining({ keyword: t })]],
    ['stocktakes', 'keyword', Stocktakes, 'ListStocktakes', (t) => [t]],
    ['logs', 'userName', Logs, 'ListLogs', (t) => [expect.objectContaining({ userName: t })]],
    ['logs', 'action', Logs, 'ListLogs', (t) => [expect.objectContaining({ action: t })]],
  ])('%s, field %s: the Enter ending a composition queries nothing, a real Enter queries', async (_, name, Screen, op, args) => {
    const list = vi.fn(async () => ({ items: [], total: 0 }))
    installApp({ [op]: list })
    const w = mount(Screen)
    await flushPromises()
    expect(list).toHaveBeenCalledTimes(1)
    const field = w.find(`input[name=${name}]`)
    await field.setValue('办公')
    await commitComposition(field)
    expect(list).toHaveBeenCalledTimes(1)
    await pressEnter(field)
    expect(list).toHaveBeenCalledTimes(2)
    expect(list).toHaveBeenLastCalledWith(...args('办公'))
    w.unmount()
  })

  it('the asset picker asks for a reload only on a real Enter', async () => {
    const w = mount(AssetPicker, { props: { prompt: '请选择资产（0 项可选）' } })
    const field = w.find('input[name=assetFilter]')
    await commitComposition(field)
    expect(w.emitted('filter')).toBeUndefined()
    await pressEnter(field)
    expect(w.emitted('filter')).toHaveLength(1)
  })
})
