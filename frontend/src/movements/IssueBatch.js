// The batch tabs of the issue and return dialogs take a scanned asset only when the single
// tab would offer it: the issue only an asset in use and not out, the return only one out.
import { callApp } from '../api.js'
import { confirmDialog } from '../feedback.js'
import { listOf } from '../listing.js'

export const NO_SUCH_ASSET = '资产不存在或已被删除'
export const NOT_ISSUED = '该资产当前未领用'

// The asset a scanned code names, in whatever letter case it came, and its open issue record
// (null when it is not out); fails with "资产不存在或已被删除" when the code names none.
export async function scannedAsset(code) {
  let asset
  try {
    asset = await callApp('FindAssetByCode', code)
  } catch {
    throw new Error(NO_SUCH_ASSET)
  }
  if (!asset?.assetNo) throw new Error(NO_SUCH_ASSET)
  const open = asset.issued ? (listOf(await callApp('ListIssuedAssets')).find((r) => r.assetNo === asset.assetNo) ?? null) : null
  return { asset, open }
}

// Why an asset (as FindAssetByCode answers it) may not be issued, '' when it may; `open` is its
// open issue record, if any. Scrapped and out come first, as the issue itself refuses them.
export function issueRefusal(asset, open) {
  if (asset.status === '报废') return '报废资产不能领用'
  if (open) return `该资产尚未归还（单号 ${open.issueNo}），请先办理归还`
  if (asset.status === '维修') return '该资产正在维修中，不能领用'
  if (asset.status === '闲置') return '闲置资产不能领用'
  return ''
}

export function dropBatchText(n) {
  return `放弃已扫描的 ${n} 项资产吗？`
}

// Scans are work: a dialog closed over a non-empty batch asks first. Yields true to close.
export function mayDropBatch(list) {
  if (!list.length) return Promise.resolve(true)
  return confirmDialog({ title: '放弃扫描', message: dropBatchText(list.length), okText: '放弃', cancelText: '继续扫描' })
}
