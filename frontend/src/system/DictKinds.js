// The two dictionaries of the settings screen: their operations and every text they show.

export const dictKinds = {
  category: {
    tab: '资产分类',
    title: '资产分类',
    count: (n) => `共 ${n} 个分类，停用的分类不会出现在新增资产下拉中`,
    placeholder: '输入新的资产分类名称',
    addText: '+ 新增分类',
    emptyText: '暂无资产分类',
    needName: '请输入资产分类名称',
    added: '资产分类已新增',
    blankName: '分类名称不能为空',
    saved: '资产分类已保存',
    deleteTitle: '删除资产分类',
    deleteMessage: (name) => `确定删除分类「${name}」吗？已被资产使用的分类不可删除，可改为停用。`,
    deleted: '资产分类已删除',
    list: 'GetCategories',
    save: 'SaveCategory',
    remove: 'DeleteCategory',
  },
  department: {
    tab: '部门信息',
    title: '部门信息',
    count: (n) => `共 ${n} 个部门`,
    placeholder: '输入新的部门名称',
    addText: '+ 新增部门',
    emptyText: '暂无部门信息',
    needName: '请输入部门名称',
    added: '部门已新增',
    blankName: '部门名称不能为空',
    saved: '部门信息已保存',
    deleteTitle: '删除部门',
    deleteMessage: (name) => `确定删除部门「${name}」吗？已被资产使用的部门不可删除，可改为停用。`,
    deleted: '部门已删除',
    list: 'GetDepartments',
    save: 'SaveDepartment',
    remove: 'DeleteDepartment',
  },
}

// Editable copies of the entries, in the order received.
export function dictRows(list) {
  return (Array.isArray(list) ? list : []).map((o) => ({ id: o.id, name: o.name ?? '', enabled: !!o.enabled }))
}
