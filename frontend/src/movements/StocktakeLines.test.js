import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import StocktakeLines from './StocktakeLines.vue'

function manyLines(n) {
  return Array.from({ length: n }, (_, i) => ({
    id: i + 1,
    assetNo: `ZC-${String(i + 1).padStart(4, '0')}`,
    assetName: '办公椅',
    category: '办公设备',
    dept: '行政部',
    owner: '钱七',
    bookQty: 1,
    realQty: 1,
    diffNote: '',
    scannedAt: '',
  }))
}

function mountLines(n) {
  return mount({ components: { StocktakeLines }, props: ['lines'], template: '<div class="sheet-lines"><StocktakeLines ref="t" :lines="lines" /></div>' }, { props: { lines: manyLines(n) }, attachTo: document.body })
}

const drawn = (w) => w.findAll('tbody tr[data-asset]').map((r) => r.attributes('data-asset'))

describe('StocktakeLines', () => {
  it.each([
    // [lines, every row drawn]
    [3, true],
    [400, true],
    [401, false],
    [5000, false],
  ])('%i lines: all drawn %s', (n, all) => {
    const w = mountLines(n)
    const rows = drawn(w)
    if (all) {
      expect(rows).toHaveLength(n)
      expect(w.findAll('.line-spacer')).toHaveLength(0)
    } else {
      expect(rows.length).toBeLessThan(100)
      expect(rows[0]).toBe('ZC-0001')
      // The rows not drawn keep their room below.
      expect(w.find('.line-spacer').attributes('style')).toContain(`height: ${(n - rows.length) * 41}px`)
    }
    w.unmount()
  })

  it('reveal draws a far row of a long sheet and gives it', async () => {
    const w = mountLines(3000)
    const row = await w.findComponent(StocktakeLines).vm.reveal('ZC-2500')
    expect(row?.getAttribute('data-asset')).toBe('ZC-2500')
    expect(drawn(w)).toContain('ZC-2500')
    expect(drawn(w)).not.toContain('ZC-0001')
    expect(w.findAll('.line-spacer')).toHaveLength(2)
    expect(await w.findComponent(StocktakeLines).vm.reveal('NO-SUCH')).toBe(null)
    w.unmount()
  })
})
