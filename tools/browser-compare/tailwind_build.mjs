// Compiles Tailwind CSS the way a site's build does, for the class names the test pages use.
//   node tailwind_build.mjs NODE_MODULES OUT_FOLDER CLASS...
// Writes OUT_FOLDER/tailwind.css (dark: follows prefers-color-scheme, Tailwind's default) and
// OUT_FOLDER/tailwind-class-dark.css (dark: follows a "dark" class on an ancestor, the other
// setting sites commonly choose).
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [nodeModules, outFolder, ...candidates] = process.argv.slice(2);
const require = createRequire(path.join(nodeModules, 'noop.js'));
const tailwind = await import(require.resolve('tailwindcss'));
const compile = tailwind.compile ?? tailwind.default.compile;
const packageDir = path.join(nodeModules, 'tailwindcss');

async function loadStylesheet(id, base) {
  let file = path.resolve(base, id);
  if (id === 'tailwindcss') file = path.join(packageDir, 'index.css');
  else if (!fs.existsSync(file)) file = path.join(packageDir, id.replace(/^tailwindcss\//, ''));
  return { path: file, base: path.dirname(file), content: fs.readFileSync(file, 'utf8') };
}

async function build(input, name) {
  const compiler = await compile(input, { base: packageDir, loadStylesheet });
  fs.writeFileSync(path.join(outFolder, name), compiler.build(candidates));
}

fs.mkdirSync(outFolder, { recursive: true });
await build('@import "tailwindcss";', 'tailwind.css');
await build('@import "tailwindcss";\n@custom-variant dark (&:where(.dark, .dark *));\n',
            'tailwind-class-dark.css');
