import { readFileSync } from 'node:fs'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The program's version is set once, in CMake's project(): the build tree passes it in
// TB_VERSION; the unit tests and a bare `vite build` read it from the same line.
function programVersion() {
  if (process.env.TB_VERSION) return process.env.TB_VERSION
  const cmake = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8')
  const m = /^project\(\s*tallowbrook\s+VERSION\s+([0-9.]+)/m.exec(cmake)
  if (!m) throw new Error('no project(tallowbrook VERSION …) line in CMakeLists.txt')
  return m[1]
}

// One page, one script, one style sheet and the logo: the executable embeds exactly these.
// The build tree passes its own --outDir, so parallel builds never share a dist folder.
export default defineConfig({
  plugins: [vue()],
  define: { __TB_VERSION__: JSON.stringify(programVersion()) },
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index.js',
        assetFileNames: (info) =>
          (info.names?.[0] ?? info.name ?? '').endsWith('.css') ? 'assets/index.css' : 'assets/[name][extname]',
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.js'],
  },
})
