import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import AssetForm from './AssetForm.vue'
import { appState } from '../state.js'
import { deferred, installApp, removeApp, resetAppState, toastMessages } from '../test-support.js'

const categories = [
  { id: 1, name: '电子设备', sort: 1, enabled: true },
  { id: 2, name: '旧分类', sort: 2, enabled: false },
  { id: 3, name: '办公家具', sort: 3, enabled: true },
]
const departments = [
  { id: 1, name: '信息中心', sort: 1, enabled: true },
  { id: 2, name: '撤销部门', sort: 2, enabled: false },
  { id: 3, name: '财务部', sort: 3, enabled: true },
]

const PNG_BYTES = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff]
const PNG_URL = `data:image/png;base64,${btoa(String.fromCharCode(...PNG_BYTES))}`

function storedAsset(extra = {}) {
  return {
    assetNo: 'ZC-2025-0007',
    name: '联想笔记本电脑',
    category: '电子设备',
    model: 'ThinkPad T14',
    brand: '联想',
    dept: '财务部',
    owner: '张三',
    location: '总部 3 楼',
    purchaseDate: '2025-03-14',
    price: 6999,
    status: '维修',
    lifeYears: 4,
    residualRate: 3.5,
    remark: '旧机',
    createdAt: '2025-03-14 09:30:05',
    updatedAt: '2025-03-14 09:30:05',
    images: [
      { id: 1, assetNo: 'ZC-2025-0007', filePath: '/data/images/ZC-2025-0007/a.png', sort: 0, createdAt: '' },
      { id: 2, assetNo: 'ZC-2025-0007', filePath: '/data/images/ZC-2025-0007/b.png', sort: 1, createdAt: '' },
      { id: 3, assetNo: 'ZC-2025-0007', filePath: '/data/images/ZC-2025-0007/c.jpg', sort: 2, createdAt: '' },
    ],
    issued: false,
    ...extra,
  }
}

function backend(extra = {}) {
  return {
    GetNextAssetNo: vi.fn(async () => 'ZC-2025-0008'),
    GetAsset: vi.fn(async () => storedAsset()),
    ReadAssetImage: vi.fn(async (path) => {
      if (path.endsWith('b.png')) throw new Error('图片文件不存在')
      return `data:image/png;base64,${btoa(path)}`
    }),
    SaveAsset: vi.fn(async (input) => ({ ...storedAsset(), ...input })),
    ...extra,
  }
}

async function mountForm(ops, params = {}) {
  appState.user = { username: 'op', name: '操作员', role: 'operator' }
  appState.categories = categories
  appState.departments = departments
  appState.route = 'asset-form'
  appState.params = params
  installApp(ops)
  const w = mount(AssetForm)
  await flushPromises()
  return w
}

function field(w, name) {
  return w.find(`[name=${name}]`)
}

function options(w, name) {
  return field(w, name).findAll('option').map((o) => [o.attributes('value'), o.text()])
}

async function fillValid(w) {
  await field(w, 'name').setValue('  联想笔记本电脑  ')
  await field(w, 'category').setValue('电子设备')
  await field(w, 'dept').setValue('信息中心')
  await field(w, 'owner').setValue(' 张三 ')
  await field(w, 'purchaseDate').setValue('2025-03-14')
  await field(w, 'price').setValue('6999')
}

async function save(w) {
  await w.find('[data-act=save]').trigger('click')
  await flushPromises()
}

// The page's clock is held at the last half minute of a month, so "today" is a known date and
// the next day is in another month.
const NOW = new Date(2026, 2, 31, 23, 59, 30)
const TODAY = '2026-03-31'
const TOMORROW = '2026-04-01'

async function choose(w, files) {
  const input = w.find('input[type=file]')
  Object.defineProperty(input.element, 'files', { value: files, configurable: true })
  await input.trigger('change')
  await flushPromises()
}

function png(name) {
  return new File([new Uint8Array(PNG_BYTES)], name, { type: 'image/png' })
}

function tiles(w) {
  return w.findAll('.picture-tile:not(.picture-add)').map((t) => {
    const img = t.find('img')
    return img.exists() ? [img.attributes('alt'), img.attributes('src')] : ['missing', t.text().replace('×', '')]
  })
}

