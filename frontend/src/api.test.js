import { afterEach, describe, expect, it, vi } from 'vitest'
import { callApp, errorText, isCancelled, isWriteOperation, setWriteCheck } from './api.js'
import { cancelledError, installApp, removeApp } from './test-support.js'

const NOT_READY = '后端服务未就绪，请通过桌面客户端运行本软件'
const FALLBACK = '操作失败，请稍后重试'

afterEach(() => {
  removeApp()
  setWriteCheck(null)
})

describe('callApp', () => {
  it('fails at once with the not-ready message when the bridge is missing', async () => {
    removeApp()
    await expect(callApp('GetBootstrap')).rejects.toThrow(new Error(NOT_READY))
  })

  it.each([
    ['an operation the bridge does not hold', { Login: vi.fn() }, 'GetBootstrap'],
    ['a member that is not a function', { GetBootstrap: 42 }, 'GetBootstrap'],
    ['a name every object inherits', {}, 'toString'],
    ['the constructor name', {}, 'constructor'],
  ])('fails with the not-ready message for %s', async (_, ops, name) => {
    installApp(ops)
    await expect(callApp(name)).rejects.toThrow(new Error(NOT_READY))
  })

  it('passes the arguments as JSON values and yields the result', async () => {
    const op = vi.fn(async () => ({ hasUsers: true }))
    installApp({ CreateFirstAdmin: op })
    const record = { keyword: 'x', page: 1, nested: { ok: true } }
    const result = await callApp('CreateFirstAdmin', 'admin', 7, false, record, ['a', 'b'])
    expect(result).toEqual({ hasUsers: true })
    expect(op).toHaveBeenCalledWith('admin', 7, false, record, ['a', 'b'])
    // A copy crosses the bridge, never the caller's (possibly reactive) object.
    expect(op.mock.calls[0][3]).not.toBe(record)
  })

  it('keeps the bridge object as this', async () => {
    const bridge = {
      prefix: '已',
      Echo(x) {
        return Promise.resolve(this.prefix + x)
      },
    }
    installApp(bridge)
    await expect(callApp('Echo', '保存')).resolves.toBe('已保存')
  })

  it.each([
    ['an Error with a message', new Error('用户名或密码错误'), '用户名或密码错误'],
    ['a plain text', '登录状态已失效，请重新登录', '登录状态已失效，请重新登录'],
    ['an object with err', { err: '无权限执行该操作，仅管理员可操作' }, '无权限执行该操作，仅管理员可操作'],
    ['an Error without a message', new Error(''), FALLBACK],
    ['nothing', undefined, FALLBACK],
  ])('fails with one text for %s', async (_, reason, text) => {
    installApp({ Login: () => Promise.reject(reason) })
    const err = await callApp('Login', 'a', 'b').catch((e) => e)
    expect(err).toBeInstanceOf(Error)
    expect(err.message).toBe(text)
  })

  it.each([
    ['a closed dialog keeps its kind', cancelledError(), '已取消操作', 'cancelled'],
    ['a failure of no kind has none', new Error('导出失败：磁盘已满'), '导出失败：磁盘已满', undefined],
    ['a plain text has none', '已取消操作', '已取消操作', undefined],
  ])('%s', async (_, reason, text, kind) => {
    installApp({ ExportLogs: () => Promise.reject(reason) })
    const err = await callApp('ExportLogs', {}).catch((e) => e)
    expect(err).toBeInstanceOf(Error)
    expect(err.message).toBe(text)
    expect(err.kind).toBe(kind)
  })

  it('turns a synchronous throw of the bridge into a failure', async () => {
    installApp({
      Login() {
        throw new Error('桥接失败')
      },
    })
    await expect(callApp('Login')).rejects.toThrow('桥接失败')
  })
})

