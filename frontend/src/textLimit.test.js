import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, ref } from 'vue'
import { cutText, vChars } from './textLimit.js'

const EMOJI_NAME = '领用人😀'.repeat(5)

describe('cutText', () => {
  it.each([
    // value, caret, limit → kept value, caret
    ['abc', 3, 5, 'abc', 3],
    [EMOJI_NAME, EMOJI_NAME.length, 20, EMOJI_NAME, EMOJI_NAME.length],
    [EMOJI_NAME + '甲', EMOJI_NAME.length + 1, 20, EMOJI_NAME, EMOJI_NAME.length],
    // Pasted in the middle: the end of the insertion is what goes.
    ['ab12345cd', 7, 6, 'ab12cd', 4],
    ['😀😀😀', 6, 2, '😀😀', 4],
    // No text before the caret to drop: the rest comes off the end.
    ['abcdef', 0, 4, 'abcd', 0],
  ])('cutText(%j, %i, %i) keeps %j with the caret at %i', (value, caret, limit, kept, at) => {
    expect(cutText(value, caret, limit)).toEqual({ value: kept, caret: at })
  })
})

describe('v-chars', () => {
  const Field = defineComponent({
    directives: { chars: vChars },
    setup() {
      return { text: ref('') }
    },
    template: '<input v-model="text" v-chars="20" />',
  })

  it.each([
    ['20 characters of which 5 outside the BMP', EMOJI_NAME, EMOJI_NAME],
    ['21 characters', EMOJI_NAME + '乙', EMOJI_NAME],
    ['plain text over the limit', 'x'.repeat(25), 'x'.repeat(20)],
  ])('%s: the field and its model hold code points up to the limit', async (_, typed, kept) => {
    const w = mount(Field)
    await w.find('input').setValue(typed)
    expect([w.find('input').element.value, w.vm.text]).toEqual([kept, kept])
    expect(w.find('input').attributes('data-maxchars')).toBe('20')
    expect(w.find('input').attributes('maxlength')).toBeUndefined()
  })
})

describe('v-chars on a field without v-model', () => {
  const Field = defineComponent({
    directives: { chars: vChars },
    setup() {
      return { text: ref('') }
    },
    template: '<input :value="text" v-chars="4" @input="text = $event.target.value" />',
  })

  it('text committed by an input method is cut when the composition ends, and the owner hears of it', async () => {
    const w = mount(Field)
    const el = w.find('input').element
    el.value = '资产分类名称'
    el.dispatchEvent(new InputEvent('input', { isComposing: true }))
    expect(el.value).toBe('资产分类名称')
    el.dispatchEvent(new CompositionEvent('compositionend'))
    expect([el.value, w.vm.text]).toEqual(['资产分类', '资产分类'])
  })
})