enableAutoUnmount(afterEach)
beforeEach(() => {
  resetAppState()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(NOW)
})
afterEach(() => {
  removeApp()
  vi.useRealTimers()
})

describe('AssetForm new asset', () => {
  it('previews the next number and starts with the initial values', async () => {
    const ops = backend()
    const w = await mountForm(ops)
    expect(ops.GetNextAssetNo).toHaveBeenCalledWith()
    expect(ops.GetAsset).not.toHaveBeenCalled()
    expect(w.find('.page-title').text()).toBe('← 返回新增资产')
    expect(w.find('.page-desc').text()).toBe('资产编号由系统自动生成，带 * 项为必填')
    expect(w.findAll('.page-actions button').map((b) => b.text())).toEqual(['取消', '保存资产'])
    expect(field(w, 'assetNo').element.value).toBe('ZC-2025-0008')
    expect(field(w, 'assetNo').attributes('readonly')).toBeDefined()
    expect(field(w, 'purchaseDate').element.value).toBe(TODAY)
    expect(field(w, 'purchaseDate').attributes('max')).toBe(TODAY)
    expect(field(w, 'status').element.value).toBe('在用')
    expect(field(w, 'lifeYears').element.value).toBe('5')
    expect(field(w, 'residualRate').element.value).toBe('5')
    expect(field(w, 'price').element.value).toBe('')
    expect(w.find('.form-error').exists()).toBe(false)
  })

  it('lays out the basic-information fields with their labels, limits and placeholders', async () => {
    const w = await mountForm(backend())
    expect(w.findAll('.card-title').map((t) => t.text())).toEqual(['基本信息', '采购与保修', '资产效果图'])
    expect(w.findAll('.asset-grid .form-label').map((l) => l.text())).toEqual([
      '资产编号',
      '*资产名称',
      '*资产分类',
      '规格型号',
      '品牌',
      '*使用部门',
      '*责任人',
      '存放地点',
      '*采购日期',
      '*采购金额（元）',
      '*资产状态',
      '折旧年限（年）',
      '残值率（%）',
      '备注',
    ])
    const attrs = (name, ...keys) => keys.map((k) => field(w, name).attributes(k))
    expect(attrs('name', 'data-maxchars', 'placeholder')).toEqual(['60', '例如：联想笔记本电脑'])
    expect(attrs('model', 'data-maxchars', 'placeholder')).toEqual(['60', '例如：ThinkPad T14'])
    expect(attrs('brand', 'data-maxchars', 'placeholder')).toEqual(['30', '例如：联想'])
    expect(attrs('owner', 'data-maxchars', 'placeholder')).toEqual(['20', '请输入责任人姓名'])
    expect(attrs('location', 'data-maxchars', 'placeholder')).toEqual(['60', '例如：总部 3 楼 302 室'])
    expect(attrs('price', 'type', 'min', 'step', 'placeholder')).toEqual(['number', '0', '0.01', '0.00'])
    expect(attrs('lifeYears', 'type', 'min', 'max', 'step')).toEqual(['number', '1', '30', '1'])
    expect(attrs('residualRate', 'type', 'min', 'max', 'step')).toEqual(['number', '0', '100', '0.01'])
    expect(attrs('remark', 'data-maxchars', 'placeholder')).toEqual(['200', '选填，最多 200 字'])
    expect(field(w, 'remark').element.closest('.form-item').classList.contains('asset-grid-full')).toBe(true)
    expect(w.find('.asset-grid .form-note').text()).toBe('系统自动生成，不可修改')
    expect(options(w, 'category')).toEqual([
      ['', '请选择分类'],
      ['电子设备', '电子设备'],
      ['办公家具', '办公家具'],
    ])
    expect(options(w, 'dept')).toEqual([
      ['', '请选择部门'],
      ['信息中心', '信息中心'],
      ['财务部', '财务部'],
    ])
    expect(options(w, 'status').map((o) => o[0])).toEqual(['在用', '闲置', '维修', '报废'])
    expect(w.find('.card-note').text()).toBe('支持多张图片，单张不超过 5MB')
    expect(w.find('.picture-add').text()).toBe('+添加图片')
    expect(w.find('input[type=file]').attributes('accept')).toBe('image/*')
    expect(w.find('input[type=file]').attributes('multiple')).toBeDefined()
    expect(w.findAll('.form-foot button').map((b) => b.text())).toEqual(['取消', '保存资产'])
  })

  it('saves a new asset with an empty number, trimmed texts, numbers and the new pictures', async () => {
    const ops = backend()
    const w = await mountForm(ops)
    await fillValid(w)
    await field(w, 'model').setValue(' T14 ')
    await field(w, 'brand').setValue(' 联想 ')
    await field(w, 'location').setValue(' 302 室 ')
    await field(w, 'status').setValue('闲置')
    await field(w, 'lifeYears').setValue('8')
    await field(w, 'residualRate').setValue('')
    await field(w, 'remark').setValue(' 备用 ')
    await choose(w, [png('IMG_01.PNG'), png('b.png')])
    await w.findAll('.form-foot button')[1].trigger('click')
    await flushPromises()
    expect(ops.SaveAsset).toHaveBeenCalledTimes(1)
    expect(ops.SaveAsset.mock.calls[0][0]).toEqual({
      assetNo: '',
      name: '联想笔记本电脑',
      category: '电子设备',
      model: 'T14',
      brand: '联想',
      dept: '信息中心',
      owner: '张三',
      location: '302 室',
      purchaseDate: '2025-03-14',
      price: 6999,
      status: '闲置',
      lifeYears: 8,
      residualRate: 0,
      remark: '备用',
      images: [
        { path: '', fileName: 'IMG_01.PNG', data: PNG_URL },
        { path: '', fileName: 'b.png', data: PNG_URL },
      ],
    })
    expect(toastMessages()).toEqual([['success', '资产新增成功']])
    expect([appState.route, appState.params]).toEqual(['assets', {}])
  })

  it('a failed number preview fills the error box and shows an error toast', async () => {
    const w = await mountForm(backend({ GetNextAssetNo: vi.fn(async () => Promise.reject(new Error('数据库已锁定'))) }))
    expect(w.find('.form-error').text()).toBe('数据库已锁定')
    expect(toastMessages()).toEqual([['error', '数据库已锁定']])
  })

  it('取消 and ← 返回 go back to the ledger without saving', async () => {
    const ops = backend()
    for (const sel of ['[data-act=cancel]', '[data-act=cancel-bottom]', 'a.back-link']) {
      const w = await mountForm(ops)
      await field(w, 'name').setValue('x')
      await w.find(sel).trigger('click')
      expect(appState.route).toBe('assets')
      w.unmount()
    }
    expect(ops.SaveAsset).not.toHaveBeenCalled()
  })
})