describe('errorText', () => {
  it.each([
    [undefined, FALLBACK],
    [null, FALLBACK],
    ['', FALLBACK],
    ['资产不存在', '资产不存在'],
    [new Error('已取消操作'), '已取消操作'],
    [{ message: '库存不足' }, '库存不足'],
    [{ message: '', err: '备用说明' }, '备用说明'],
    [{ err: 'boom' }, 'boom'],
    [{ err: '' }, FALLBACK],
    [{ code: 5 }, FALLBACK],
    [42, FALLBACK],
    [true, FALLBACK],
  ])('errorText(%j) is %s', (x, text) => {
    expect(errorText(x)).toBe(text)
  })
})

describe('isCancelled', () => {
  it.each([
    [cancelledError(), true],
    [{ kind: 'cancelled', message: '' }, true],
    // The kind tells, not the wording.
    [new Error('已取消操作'), false],
    ['已取消操作', false],
    [{ message: '用户已取消' }, false],
    [{ kind: 'other', message: '已取消操作' }, false],
    [new Error('导出失败：磁盘已满'), false],
    ['', false],
    [null, false],
    [undefined, false],
  ])('isCancelled(%j) is %s', (x, expected) => {
    expect(isCancelled(x)).toBe(expected)
  })
})

describe('isWriteOperation', () => {
  it.each([
    ['ListAssets', false],
    ['GetStocktake', false],
    ['GetSession', false],
    ['PreviewLabels', false],
    ['GenerateAssetLabels', false],
    ['ReadAssetImage', false],
    ['Login', false],
    ['Logout', false],
    ['CreateFirstAdmin', false],
    ['SummaryReport', false],
    ['DeptReport', false],
    ['IssueFlowReport', false],
    ['ExportReport', true],
    ['SaveAsset', true],
    ['DeleteAsset', true],
    ['CreateIssue', true],
    ['ReturnIssue', true],
    ['CreateIssues', true],
    ['ReturnIssues', true],
    ['SetUserStatus', true],
    ['ChangePassword', true],
    ['ExportAssets', true],
    ['ImportAssets', true],
    ['DownloadAssetTemplate', true],
    ['ListBackups', false],
    ['GetBackupSettings', false],
    ['CreateBackup', true],
    ['InspectBackup', true],
    ['RestoreBackup', true],
    ['SaveBackupSettings', true],
  ])('%s is a write: %s', (name, expected) => {
    expect(isWriteOperation(name)).toBe(expected)
  })
})

describe('the write check', () => {
  it('runs before a write and sends it when it agrees', async () => {
    const order = []
    installApp({ SaveAsset: vi.fn(async () => order.push('SaveAsset')) })
    setWriteCheck(vi.fn(async (name) => order.push(`check ${name}`) > 0))
    await callApp('SaveAsset', {})
    expect(order).toEqual(['check SaveAsset', 'SaveAsset'])
  })

  it('is not asked for reads or session operations', async () => {
    const check = vi.fn(async () => false)
    const ops = installApp({ ListAssets: vi.fn(async () => []), Login: vi.fn(async () => ({ id: 1 })) })
    setWriteCheck(check)
    await expect(callApp('ListAssets', {})).resolves.toEqual([])
    await expect(callApp('Login', 'a', 'b')).resolves.toEqual({ id: 1 })
    expect(check).not.toHaveBeenCalled()
    expect(ops.ListAssets).toHaveBeenCalledTimes(1)
  })

  it('holds a refused write back: nothing is sent and the call stays unanswered', async () => {
    const ops = installApp({ SaveAsset: vi.fn(async () => null) })
    setWriteCheck(async () => false)
    let settled = false
    callApp('SaveAsset', {}).then(
      () => (settled = true),
      () => (settled = true),
    )
    await new Promise((r) => setTimeout(r, 0))
    expect(ops.SaveAsset).not.toHaveBeenCalled()
    expect(settled).toBe(false)
  })

  it('fails the write with the check failure text and sends nothing', async () => {
    const ops = installApp({ DeleteAsset: vi.fn(async () => null) })
    setWriteCheck(async () => {
      throw new Error('后端服务未就绪，请通过桌面客户端运行本软件')
    })
    await expect(callApp('DeleteAsset', 'ZC-1')).rejects.toThrow(new Error(NOT_READY))
    expect(ops.DeleteAsset).not.toHaveBeenCalled()
  })
})
