import { afterEach, describe, expect, it, vi } from 'vitest'
import { formatMoney, monthText, roleText, shortMoney, statusColor, todayText, yuan } from './format.js'

describe('formatMoney', () => {
  it.each([
    [1234567.5, '1,234,567.50'],
    [0.5, '0.50'],
    [1000, '1,000.00'],
    [undefined, '0.00'],
    [null, '0.00'],
    [0, '0.00'],
    ['', '0.00'],
    ['abc', '0.00'],
    ['2500.4', '2,500.40'],
    [12.345, '12.35'],
    [999.999, '1,000.00'],
    [-1234.5, '-1,234.50'],
    [-0.001, '0.00'],
    [100000000, '100,000,000.00'],
  ])('formatMoney(%j) is %s', (v, text) => {
    expect(formatMoney(v)).toBe(text)
  })
})

describe('yuan', () => {
  it.each([
    [1234567.5, '¥1,234,567.50'],
    [null, '¥0.00'],
    [-0.001, '¥0.00'],
  ])('yuan(%j) is %s', (v, text) => {
    expect(yuan(v)).toBe(text)
  })
})

describe('todayText and monthText', () => {
  afterEach(() => vi.useRealTimers())

  it.each([
    [new Date(2026, 2, 5, 23, 59, 59), '2026-03-05', '2026-03'],
    [new Date(2026, 11, 31, 0, 0, 1), '2026-12-31', '2026-12'],
    [new Date(2027, 0, 1, 0, 0, 0), '2027-01-01', '2027-01'],
  ])('at %s give %s and %s', (now, day, month) => {
    vi.useFakeTimers()
    vi.setSystemTime(now)
    expect(todayText()).toBe(day)
    expect(monthText()).toBe(month)
  })
})

describe('roleText', () => {
  it.each([
    ['admin', '管理员'],
    ['operator', '普通操作员'],
    ['Admin', '普通操作员'],
    ['', '普通操作员'],
    [undefined, '普通操作员'],
  ])('roleText(%j) is %s', (role, text) => {
    expect(roleText(role)).toBe(text)
  })
})

describe('statusColor', () => {
  it.each([
    ['在用', 'green'],
    ['已归还', 'green'],
    ['已完成', 'green'],
    ['正常', 'green'],
    ['启用', 'green'],
    ['已提足', 'green'],
    ['领用中', 'blue'],
    ['进行中', 'blue'],
    ['维修', 'orange'],
    ['盘盈', 'orange'],
    ['报废', 'red'],
    ['盘亏', 'red'],
    ['停用', 'red'],
    ['闲置', 'gray'],
    ['', 'gray'],
    [undefined, 'gray'],
    ['toString', 'gray'],
    ['在用 ', 'gray'],
  ])('statusColor(%j) is %s', (word, colour) => {
    expect(statusColor(word)).toBe(colour)
  })
})

describe('shortMoney', () => {
  it.each([
    [99999999.99, '99,999,999.99'],
    [100000000, '1.00 亿'],
    [123456789012.34, '1,234.57 亿'],
    [-250000000, '-2.50 亿'],
    [999999999999.99, '10,000.00 亿'],
    [1e12, '1.00 万亿'],
    [2123456789012.32, '2.12 万亿'],
    [1e16, '10,000.00 万亿'],
    [null, '0.00'],
    ['abc', '0.00'],
  ])('shortMoney(%j) is %s', (v, text) => {
    expect(shortMoney(v)).toBe(text)
  })
})