describe('AssetForm checks', () => {
  // Starting from an empty form and fixing one thing at a time walks the checks in their order.
  it('runs the page-side checks in order, each as a warning and in the error box', async () => {
    const ops = backend()
    const w = await mountForm(ops)
    await field(w, 'purchaseDate').setValue('')
    await field(w, 'lifeYears').setValue('31')
    await field(w, 'residualRate').setValue('101')
    // The remark field takes no 201st character; the check behind it is the rules' own test.
    await field(w, 'remark').setValue('字'.repeat(201))
    expect(field(w, 'remark').element.value).toBe('字'.repeat(200))
    const steps = [
      ['请填写资产名称', () => field(w, 'name').setValue('　 ')],
      ['请填写资产名称', () => field(w, 'name').setValue('笔记本')],
      ['请选择资产分类', () => field(w, 'category').setValue('办公家具')],
      ['请选择使用部门', () => field(w, 'dept').setValue('财务部')],
      ['请填写责任人', () => field(w, 'owner').setValue('  ')],
      ['请填写责任人', () => field(w, 'owner').setValue('李四')],
      ['请选择采购日期', () => field(w, 'purchaseDate').setValue(TOMORROW)],
      ['采购日期不能晚于今天', () => field(w, 'purchaseDate').setValue(TODAY)],
      ['请填写正确的采购金额', () => field(w, 'price').setValue('0')],
      ['请填写正确的采购金额', () => field(w, 'price').setValue('-5')],
      ['采购金额需大于 0', () => field(w, 'price').setValue('12.5')],
      ['折旧年限需为 1 至 30 的整数', () => field(w, 'lifeYears').setValue('2.5')],
      ['折旧年限需为 1 至 30 的整数', () => field(w, 'lifeYears').setValue('0')],
      ['折旧年限需为 1 至 30 的整数', () => field(w, 'lifeYears').setValue('')],
      ['折旧年限需为 1 至 30 的整数', () => field(w, 'lifeYears').setValue('30')],
      ['残值率需在 0 至 100 之间', () => field(w, 'residualRate').setValue('-0.01')],
      ['残值率需在 0 至 100 之间', () => field(w, 'residualRate').setValue('100')],
    ]
    const seen = []
    for (const [message, fix] of steps) {
      appState.toasts.splice(0)
      await save(w)
      seen.push([message, w.find('.form-error').text(), toastMessages()])
      await fix()
    }
    expect(seen).toEqual(steps.map(([m]) => [m, m, [['warn', m]]]))
    expect(ops.SaveAsset).not.toHaveBeenCalled()
    await save(w)
    expect(ops.SaveAsset).toHaveBeenCalledTimes(1)
    expect(ops.SaveAsset.mock.calls[0][0]).toMatchObject({ price: 12.5, lifeYears: 30, residualRate: 100, purchaseDate: TODAY })
    expect(ops.SaveAsset.mock.calls[0][0].remark).toHaveLength(200)
  })

  it('counts the remark in characters, so 200 characters outside the basic plane pass', async () => {
    const ops = backend()
    const w = await mountForm(ops)
    await fillValid(w)
    await field(w, 'remark').setValue('𠀋'.repeat(200))
    await save(w)
    expect(ops.SaveAsset).toHaveBeenCalledTimes(1)
  })

  it('a later save clears the error box of an earlier check', async () => {
    const ops = backend()
    const w = await mountForm(ops)
    await save(w)
    expect(w.find('.form-error').text()).toBe('请填写资产名称')
    await fillValid(w)
    ops.SaveAsset.mockRejectedValueOnce(new Error('资产分类不存在或已停用'))
    await save(w)
    expect(w.find('.form-error').text()).toBe('资产分类不存在或已停用')
  })
})

