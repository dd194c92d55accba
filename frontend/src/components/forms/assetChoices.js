// The choices behind an AssetPicker: its filter text, the assets the latest load gave and the
// one chosen. fetch(keyword) gives the list to offer; the first load runs when the owner is
// mounted. A choice the new list no longer offers is dropped, as it would otherwise be
// submitted unseen.
import { computed, onMounted, ref } from 'vue'
import { useLatestLoad } from '../../listing.js'

// form.assetNo holds the choice; `filter` is the filter text to start with.
export function useAssetChoices(fetch, form, filter = '') {
  const filterText = ref(filter)
  const assets = ref([])
  const chosen = computed(() => assets.value.find((a) => a.assetNo === form.assetNo) ?? null)
  const { load } = useLatestLoad(
    () => fetch(filterText.value),
    (list) => {
      assets.value = list
      if (form.assetNo && !chosen.value) form.assetNo = ''
    },
  )
  onMounted(() => load())
  return { filterText, assets, chosen, load }
}
