// Product and maker texts shown in the header, on the login card and in the footer.
export const PRODUCT_NAME = '栖簿安 Tallowbrook'
export const MAKER_NAME = '澄岚软件'
export const DEVELOPER_LINE = '开发者：澄岚　·　联系电话：400-000-0000'
// __TB_VERSION__ is the program's version, put in by the build (vite.config.js).
export const VERSION_LINE = `本地单机 · 离线运行　v${__TB_VERSION__}`
