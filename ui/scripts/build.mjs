// Builds the whole page into ui/dist/: index.html, index.js (ESM entry, code-split chunks),
// conversion-worker.js (the module worker that lexes documents too slow for the page),
// index.css (bundled interface fonts, then the page's own styles), katex.css (the math styles,
// loaded with the math library), the diagram library as a classic script (loaded when a
// diagram is first shown), and the font files. Everything is served from the page's own
// origin; nothing refers to an outside font or script host.
import { build } from 'esbuild';
import { copyFile, mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const distDir = join(uiDir, 'dist');
const fontsDir = join(distDir, 'fonts');
const modulesDir = join(uiDir, 'node_modules');

/** Interface font families and the weights the styles use. */
const INTERFACE_FONTS = [
  { pkg: '@fontsource/jetbrains-mono', weights: [400, 500, 600, 700] },
  { pkg: '@fontsource/outfit', weights: [300, 400, 500, 600, 700] },
  { pkg: '@fontsource/sora', weights: [400, 500, 600, 700] },
];

/**
 * The faces the window's first frame shows whatever is open: the sidebar's and the empty
 * state's text, the status line and the empty state's title. Preloaded, they have arrived by
 * the page's first layout, so WebKit never resolves the stacks' fallback families (a few
 * fontconfig look-ups that cost tens of milliseconds in a fresh web process).
 */
const FIRST_FRAME_FONTS = [
  'outfit-latin-400-normal.woff2',
  'outfit-latin-500-normal.woff2',
  'jetbrains-mono-latin-400-normal.woff2',
  'jetbrains-mono-latin-500-normal.woff2',
  'sora-latin-600-normal.woff2',
];

/** Own styles that must come first (tokens, then base rules); the rest follow by name. */
const LEADING_STYLES = ['themes.css', 'base.css'];

async function bundleScripts() {
  const result = await build({
    absWorkingDir: uiDir,
    // The conversion worker is an entry of its own (a worker runs a script file of the page's
    // origin, never a blob under the page's policy); it shares the converter's chunks with the page.
    entryPoints: { index: 'src/index.ts', 'conversion-worker': 'src/preview/conversion-worker-main.ts' },
    outdir: distDir,
    bundle: true,
    format: 'esm',
    splitting: true,
    chunkNames: 'chunk-[hash]',
    entryNames: '[name]',
    target: 'es2022',
    minify: true,
    legalComments: 'none',
    logLevel: 'warning',
    metafile: true,
  });
  return result.metafile.outputs;
}

/**
 * The page with a preload link for each font of the first frame, and a module preload link
 * for every chunk the entry imports statically, so the web view fetches and compiles them
 * while it still parses the entry instead of after it.
 */
async function writePage(outputs) {
  const entry = outputs['dist/index.js'];
  const chunks = (entry?.imports ?? [])
    .filter((imported) => imported.kind === 'import-statement')
    .map((imported) => imported.path.replace(/^dist\//, ''));
  const fonts = new Set(await readdir(fontsDir));
  const missing = FIRST_FRAME_FONTS.filter((font) => !fonts.has(font));
  if (missing.length > 0) throw new Error(`first-frame fonts not built: ${missing.join(', ')}`);
  const links = [
    ...FIRST_FRAME_FONTS.map((font) => `<link rel="preload" href="fonts/${font}" as="font" type="font/woff2" crossorigin>`),
    ...chunks.map((chunk) => `<link rel="modulepreload" href="${chunk}">`),
  ].join('\n');
  const html = await readFile(join(uiDir, 'index.html'), 'utf8');
  const marker = '<link rel="stylesheet" href="index.css">';
  if (!html.includes(marker)) throw new Error(`index.html lacks ${marker}`);
  await writeFile(join(distDir, 'index.html'), html.replace(marker, `${marker}\n${links}`));
}

async function copyDiagramLibrary() {
  await copyFile(join(modulesDir, 'mermaid/dist/mermaid.min.js'), join(distDir, 'mermaid.min.js'));
}

async function mathStyles() {
  const katexDist = join(modulesDir, 'katex/dist');
  const fontFiles = await readdir(join(katexDist, 'fonts'));
  await Promise.all(fontFiles.map((name) => copyFile(join(katexDist, 'fonts', name), join(fontsDir, name))));
  // The stylesheet refers to "fonts/KaTeX_…", which resolves next to katex.css.
  return readFile(join(katexDist, 'katex.min.css'), 'utf8');
}

const FONT_FACE = /@font-face\s*{[^}]*}/g;
const FONT_URL = /url\(\.\/files\/([^)]+)\)\s*format\('([^']+)'\)/g;

/**
 * The @font-face rules of one weight with their sources pointing into dist/fonts. Only the
 * woff2 files are kept: every web view the page runs in reads them.
 */
function rewriteFontFaces(css, usedFiles) {
  const faces = css.match(FONT_FACE) ?? [];
  return faces.map((face) =>
    face.replace(/src:[^;]*;/, (source) => {
      const woff2 = [...source.matchAll(FONT_URL)].filter((match) => match[2] === 'woff2');
      woff2.forEach((match) => usedFiles.add(match[1]));
      return `src: ${woff2.map((match) => `url(fonts/${match[1]}) format('woff2')`).join(', ')};`;
    }),
  );
}

async function interfaceFontStyles() {
  const rules = [];
  for (const { pkg, weights } of INTERFACE_FONTS) {
    const pkgDir = join(modulesDir, pkg);
    const usedFiles = new Set();
    for (const weight of weights) {
      rules.push(...rewriteFontFaces(await readFile(join(pkgDir, `${weight}.css`), 'utf8'), usedFiles));
    }
    await Promise.all([...usedFiles].map((name) => copyFile(join(pkgDir, 'files', name), join(fontsDir, name))));
  }
  return rules.join('\n');
}

async function ownStyles() {
  const stylesDir = join(uiDir, 'styles');
  const names = (await readdir(stylesDir)).filter((name) => name.endsWith('.css'));
  const ordered = [
    ...LEADING_STYLES.filter((name) => names.includes(name)),
    ...names.filter((name) => !LEADING_STYLES.includes(name)).sort(),
  ];
  const parts = await Promise.all(ordered.map(async (name) => `/* ${name} */\n${await readFile(join(stylesDir, name), 'utf8')}`));
  return parts.join('\n');
}

async function writeStylesheets() {
  const [math, fonts, own] = [await mathStyles(), await interfaceFontStyles(), await ownStyles()];
  await writeFile(join(distDir, 'katex.css'), math);
  await writeFile(join(distDir, 'index.css'), `${fonts}\n${own}`);
}

async function main() {
  await rm(distDir, { recursive: true, force: true });
  await mkdir(fontsDir, { recursive: true });
  const outputs = await bundleScripts();
  await copyDiagramLibrary();
  await writeStylesheets();
  await writePage(outputs);
  console.log(`page built in ${distDir} (${Object.keys(outputs).length} script outputs)`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
