import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Settings from '../screens/Settings.vue'
import { appState } from '../state.js'
import { closeDialog } from '../feedback.js'
import { onSessionEnded } from '../session.js'
import { button, cancelledError, deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

const counts = { assets: 12, images: 5, issues: 3, disposals: 1, stocktakes: 2, users: 2, logs: 40, attachments: 4, repairs: 6 }
const autoBackups = [
  { path: '/data/backups/栖簿安备份_20261221_080000.zip', file: '栖簿安备份_20261221_080000.zip', createdAt: '2026-12-21 08:00:00', size: 2411724, counts },
  { path: '/data/backups/栖簿安备份_20261220_080000.zip', file: '栖簿安备份_20261220_080000.zip', error: '备份文件无效：清单缺失' },
  { path: '/data/backups/栖簿安备份_20261219_080000.zip', file: '栖簿安备份_20261219_080000.zip', createdAt: '2026-12-19 08:00:00', size: 900, counts: { ...counts, assets: 10 } },
]
const storedSettings = { dir: '/data/backups', keep: 30, daily: true }
const made = { path: '/home/u/Downloads/栖簿安备份_20261221_093000.zip', file: '栖簿安备份_20261221_093000.zip', createdAt: '2026-12-21 09:30:00', size: 3 * 1024 * 1024, counts }
const inspected = {
  id: 'st-7',
  info: { path: '/tmp/x/old.zip', file: '栖簿安备份_20261101_120000.zip', createdAt: '2026-11-01 12:00:00', size: 1536, counts: { assets: 7, images: 0, issues: 4, disposals: 0, stocktakes: 1, users: 3, logs: 99, attachments: 2, repairs: 5 } },
}

function backEnd(overrides = {}) {
  return installApp({
    GetCategories: vi.fn(async () => []),
    GetPrintSettings: vi.fn(async () => ({ orgName: '', paper: 'A4' })),
    GetDepartments: vi.fn(async () => []),
    ListBackups: vi.fn(async () => autoBackups),
    GetBackupSettings: vi.fn(async () => ({ ...storedSettings })),
    SaveBackupSettings: vi.fn(async () => null),
    CreateBackup: vi.fn(async () => made),
    InspectBackup: vi.fn(async () => inspected),
    RestoreBackup: vi.fn(async () => inspected.info),
    ...overrides,
  })
}

function loginAs(role) {
  appState.user = { id: 1, username: 'admin', name: '管理员', role }
}

async function openBackupTab() {
  const w = mount(Settings)
  await flushPromises()
  await w.find('.settings-tab[data-tab=backup]').trigger('click')
  await flushPromises()
  return w
}

function listRows(w) {
  return w.findAll('.backup-list tbody tr').map((r) => r.findAll('td').map((td) => td.text()))
}

function previewCounts(w) {
  return w.findAll('.preview-count').map((c) => [c.find('.preview-count-label').text(), c.find('.preview-count-num').text()])
}

let ended
let unhook
beforeEach(() => {
  resetAppState()
  loginAs('admin')
  ended = vi.fn()
  unhook = onSessionEnded(ended)
})
afterEach(() => {
  closeDialog(false)
  unhook()
  removeApp()
})

describe('the backup tab: who sees it', () => {
  it.each([
    ['an administrator', 'admin', ['资产分类', '部门信息', '标签打印模板', '单据打印', '数据备份']],
    ['an operator', 'operator', ['资产分类', '部门信息', '标签打印模板', '单据打印']],
  ])('%s sees the tabs %j', async (_, role, tabs) => {
    loginAs(role)
    const ops = backEnd()
    const w = mount(Settings)
    await flushPromises()
    expect(w.findAll('.settings-tab').map((t) => t.text())).toEqual(tabs)
    expect(w.find('.backup-tab').exists()).toBe(false)
    // Nothing of the backups is asked for before the tab is opened, and never by an operator.
    expect(ops.ListBackups).not.toHaveBeenCalled()
    expect(ops.GetBackupSettings).not.toHaveBeenCalled()
  })
})

describe('the backup tab: what it shows', () => {
  it('loads the settings and the automatic backups, the newest readable one as the last', async () => {
    const ops = backEnd()
    const w = await openBackupTab()
    expect(ops.GetBackupSettings).toHaveBeenCalledWith()
    expect(ops.ListBackups).toHaveBeenCalledWith()
    expect(w.find('.settings-tab.active').text()).toBe('数据备份')
    expect(w.findAll('.backup-tab .card-title').map((t) => t.text())).toEqual(['数据备份', '自动备份设置', '自动备份记录'])
    expect(w.find('.backup-last').text()).toBe('最近一次备份2026-12-21 08:00:002.3 MB')
    expect(w.find('input[name=dir]').element.value).toBe('/data/backups')
    expect(w.find('input[name=keep]').element.value).toBe('30')
    expect(w.find('input[name=daily]').element.checked).toBe(true)
    expect(w.find('.backup-switch').text()).toBe('每天首次登录时自动备份')
    expect(w.findAll('.backup-list th').map((t) => t.text())).toEqual(['备份时间', '文件名', '大小', '资产', '图片', '领用记录', '处置记录', '盘点单', '账号', '操作日志', '附件', '维修记录'])
    expect(listRows(w)).toEqual([
      ['2026-12-21 08:00:00', '栖簿安备份_20261221_080000.zip', '2.3 MB', '12', '5', '3', '1', '2', '2', '40', '4', '6'],
      ['-', '栖簿安备份_20261220_080000.zip', '无法读取备份文件无效：清单缺失'],
      ['2026-12-19 08:00:00', '栖簿安备份_20261219_080000.zip', '900 B', '10', '5', '3', '1', '2', '2', '40', '4', '6'],
    ])
    expect(w.find('.backup-bad .tag-red').text()).toBe('无法读取')
    expect(w.find('.backup-list .summary-bar').text()).toBe('共 3 份自动备份保留最近 30 份')
    expect(w.find('.backup-preview').exists()).toBe(false)
  })

  it.each([
    ['a backup saved elsewhere, newer than the automatic ones', made, '最近一次备份2026-12-21 09:30:003.0 MB'],
    ['an older one saved elsewhere', { ...made, createdAt: '2026-12-01 09:30:00' }, '最近一次备份2026-12-21 08:00:002.3 MB'],
    ['none saved elsewhere', null, '最近一次备份2026-12-21 08:00:002.3 MB'],
  ])('the last backup is the newest of any kind the back end knows: %s', async (_, last, shown) => {
    backEnd({ GetBackupSettings: vi.fn(async () => ({ ...storedSettings, last })) })
    const w = await openBackupTab()
    expect(w.find('.backup-last').text()).toBe(shown)
  })

  it('says so when there is no backup yet', async () => {
    backEnd({ ListBackups: vi.fn(async () => []) })
    const w = await openBackupTab()
    expect(w.find('.backup-last-value').text()).toBe('暂无备份')
    expect(listRows(w)).toEqual([['暂无自动备份']])
  })

  it('a failed load gives error toasts and keeps the settings form from saving defaults', async () => {
    const ops = backEnd({
      ListBackups: vi.fn(async () => {
        throw new Error('无法读取备份目录：权限不足')
      }),
      GetBackupSettings: vi.fn(async () => {
        throw new Error('数据库已锁定')
      }),
    })
    const w = await openBackupTab()
    expect(toastMessages()).toEqual(expect.arrayContaining([
      ['error', '无法读取备份目录：权限不足'],
      ['error', '数据库已锁定'],
    ]))
    expect(button(w, '保存设置').element.disabled).toBe(true)
    expect(w.find('input[name=dir]').element.disabled).toBe(true)
    await button(w, '保存设置').trigger('click')
    await flushPromises()
    expect(ops.SaveBackupSettings).not.toHaveBeenCalled()
  })
})

describe('the backup tab: backing up now', () => {
  it('holds the buttons while the backup runs, then shows where it went and reloads the list', async () => {
    const d = deferred()
    const ops = backEnd({ CreateBackup: vi.fn(() => d.promise) })
    const w = await openBackupTab()
    await button(w, '立即备份').trigger('click')
    await flushPromises()
    const running = button(w, '备份中…')
    expect(running.element.disabled).toBe(true)
    expect(button(w, '从备份恢复').element.disabled).toBe(true)
    await running.trigger('click')
    expect(ops.CreateBackup).toHaveBeenCalledTimes(1)
    d.resolve(made)
    await flushPromises()
    expect(toastMessages()).toEqual([['success', '备份成功：/home/u/Downloads/栖簿安备份_20261221_093000.zip']])
    expect(ops.ListBackups).toHaveBeenCalledTimes(2)
    // The backup just made is newer than every automatic one, though it lies elsewhere.
    expect(w.find('.backup-last').text()).toBe('最近一次备份2026-12-21 09:30:003.0 MB')
    expect(button(w, '立即备份').element.disabled).toBe(false)
  })

  it.each([
    ['a cancelled save dialog shows nothing', cancelledError(), []],
    ['a failed backup shows its message', new Error('备份校验失败：校验和不符'), [['error', '备份校验失败：校验和不符']]],
  ])('%s', async (_, failure, toasts) => {
    const ops = backEnd({
      CreateBackup: vi.fn(async () => {
        throw failure
      }),
    })
    const w = await openBackupTab()
    await button(w, '立即备份').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual(toasts)
    expect(ops.ListBackups).toHaveBeenCalledTimes(1)
    expect(button(w, '立即备份').element.disabled).toBe(false)
  })
})

describe('the backup tab: restoring', () => {
  async function previewShown(ops) {
    const w = await openBackupTab()
    await button(w, '从备份恢复').trigger('click')
    await flushPromises()
    expect(ops.InspectBackup).toHaveBeenCalledWith()
    return w
  }

  it('shows what the chosen backup holds before anything is restored', async () => {
    const d = deferred()
    const ops = backEnd({ InspectBackup: vi.fn(() => d.promise) })
    const w = await openBackupTab()
    await button(w, '从备份恢复').trigger('click')
    await flushPromises()
    expect(button(w, '正在校验…').element.disabled).toBe(true)
    expect(button(w, '立即备份').element.disabled).toBe(true)
    d.resolve(inspected)
    await flushPromises()
    const card = w.find('.backup-preview')
    expect(card.find('.card-title').text()).toBe('备份内容预览')
    expect(card.find('.card-note').text()).toBe('栖簿安备份_20261101_120000.zip')
    expect(card.find('.preview-time').text()).toBe('2026-11-01 12:00:00')
    expect(card.find('.preview-size').text()).toBe('1.5 KB')
    expect(previewCounts(w)).toEqual([['资产', '7'], ['图片', '0'], ['领用记录', '4'], ['处置记录', '0'], ['盘点单', '1'], ['账号', '3'], ['操作日志', '99'], ['附件', '2'], ['维修记录', '5']])
    // What passed is said apart from the warning that follows it.
    expect(card.find('.preview-ok').text()).toBe('备份文件已通过校验。')
    expect(card.find('.preview-warn').text()).toBe('恢复后当前数据将被替换，所有账号需重新登录。')
    expect(ops.RestoreBackup).not.toHaveBeenCalled()
    expect(toastMessages()).toEqual([])
  })

  it('asks with the danger confirm; no is no restore', async () => {
    const ops = backEnd()
    const w = await previewShown(ops)
    await button(w, '恢复此备份').trigger('click')
    expect(appState.dialog).toMatchObject({
      title: '从备份恢复',
      message: '恢复将替换当前全部数据，当前数据会先自动备份。确定要恢复吗？',
      okText: '恢复',
      cancelText: '取消',
      danger: true,
    })
    closeDialog(false)
    await flushPromises()
    expect(ops.RestoreBackup).not.toHaveBeenCalled()
    expect(w.find('.backup-preview').exists()).toBe(true)
    expect(ended).not.toHaveBeenCalled()
  })

  it('restores the staged archive on yes and hands back to the login form with its notice', async () => {
    const d = deferred()
    const ops = backEnd({ RestoreBackup: vi.fn(() => d.promise) })
    const w = await previewShown(ops)
    await button(w, '恢复此备份').trigger('click')
    closeDialog(true)
    await flushPromises()
    expect(ops.RestoreBackup).toHaveBeenCalledWith('st-7')
    expect(button(w, '恢复中…').element.disabled).toBe(true)
    expect(button(w.find('.backup-preview'), '取消').element.disabled).toBe(true)
    expect(button(w, '立即备份').element.disabled).toBe(true)
    expect(ended).not.toHaveBeenCalled()
    d.resolve(inspected.info)
    await flushPromises()
    expect(toastMessages()).toEqual([])
    expect(ended).toHaveBeenCalledTimes(1)
    expect(ended).toHaveBeenCalledWith('数据已恢复，请重新登录')
  })

  it('a refused restore keeps the preview and the session', async () => {
    const ops = backEnd({
      RestoreBackup: vi.fn(async () => {
        throw new Error('恢复失败：磁盘空间不足')
      }),
    })
    const w = await previewShown(ops)
    await button(w, '恢复此备份').trigger('click')
    closeDialog(true)
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '恢复失败：磁盘空间不足']])
    expect(ended).not.toHaveBeenCalled()
    expect(w.find('.backup-preview').exists()).toBe(true)
    expect(button(w, '恢复此备份').element.disabled).toBe(false)
  })

  it('cancel drops the preview', async () => {
    const ops = backEnd()
    const w = await previewShown(ops)
    await button(w.find('.backup-preview'), '取消').trigger('click')
    expect(w.find('.backup-preview').exists()).toBe(false)
    expect(ops.RestoreBackup).not.toHaveBeenCalled()
  })

  it.each([
    ['a cancelled open dialog keeps the earlier preview', cancelledError(), [], true],
    ['an invalid archive drops it and says why', new Error('备份文件无效：校验和不符（images/1/a.png）'), [['error', '备份文件无效：校验和不符（images/1/a.png）']], false],
  ])('choosing again: %s', async (_, failure, toasts, kept) => {
    const ops = backEnd()
    const w = await previewShown(ops)
    ops.InspectBackup.mockImplementation(async () => {
      throw failure
    })
    await button(w, '从备份恢复').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual(toasts)
    expect(w.find('.backup-preview').exists()).toBe(kept)
    expect(ops.RestoreBackup).not.toHaveBeenCalled()
  })
})

