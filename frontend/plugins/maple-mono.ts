import { createReadStream } from 'node:fs'
import { cp } from 'node:fs/promises'
import { createRequire } from 'node:module'
import path from 'node:path'
import type { Plugin } from 'vite'

// The font ships as ~230 woff2 subsets plus a 160 kB stylesheet of @font-face rules with
// unicode ranges, so the web view only fetches the subsets whose glyphs are on screen.
// Bundling those rules into our own stylesheet would triple its size, so the whole folder
// is served as it is under /fonts and linked from the document on its own.
const require = createRequire(import.meta.url)
const sourceDir = path.dirname(
  require.resolve('@chinese-fonts/maple-mono-cn/dist/MapleMono-CN-Regular/result.css'),
)
const licenceFile = path.join(sourceDir, '..', '..', 'LICENSE')
const urlDir = '/fonts/maple-mono-cn/'
const stylesheet = `${urlDir}result.css`

const contentTypes: Record<string, string> = {
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
}

export function mapleMono(): Plugin {
  let outDir = 'dist'
  return {
    name: 'tallyglass-maple-mono',
    configResolved(config) {
      outDir = path.resolve(config.root, config.build.outDir)
    },
    transformIndexHtml() {
      return [{ tag: 'link', attrs: { rel: 'stylesheet', href: stylesheet }, injectTo: 'head' }]
    },
    configureServer(server) {
      server.middlewares.use(urlDir, (req, res, next) => {
        const name = path.basename((req.url ?? '').split('?')[0] ?? '')
        const type = contentTypes[path.extname(name)]
        if (!type) return next()
        res.setHeader('Content-Type', type)
        createReadStream(path.join(sourceDir, name))
          .on('error', () => next())
          .pipe(res)
      })
    },
    async writeBundle() {
      const target = path.join(outDir, urlDir)
      await cp(sourceDir, target, {
        recursive: true,
        filter: (src) => src === sourceDir || /\.(css|woff2)$/.test(src),
      })
      await cp(licenceFile, path.join(target, 'LICENSE'))
    },
  }
}