describe('AssetForm editing', () => {
  it('loads the asset and its pictures one after the other; a missing file keeps its tile', async () => {
    const ops = backend()
    const order = []
    ops.ReadAssetImage.mockImplementation(async (p) => {
      order.push(p)
      if (p.endsWith('b.png')) throw new Error('图片文件不存在')
      return `data:image/png;base64,${btoa(p)}`
    })
    const w = await mountForm(ops, { assetNo: 'ZC-2025-0007' })
    expect(ops.GetAsset).toHaveBeenCalledWith('ZC-2025-0007')
    expect(ops.GetNextAssetNo).not.toHaveBeenCalled()
    expect(order).toEqual([
      '/data/images/ZC-2025-0007/a.png',
      '/data/images/ZC-2025-0007/b.png',
      '/data/images/ZC-2025-0007/c.jpg',
    ])
    expect(w.find('.page-title').text()).toBe('← 返回编辑资产')
    const values = ['assetNo', 'name', 'category', 'model', 'brand', 'dept', 'owner', 'location', 'purchaseDate', 'price', 'status', 'lifeYears', 'residualRate', 'remark'].map(
      (n) => field(w, n).element.value,
    )
    expect(values).toEqual(['ZC-2025-0007', '联想笔记本电脑', '电子设备', 'ThinkPad T14', '联想', '财务部', '张三', '总部 3 楼', '2025-03-14', '6999', '维修', '4', '3.5', '旧机'])
    expect(tiles(w)).toEqual([
      ['资产图片', `data:image/png;base64,${btoa('/data/images/ZC-2025-0007/a.png')}`],
      ['missing', '图片文件已丢失'],
      ['资产图片', `data:image/png;base64,${btoa('/data/images/ZC-2025-0007/c.jpg')}`],
    ])
    expect(toastMessages()).toEqual([])
    expect(w.find('.form-error').exists()).toBe(false)
  })

  it('shows the loading text in place of the fields and disables saving meanwhile', async () => {
    const d = deferred()
    const w = await mountForm(backend({ GetAsset: vi.fn(() => d.promise) }), { assetNo: 'ZC-2025-0007' })
    expect(w.find('.form-loading').text()).toBe('正在加载资产信息…')
    expect(w.find('.asset-grid').exists()).toBe(false)
    expect(w.find('[data-act=save]').attributes('disabled')).toBeDefined()
    d.resolve(storedAsset({ images: [] }))
    await flushPromises()
    expect(w.find('.form-loading').exists()).toBe(false)
    expect(w.find('[data-act=save]').attributes('disabled')).toBeUndefined()
  })

  it('keeps a disabled category and department first in the choices', async () => {
    const ops = backend({ GetAsset: vi.fn(async () => storedAsset({ category: '旧分类', dept: '撤销部门', images: [] })) })
    const w = await mountForm(ops, { assetNo: 'ZC-2025-0007' })
    expect(options(w, 'category').map((o) => o[0])).toEqual(['', '旧分类', '电子设备', '办公家具'])
    expect(options(w, 'dept').map((o) => o[0])).toEqual(['', '撤销部门', '信息中心', '财务部'])
    expect(field(w, 'category').element.value).toBe('旧分类')
    ops.SaveAsset.mockRejectedValueOnce(new Error('资产分类不存在或已停用'))
    await save(w)
    expect(ops.SaveAsset.mock.calls[0][0]).toMatchObject({ category: '旧分类', dept: '撤销部门' })
    expect(w.find('.form-error').text()).toBe('资产分类不存在或已停用')
    expect(appState.route).toBe('asset-form')
  })

  it('saves kept pictures by path and new ones by name and data, removed ones left out', async () => {
    const ops = backend()
    const w = await mountForm(ops, { assetNo: 'ZC-2025-0007' })
    await choose(w, [png('new1.png'), png('new2.png')])
    // Remove the first kept picture and the first new one.
    await w.findAll('.picture-tile.kept .picture-remove')[0].trigger('click')
    await w.findAll('.picture-tile.added .picture-remove')[0].trigger('click')
    expect(w.findAll('.picture-remove').map((b) => b.attributes('title'))).toEqual(['删除图片', '删除图片', '删除图片'])
    expect(tiles(w).map((t) => t[0])).toEqual(['missing', '资产图片', '待上传图片'])
    await field(w, 'owner').setValue('王五')
    await save(w)
    expect(ops.SaveAsset.mock.calls[0][0]).toEqual({
      assetNo: 'ZC-2025-0007',
      name: '联想笔记本电脑',
      category: '电子设备',
      model: 'ThinkPad T14',
      brand: '联想',
      dept: '财务部',
      owner: '王五',
      location: '总部 3 楼',
      purchaseDate: '2025-03-14',
      price: 6999,
      status: '维修',
      lifeYears: 4,
      residualRate: 3.5,
      remark: '旧机',
      images: [
        { path: '/data/images/ZC-2025-0007/b.png', fileName: '', data: '' },
        { path: '/data/images/ZC-2025-0007/c.jpg', fileName: '', data: '' },
        { path: '', fileName: 'new2.png', data: PNG_URL },
      ],
    })
    expect(toastMessages()).toEqual([['success', '资产信息已保存']])
    expect(appState.route).toBe('assets')
  })

  it('while saving the button reads 保存中… and is disabled; a failure keeps every value and picture', async () => {
    const d = deferred()
    const ops = backend({ SaveAsset: vi.fn(() => d.promise) })
    const w = await mountForm(ops, { assetNo: 'ZC-2025-0007' })
    await choose(w, [png('new1.png')])
    await field(w, 'name').setValue('新名字')
    await w.find('[data-act=save]').trigger('click')
    expect(w.find('[data-act=save]').text()).toBe('保存中…')
    expect(w.find('[data-act=save]').attributes('disabled')).toBeDefined()
    expect(w.find('[data-act=save-bottom]').text()).toBe('保存资产')
    expect(w.find('[data-act=save-bottom]').attributes('disabled')).toBeDefined()
    await w.find('[data-act=save-bottom]').trigger('click')
    expect(ops.SaveAsset).toHaveBeenCalledTimes(1)
    d.reject(new Error('资产保存失败：database is locked'))
    await flushPromises()
    expect(w.find('.form-error').text()).toBe('资产保存失败：database is locked')
    expect(toastMessages()).toEqual([['error', '资产保存失败：database is locked']])
    expect(appState.route).toBe('asset-form')
    expect(field(w, 'name').element.value).toBe('新名字')
    expect(tiles(w)).toHaveLength(4)
    expect(w.find('[data-act=save]').text()).toBe('保存资产')
    expect(w.find('[data-act=save]').attributes('disabled')).toBeUndefined()
  })

  it('a failed load puts the message into the error box', async () => {
    const w = await mountForm(backend({ GetAsset: vi.fn(async () => Promise.reject(new Error('资产不存在或已被删除'))) }), {
      assetNo: 'ZC-2025-0099',
    })
    expect(w.find('.form-error').text()).toBe('资产不存在或已被删除')
    expect(toastMessages()).toEqual([['error', '资产不存在或已被删除']])
  })
})