describe('the backup tab: automatic-backup settings', () => {
  it.each([
    ['an empty folder', { dir: '   ' }, '请填写备份目录'],
    ['keep empty', { keep: '' }, '保留份数需在 1 至 365 之间'],
    ['keep 0', { keep: '0' }, '保留份数需在 1 至 365 之间'],
    ['keep 366', { keep: '366' }, '保留份数需在 1 至 365 之间'],
    ['keep 2.5', { keep: '2.5' }, '保留份数需在 1 至 365 之间'],
    ['keep -3', { keep: '-3' }, '保留份数需在 1 至 365 之间'],
  ])('%s is refused with a warning and nothing sent', async (_, typed, message) => {
    const ops = backEnd()
    const w = await openBackupTab()
    for (const [name, value] of Object.entries(typed)) await w.find(`input[name=${name}]`).setValue(value)
    await button(w, '保存设置').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['warn', message]])
    expect(ops.SaveBackupSettings).not.toHaveBeenCalled()
  })

  it.each([
    ['the lowest keep', '  /mnt/usb/备份 ', '1', false, { dir: '/mnt/usb/备份', keep: 1, daily: false }],
    ['the highest keep', '/data/backups', '365', true, { dir: '/data/backups', keep: 365, daily: true }],
  ])('saves %s with the folder trimmed', async (_, dir, keep, daily, sent) => {
    const d = deferred()
    const ops = backEnd({ SaveBackupSettings: vi.fn(() => d.promise) })
    const w = await openBackupTab()
    await w.find('input[name=dir]').setValue(dir)
    await w.find('input[name=keep]').setValue(keep)
    await w.find('input[name=daily]').setValue(daily)
    await button(w, '保存设置').trigger('click')
    await flushPromises()
    expect(ops.SaveBackupSettings).toHaveBeenCalledWith(sent)
    expect(button(w, '保存中…').element.disabled).toBe(true)
    d.resolve(null)
    await flushPromises()
    expect(toastMessages()).toEqual([['success', '备份设置已保存']])
    expect(w.find('input[name=dir]').element.value).toBe(sent.dir)
    expect(w.find('.backup-list .summary-bar').text()).toBe(`共 3 份自动备份保留最近 ${sent.keep} 份`)
    // The folder may have changed, and with it the archives listed.
    expect(ops.ListBackups).toHaveBeenCalledTimes(2)
    expect(button(w, '保存设置').element.disabled).toBe(false)
  })

  it('shows the folder as the back end stored it', async () => {
    const ops = backEnd({ SaveBackupSettings: vi.fn(async (s) => ({ ...s, dir: `/data/${s.dir}` })) })
    const w = await openBackupTab()
    await w.find('input[name=dir]').setValue(' 备份 ')
    await button(w, '保存设置').trigger('click')
    await flushPromises()
    expect(ops.SaveBackupSettings).toHaveBeenCalledWith({ dir: '备份', keep: 30, daily: true })
    expect(w.find('input[name=dir]').element.value).toBe('/data/备份')
  })

  it('shows the switch state in words', async () => {
    backEnd()
    const w = await openBackupTab()
    await w.find('input[name=daily]').setValue(false)
    expect(w.find('.backup-switch').text()).toBe('已关闭')
  })

  it('a refused save shows the back end message', async () => {
    const ops = backEnd({
      SaveBackupSettings: vi.fn(async () => {
        throw new Error('备份目录无法写入：/readonly')
      }),
    })
    const w = await openBackupTab()
    await w.find('input[name=dir]').setValue('/readonly')
    await button(w, '保存设置').trigger('click')
    await flushPromises()
    expect(toastMessages()).toEqual([['error', '备份目录无法写入：/readonly']])
    expect(ops.ListBackups).toHaveBeenCalledTimes(1)
    expect(button(w, '保存设置').element.disabled).toBe(false)
  })
})
