// The settings' backup tab in the browser: a backup through the save dialog, a change, then a
// restore of that backup through the open dialog, its preview and the danger confirm; after
// logging in again the change is gone.
import { copyFileSync, existsSync, statSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { appTest, expect as assert, ROOT } from './harness.mjs'
import { createAdminAndLogIn, logIn, must, openMenu, seedAssets, toast } from './system-support.mjs'
import { png } from './png.mjs'

const NAME = /^栖簿安备份_\d{8}_\d{6}\.zip$/
const PICTURE = 'data:image/png;base64,' + png(40, 30, [220, 60, 60]).toString('base64')

async function openBackupTab(page) {
  await openMenu(page, '系统设置')
  await page.locator('.settings-tab[data-tab=backup]').click()
  // The form is filled once the stored settings are in.
  await page.locator('.backup-settings input[name=dir]:not([disabled])').waitFor()
}

async function logInAgain(page) {
  await page.locator('.login-heading', { hasText: '登录系统' }).waitFor()
  await logIn(page)
}

appTest('a backup is restored after its preview and confirm, and the later change is gone', async ({ page, server, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [projector] = await seedAssets(ui, [
    { name: '投影仪', price: 4200, owner: '钱七', images: [{ path: '', fileName: 'front.png', data: PICTURE }] },
  ])
  await openBackupTab(page)
  assert.equal(await page.locator('.backup-last-value').textContent(), '暂无备份')

  await page.getByRole('button', { name: '立即备份' }).click()
  const proposed = await ui.answerSave()
  assert.match(proposed, NAME)
  const file = path.join(server.exportDir, proposed)
  await toast(page, `备份成功：${file}`)
  assert.ok(existsSync(file) && statSync(file).size > 0, `${file} was not written`)
  const last = (await page.locator('.backup-last-value').textContent()).trim()
  assert.match(last, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\d+(\.\d)? (B|KB|MB)$/)
  const backedUpAt = last.slice(0, 19)

  // Saved outside the automatic folder, it is still the last backup once the page is reloaded.
  await page.reload()
  await logInAgain(page)
  await openBackupTab(page)
  await page.locator('.backup-last-value', { hasText: backedUpAt }).waitFor()
  assert.equal((await page.locator('.backup-last-value').textContent()).trim(), last)

  // After the backup: the asset changed, its picture removed, and another one registered.
  const before = await must(ui, 'GetAsset', projector)
  assert.equal(before.images.length, 1)
  await must(ui, 'SaveAsset', { ...before, name: '投影仪（已调换）', owner: '孙八', images: [] })
  assert.equal((await must(ui, 'GetAsset', projector)).images.length, 0)
  await seedAssets(ui, [{ name: '打印机', price: 1800 }])
  assert.equal((await must(ui, 'ListAssets', { page: 1, pageSize: 20 })).total, 2)

  // The open dialog offers backups only; the preview names the backup's time and counts.
  await page.getByRole('button', { name: '从备份恢复' }).click()
  const dialog = page.locator('[data-tb-dialog="open"]')
  await dialog.waitFor()
  assert.ok((await dialog.textContent()).includes('栖簿安备份 (*.zip)'))
  await ui.answerOpen(file)
  const preview = page.locator('.backup-preview')
  await preview.waitFor()
  assert.equal(await preview.locator('.preview-time').textContent(), backedUpAt)
  assert.equal(await preview.locator('.card-note').textContent(), proposed)
  const counts = Object.fromEntries(
    await preview.locator('.preview-count').evaluateAll((els) =>
      els.map((e) => [e.querySelector('.preview-count-label').textContent, e.querySelector('.preview-count-num').textContent])),
  )
  assert.equal(counts['资产'], '1')
  assert.equal(counts['账号'], '1')
  assert.equal(counts['图片'], '1')
  assert.equal(counts['附件'], '0')
  assert.equal(counts['维修记录'], '0')
  // That it passed its check is no warning.
  const colour = (sel) => preview.locator(sel).evaluate((e) => getComputedStyle(e).color)
  assert.equal(await colour('.preview-ok'), 'rgb(30, 123, 58)')
  assert.equal(await colour('.preview-warn'), 'rgb(185, 58, 62)')
  // Nothing is restored by the preview itself.
  assert.equal((await must(ui, 'GetAsset', projector)).name, '投影仪（已调换）')

  await preview.getByRole('button', { name: '恢复此备份' }).click()
  const confirm = page.locator('.confirm-mask .modal', { hasText: '从备份恢复' })
  await confirm.getByText('恢复将替换当前全部数据，当前数据会先自动备份。确定要恢复吗？').waitFor()
  assert.match(await confirm.getByRole('button', { name: '恢复', exact: true }).getAttribute('class'), /btn-danger/)
  await confirm.getByRole('button', { name: '恢复', exact: true }).click()
  const notice = page.locator('.login-page .login-info')
  await notice.waitFor()
  assert.equal(await notice.textContent(), '数据已恢复，请重新登录')
  assert.equal(await page.locator('.layout').count(), 0)
  // A mistyped password does not take it away; the next login does.
  await page.locator('input[name=username]').fill('admin')
  await page.locator('input[name=password]').fill('wrong-one')
  await page.click('button[type=submit]')
  await page.locator('.login-page .form-error', { hasText: '用户名或密码错误' }).waitFor()
  assert.equal(await notice.textContent(), '数据已恢复，请重新登录')

  await logInAgain(page)
  const restored = await must(ui, 'GetAsset', projector)
  assert.equal(restored.name, '投影仪')
  assert.equal(restored.owner, '钱七')
  assert.equal(restored.images.length, 1)
  assert.equal(await must(ui, 'ReadAssetImage', restored.images[0].filePath), PICTURE)
  const list = await must(ui, 'ListAssets', { page: 1, pageSize: 20 })
  assert.deepEqual(list.items.map((a) => a.name), ['投影仪'])
  const logged = await must(ui, 'ListLogs', { action: '恢复备份' })
  assert.equal(logged.length, 1)
  assert.ok(logged[0].target.startsWith(`${proposed}（${backedUpAt}）`), logged[0].target)

  // The data replaced was backed up first, into the automatic folder.
  await openBackupTab(page)
  const rows = page.locator('.backup-list tbody tr:not(.table-state)')
  await rows.first().waitFor()
  const assetCounts = await rows.evaluateAll((trs) => trs.map((tr) => tr.querySelectorAll('td')[3]?.textContent.trim()))
  assert.ok(assetCounts.includes('2'), `no automatic backup of the two assets: ${assetCounts}`)
  assert.deepEqual(errors, [])
})

appTest('a file that is no backup is refused and nothing is restored', async ({ page, server, ui }) => {
  const errors = await createAdminAndLogIn(page)
  await openBackupTab(page)
  const bogus = path.join(server.tempDir, '栖簿安备份_20260101_000000.zip')
  writeFileSync(bogus, 'not a zip at all')
  await page.getByRole('button', { name: '从备份恢复' }).click()
  await ui.answerOpen(bogus)
  const shown = page.locator('.toast-error .toast-text')
  await shown.first().waitFor()
  assert.equal(await shown.first().textContent(), '备份文件无效：不是有效的 zip 文件')
  assert.equal(await page.locator('.backup-preview').count(), 0)

  // Another program's zip (a workbook is one) is told apart by its missing manifest.
  const foreign = path.join(server.tempDir, '栖簿安备份_20260102_000000.zip')
  copyFileSync(path.join(ROOT, 'tests', 'data', 'import-libreoffice.xlsx'), foreign)
  await page.getByRole('button', { name: '从备份恢复' }).click()
  await ui.answerOpen(foreign)
  await page.locator('.toast-error .toast-text', { hasText: '不是栖簿安备份' }).waitFor()
  assert.ok((await shown.allTextContents()).includes('备份文件无效：不是栖簿安备份（缺少 manifest.json）'))
  assert.equal(await page.locator('.backup-preview').count(), 0)
  assert.equal(await page.locator('.layout').count(), 1)
  assert.deepEqual(errors, [])
})