describe('AssetForm pictures', () => {
  it('skips a non-image and a file over 5 MB with their own warnings and takes the others', async () => {
    const w = await mountForm(backend())
    const big = new File([new Uint8Array(5 * 1024 * 1024 + 1)], '大照片.jpg', { type: 'image/jpeg' })
    const exact = new File([new Uint8Array(5 * 1024 * 1024)], 'exact.jpg', { type: 'image/jpeg' })
    const text = new File(['hello'], '说明.txt', { type: 'text/plain' })
    await choose(w, [big, png('ok.png'), text, exact])
    expect(toastMessages()).toEqual([
      ['warn', '图片 大照片.jpg 超过 5MB，请压缩后再上传'],
      ['warn', '文件 说明.txt 不是图片格式'],
    ])
    expect(w.findAll('.picture-tile.added').map((t) => t.attributes('data-file'))).toEqual(['ok.png', 'exact.jpg'])
    const exactUrl = w.findAll('.picture-tile.added img')[1].attributes('src')
    expect(exactUrl.startsWith('data:image/jpeg;base64,')).toBe(true)
    expect(atob(exactUrl.slice('data:image/jpeg;base64,'.length)).length).toBe(5 * 1024 * 1024)
  })

  it('a 6 MB photograph and a text file together give two warnings and add nothing', async () => {
    const w = await mountForm(backend())
    const big = new File([new Uint8Array(6 * 1024 * 1024)], 'photo.jpg', { type: 'image/jpeg' })
    await choose(w, [big, new File(['x'], 'a.txt', { type: 'text/plain' })])
    expect(toastMessages()).toEqual([
      ['warn', '图片 photo.jpg 超过 5MB，请压缩后再上传'],
      ['warn', '文件 a.txt 不是图片格式'],
    ])
    expect(w.findAll('.picture-tile.added')).toHaveLength(0)
  })

  it('resets the chooser, so the same picture chosen twice is added twice', async () => {
    const w = await mountForm(backend())
    const file = png('same.png')
    // A browser keeps the last choice in the input's value until the page clears it.
    const input = w.find('input[type=file]').element
    let value = ''
    Object.defineProperty(input, 'value', {
      configurable: true,
      get: () => value,
      set: (v) => {
        value = v
      },
    })
    value = 'C:\\fakepath\\same.png'
    await choose(w, [file])
    expect(value).toBe('')
    value = 'C:\\fakepath\\same.png'
    await choose(w, [file])
    expect(value).toBe('')
    expect(tiles(w)).toEqual([
      ['待上传图片', PNG_URL],
      ['待上传图片', PNG_URL],
    ])
  })

  it('the add tile opens the file chooser; a click on a picture enlarges it', async () => {
    const w = await mountForm(backend(), { assetNo: 'ZC-2025-0007' })
    const click = vi.fn()
    w.find('input[type=file]').element.click = click
    await w.find('.picture-add').trigger('click')
    expect(click).toHaveBeenCalledTimes(1)
    await w.findAll('.picture-tile.kept img')[1].trigger('click')
    const preview = w.find('.picture-preview')
    expect(preview.find('.modal-title').text()).toBe('图片预览')
    expect(preview.find('.modal').classes()).toContain('modal-wide')
    expect(preview.find('.preview-body img').attributes('src')).toBe(`data:image/png;base64,${btoa('/data/images/ZC-2025-0007/c.jpg')}`)
    await preview.find('.modal-close').trigger('click')
    expect(w.find('.picture-preview').exists()).toBe(false)
  })
})
