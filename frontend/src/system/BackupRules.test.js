import { describe, expect, it } from 'vitest'
import { backupSettingsProblem, countOf, formatSize, newestBackup, settingsCopy } from './BackupRules.js'

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [1.25 * 1024 ** 3, '1.3 GB'],
    [2 * 1024 ** 4, '2.0 TB'],
    [3 * 1024 ** 5, '3072.0 TB'],
    [undefined, '0 B'],
    [-5, '0 B'],
    ['abc', '0 B'],
  ])('%j bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text)
  })
})

describe('newestBackup', () => {
  const a = { createdAt: '2026-12-20 08:00:00' }
  const b = { createdAt: '2026-12-21 07:59:59' }
  const broken = { createdAt: '2026-12-22 00:00:00', error: '备份文件无效：清单缺失' }
  it.each([
    ['nothing', [], null],
    ['one', [a], a],
    ['the later of two', [a, b], b],
    ['skipping null and unreadable ones', [null, broken, a], a],
    ['skipping one without a time', [{ file: 'x.zip' }, a], a],
  ])('%s', (_, infos, expected) => {
    expect(newestBackup(...infos)).toBe(expected)
  })
})

describe('countOf', () => {
  it.each([
    [{ counts: { assets: 4 } }, 'assets', 4],
    [{ counts: { assets: 4 } }, 'images', 0],
    [{}, 'assets', 0],
    [null, 'assets', 0],
  ])('%j %s is %d', (info, key, n) => {
    expect(countOf(info, key)).toBe(n)
  })
})

describe('backupSettingsProblem', () => {
  const ok = { dir: '/data/backups', keep: 30, daily: true }
  it.each([
    ['valid', {}, ''],
    ['keep 1', { keep: 1 }, ''],
    ['keep 365 as typed text', { keep: '365' }, ''],
    ['an empty folder', { dir: '' }, '请填写备份目录'],
    ['a blank folder', { dir: ' \t' }, '请填写备份目录'],
    ['a blank folder before a bad keep', { dir: ' ', keep: 0 }, '请填写备份目录'],
    ['keep missing', { keep: undefined }, '保留份数需在 1 至 365 之间'],
    ['keep empty', { keep: '' }, '保留份数需在 1 至 365 之间'],
    ['keep 0', { keep: 0 }, '保留份数需在 1 至 365 之间'],
    ['keep 366', { keep: 366 }, '保留份数需在 1 至 365 之间'],
    ['keep 1.5', { keep: 1.5 }, '保留份数需在 1 至 365 之间'],
    ['keep not a number', { keep: 'abc' }, '保留份数需在 1 至 365 之间'],
  ])('%s', (_, change, message) => {
    expect(backupSettingsProblem({ ...ok, ...change })).toBe(message)
  })
})

describe('settingsCopy', () => {
  it.each([
    [{ dir: '/b', keep: 7, daily: 1 }, { dir: '/b', keep: 7, daily: true }],
    [null, { dir: '', keep: 30, daily: false }],
    [{}, { dir: '', keep: 30, daily: false }],
  ])('%j copies as %j', (s, form) => {
    expect(settingsCopy(s)).toEqual(form)
  })
})
