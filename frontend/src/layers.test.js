import { describe, expect, it } from 'vitest'
import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { join, posix } from 'node:path'

// The page's layers, highest first: a module may import its own layer or a lower one, never a
// higher. A root file not named here is a cross-cutting module; a folder not named here has no
// layer until it is given one.
const LAYERS = [
  { name: 'the app', files: ['App.vue', 'main.js', 'routes.js'], folders: ['frame'] },
  { name: 'screens', folders: ['screens'] },
  { name: 'features', folders: ['ledger', 'maintenance', 'movements', 'print', 'reports', 'scanning', 'system'] },
  { name: 'shared widgets', folders: ['components'] },
  { name: 'cross-cutting modules', root: true, folders: ['assets'] },
]

const SRC = import.meta.dirname

// A test may import whatever it tests.
const isTest = (file) => file.endsWith('.test.js')

function layerOf(file) {
  const [top, ...rest] = file.split('/')
  const rank = LAYERS.findIndex((l) => (rest.length ? l.folders.includes(top) : l.files?.includes(top)))
  if (rank >= 0) return rank
  return rest.length ? null : LAYERS.findIndex((l) => l.root)
}

// The relative specifiers a module's script imports (static, side-effect and dynamic imports alike).
function specifiersOf(text, file) {
  const script = file.endsWith('.vue')
    ? Array.from(text.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g), (m) => m[1]).join('\n')
    : text
  return Array.from(script.matchAll(/(?:\bfrom|\bimport)\s*\(?\s*['"](\.{1,2}\/[^'"]+)['"]/g), (m) => m[1])
}

// Every import against the layers: one line a fault, none when all is well. `modules` lists
// { file, imports } with paths below src/, imports already resolved.
function layerFaults(modules) {
  const faults = []
  const name = (rank) => LAYERS[rank].name
  for (const { file, imports } of modules) {
    const own = layerOf(file)
    if (own === null) {
      faults.push(`${file}: its folder has no layer`)
      continue
    }
    if (isTest(file)) continue
    for (const target of imports) {
      const rank = layerOf(target)
      if (rank !== null && rank < own) faults.push(`${file} (${name(own)}) imports ${target} (${name(rank)})`)
    }
  }
  return faults
}

function pageFiles(dir = SRC, under = '') {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const rel = under ? `${under}/${e.name}` : e.name
    if (e.isDirectory()) return pageFiles(join(dir, e.name), rel)
    return /\.(js|vue)$/.test(e.name) ? [rel] : []
  })
}

// This file is left out: its samples below are text, not imports.
const SELF = 'layers.test.js'

function pageModules() {
  return pageFiles().filter((file) => file !== SELF).map((file) => ({
    file,
    imports: specifiersOf(readFileSync(join(SRC, file), 'utf8'), file).map((s) =>
      posix.normalize(posix.join(posix.dirname(file), s)),
    ),
  }))
}

describe('the page imports downward only', () => {
  it('every module of the page keeps to its layer', () => {
    const modules = pageModules()
    expect(modules.length).toBeGreaterThan(100)
    expect(layerFaults(modules)).toEqual([])
  })

  it('every relative import names a file of the page', () => {
    const missing = pageModules().flatMap(({ file, imports }) =>
      imports.filter((t) => t.startsWith('..') || !existsSync(join(SRC, t))).map((t) => `${file} imports ${t}`),
    )
    expect(missing).toEqual([])
  })

  it.each([
    ['a widget importing a screen', 'components/Bad.vue', 'screens/Assets.vue', ['components/Bad.vue (shared widgets) imports screens/Assets.vue (screens)']],
    ['a feature importing a screen', 'print/Bad.vue', 'screens/Assets.vue', ['print/Bad.vue (features) imports screens/Assets.vue (screens)']],
    ['a feature importing the routes', 'movements/bad.js', 'routes.js', ['movements/bad.js (features) imports routes.js (the app)']],
    ['a screen importing the app', 'screens/Bad.vue', 'App.vue', ['screens/Bad.vue (screens) imports App.vue (the app)']],
    ['a cross-cutting module importing a widget', 'bad.js', 'components/Modal.vue', ['bad.js (cross-cutting modules) imports components/Modal.vue (shared widgets)']],
    ['a widget importing a feature', 'components/Bad.vue', 'print/LabelCard.vue', ['components/Bad.vue (shared widgets) imports print/LabelCard.vue (features)']],
    ['a module in a folder without a layer', 'misc/bad.js', 'format.js', ['misc/bad.js: its folder has no layer']],
    ['a feature importing another feature', 'print/slips.js', 'ledger/AssetCard.js', []],
    ['a screen importing a feature and below', 'screens/Good.vue', 'print/LabelCard.vue', []],
    ['the frame importing the routes', 'frame/AppSidebar.vue', 'routes.js', []],
    ['a widget importing the logo', 'components/Good.vue', 'assets/chenglan-logo.png', []],
    ['a test importing the screen it mounts', 'ledger/Good.test.js', 'screens/AssetForm.vue', []],
  ])('the check itself: %s', (_, file, target, faults) => {
    expect(layerFaults([{ file, imports: [target] }])).toEqual(faults)
  })

  it('the check reads the imports of a script, not of its template', () => {
    const vue = [
      '<script setup>',
      "import A from './A.vue'",
      "import { b } from '../b.js'",
      "import 'vue'",
      '</script>',
      "<template><p>import x from './x.js'</p></template>",
    ].join('\n')
    expect(specifiersOf(vue, 'screens/X.vue')).toEqual(['./A.vue', '../b.js'])
    const js = "import './styles.css'\nexport { c } from './c.js'\nconst d = await import('./d.js')\n"
    expect(specifiersOf(js, 'main.js')).toEqual(['./styles.css', './c.js', './d.js'])
  })
})
