// Counting by camera: Chromium's fake camera plays a video made with ffmpeg from the labels
// the program prints (the Code 128 barcode of one asset, then the QR Code of another); the
// page decodes both into the sheet. Without a camera the dialog says so and the box still works.
import { execFileSync } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { createRequire } from 'node:module'
import test, { after } from 'node:test'
import { ROOT, appTest, chromiumPath, expect as assert, startServer, uiHelpers } from './harness.mjs'
import { createAdminAndLogIn, localDate, logIn, must, openMenu, seedAssets } from './movements-support.mjs'

const require = createRequire(path.join(ROOT, 'frontend', 'package.json'))
const { chromium } = require('playwright-core')

const work = mkdtempSync(path.join(tmpdir(), 'tallowbrook-camera-'))
after(() => rmSync(work, { recursive: true, force: true }))

async function openSheet(page, takeNo) {
  await openMenu(page, '资产盘点')
  await page.locator('.stocktake-table tr', { hasText: takeNo }).locator('[data-act=open]').click()
  await page.locator('input[name=scanCode]').waitFor()
}

function pngOf(dataUrl, name) {
  const file = path.join(work, name)
  writeFileSync(file, Buffer.from(dataUrl.replace(/^data:image\/png;base64,/, ''), 'base64'))
  return file
}

// Each picture scaled up sharply onto a white 640×480 frame, 1.5 s each, as the camera's video.
function cameraVideo(pictures) {
  const out = path.join(work, 'labels.y4m')
  const inputs = pictures.flatMap((p) => ['-loop', '1', '-t', '1.5', '-i', p])
  const frame = 'scale=520:360:force_original_aspect_ratio=decrease:flags=neighbor,pad=640:480:(ow-iw)/2:(oh-ih)/2:white,setsar=1'
  const chains = pictures.map((_, i) => `[${i}]${frame}[v${i}]`).join(';')
  const joined = pictures.map((_, i) => `[v${i}]`).join('') + `concat=n=${pictures.length}:v=1[v]`
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...inputs, '-filter_complex', `${chains};${joined}`, '-map', '[v]', '-r', '10', '-pix_fmt', 'yuv420p', out])
  return out
}

test('a stocktake is counted by camera from printed labels', { timeout: 120000 }, async () => {
  const server = await startServer()
  let b = null
  try {
    // The first page only prepares: the assets, the stocktake and the label pictures.
    const args = ['--disable-gpu', '--disable-dev-shm-usage', '--lang=zh-CN', '--use-fake-device-for-media-stream']
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox')
    const prep = await chromium.launch({ executablePath: chromiumPath(), headless: true, args })
    let a1, a2, takeNo, labels
    try {
      const page = await (await prep.newContext({ locale: 'zh-CN' })).newPage()
      await page.goto(server.url)
      await page.waitForFunction(() => typeof window.App === 'object')
      await createAdminAndLogIn(page)
      const ui = uiHelpers(page)
      ;[a1, a2] = await seedAssets(ui, [
        { name: '联想笔记本', dept: '信息中心' },
        { name: '交换机', dept: '信息中心' },
      ])
      takeNo = (await must(ui, 'CreateStocktake', { name: '摄像头盘点', takeDate: localDate(), scopeType: '按部门', scopeValue: '信息中心' })).take.takeNo
      labels = await must(ui, 'GenerateAssetLabels', [a1, a2])
      await must(ui, 'Logout')
    } finally {
      await prep.close()
    }
    const video = cameraVideo([pngOf(labels[0].barcode, 'barcode.png'), pngOf(labels[1].qrCode, 'qr.png')])

    b = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: [...args, `--use-file-for-fake-video-capture=${video}`] })
    const context = await b.newContext({ locale: 'zh-CN', viewport: { width: 1280, height: 820 } })
    await context.grantPermissions(['camera'])
    const page = await context.newPage()
    const errors = []
    page.on('pageerror', (e) => errors.push(e.message))
    // The decoder comes from the page itself, never from elsewhere.
    const foreign = []
    page.on('request', (r) => {
      if (!r.url().startsWith(new URL(server.url).origin)) foreign.push(r.url())
    })
    await page.goto(server.url)
    await logIn(page)
    await openSheet(page, takeNo)

    await page.getByRole('button', { name: '摄像头扫码' }).click()
    const dialog = page.locator('.modal', { hasText: '摄像头扫码' })
    await dialog.locator('video').waitFor()
    // Both labels pass by in the video; each is counted once although seen many times.
    await page.locator('[data-figure=scanned]', { hasText: '已扫描 2 / 2' }).waitFor({ timeout: 30000 })
    await page.locator(`.line-table tr[data-asset="${a1}"].line-scanned`).waitFor()
    await page.locator(`.line-table tr[data-asset="${a2}"].line-scanned`).waitFor()
    await dialog.getByRole('button', { name: '关闭' }).click()
    await dialog.waitFor({ state: 'detached' })
    assert.equal(await page.locator('input[name=scanCode]').evaluate((el) => el === document.activeElement), true)

    await page.waitForFunction(
      async ([no]) => (await window.App.GetStocktake(no)).items.every((i) => i.scannedAt),
      [takeNo],
    )
    assert.deepEqual(foreign, [])
    assert.deepEqual(errors, [])
  } finally {
    if (b) await b.close()
    await server.stop()
  }
})

appTest('without a camera the dialog says so and the scan box still works', async ({ page, ui }) => {
  const errors = await createAdminAndLogIn(page)
  const [a1] = await seedAssets(ui, [{ name: '联想笔记本', dept: '信息中心' }])
  const { take } = await must(ui, 'CreateStocktake', { name: '无摄像头', takeDate: localDate(), scopeType: '按部门', scopeValue: '信息中心' })
  await openSheet(page, take.takeNo)
  await page.getByRole('button', { name: '摄像头扫码' }).click()
  const dialog = page.locator('.modal', { hasText: '摄像头扫码' })
  await dialog.locator('.camera-problem', { hasText: '未检测到可用的摄像头' }).waitFor()
  await dialog.getByRole('button', { name: '关闭' }).click()
  await dialog.waitFor({ state: 'detached' })
  await page.keyboard.type(a1)
  await page.keyboard.press('Enter')
  await page.locator('[data-figure=scanned]', { hasText: '已扫描 1 / 1' }).waitFor()
  assert.deepEqual(errors, [])
})
