// Differential test of our HTML parser and serialiser against parse5: every document of the corpus is parsed and
// serialised by both (scripting disabled, standard serialisation) and the results must be equal byte for byte.
//   node tests/html5diff/diff.mjs <path of html5_normalize>    (from the repository root)
// The corpus: the web interface's index page (source and, when built, dist), the asset server's test pages, the
// hand-picked documents of cases.mjs and a few hundred documents generated from tricky pieces with a fixed seed.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { parse, serialize } from 'parse5';
import { handPicked, pieces } from './cases.mjs';

const tool = process.argv[2];
if (!tool) {
  console.error('usage: diff.mjs <html5_normalize>');
  process.exit(2);
}

// Each document is bytes for our side and the same bytes decoded by the standard's UTF-8 decoder for parse5.
const corpus = [];
const decoder = new TextDecoder('utf-8');
function addBytes(name, bytes) {
  corpus.push({ name, html: decoder.decode(bytes), bytes });
}
function addFile(path) {
  addBytes(path, readFileSync(path));
}
for (const path of ['frontend/index.html', 'frontend/dist/index.html']) {
  if (existsSync(path)) addFile(path);
}
(function walk(dir) {
  if (!existsSync(dir)) return;
  for (const entry of readdirSync(dir).sort()) {
    const path = join(dir, entry);
    if (statSync(path).isDirectory()) walk(path);
    else if (entry.endsWith('.html')) addFile(path);
  }
})('shell/assetserver/testdata');
handPicked.forEach((html, i) => corpus.push({ name: `hand-picked #${i}`, html }));
// Bytes that are not UTF-8: each maximal ill-formed sequence reads as one U+FFFD.
const invalid = [
  [0x3c, 0x70, 0x3e, 0x80, 0xbf, 0xc0, 0xaf, 0xe0, 0x80, 0xed, 0xa0, 0x80, 0xf4, 0x90, 0x80, 0x80, 0xff, 0x3c, 0x2f, 0x70, 0x3e],
  [0x3c, 0x61, 0x20, 0x74, 0x69, 0x74, 0x6c, 0x65, 0x3d, 0xe2, 0x82, 0x3e, 0x78, 0xf0, 0x9f, 0x98],
  [0x3c, 0x21, 0x2d, 0x2d, 0xc3, 0x2d, 0x2d, 0x3e, 0xce, 0xbb, 0xe2, 0x82, 0xac, 0xf0, 0x9f, 0x98, 0x80, 0xc3],
];
invalid.forEach((bytes, i) => addBytes(`not UTF-8 #${i}`, Buffer.from(bytes)));

// A small deterministic generator (mulberry32), so that a failure names a document that can be made again.
let seed = 0x5eed1234;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const prefixes = ['', '<!DOCTYPE html>', '<!-- c --><!DOCTYPE html>', '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">', '<html>', '<head><title>t</title></head>', '<body>'];
const generatedCount = Number(process.env.HTML5DIFF_GENERATED ?? 400);
for (let i = 0; i < generatedCount; i++) {
  let html = prefixes[Math.floor(random() * prefixes.length)];
  const count = 2 + Math.floor(random() * 12);
  for (let k = 0; k < count; k++) html += pieces[Math.floor(random() * pieces.length)];
  corpus.push({ name: `generated #${i}`, html });
}

// And documents made character by character from markup's punctuation and a few names, which reach the tokenizer's
// rarer states (bogus comments, broken doctypes, escaped script text, references cut short).
const bits = ['<', '</', '>', '/', '!', '-', '--', '&', '#', 'x', ';', '=', '"', "'", ' ', '\n', '\t', '\0', '?',
  '[', ']', '<![CDATA[', ']]>', 'a', 'b', 'p', 'td', 'tr', 'table', 'script', 'style', 'svg', 'math', 'title',
  'textarea', 'template', 'select', 'option', 'DOCTYPE', 'PUBLIC', 'SYSTEM', 'html', 'amp', 'lt', 'copy', 'not',
  'notin', '123', 'x41', 'FFFD', '\u00e9', 'é', 'foreignObject', 'annotation-xml', 'noscript', 'plaintext', 'head',
  'body', 'frameset', 'font color=x', 'li', 'button', 'form', 'input', 'nobr'];
for (let i = 0; i < generatedCount; i++) {
  let html = '';
  const count = 5 + Math.floor(random() * 60);
  for (let k = 0; k < count; k++) html += bits[Math.floor(random() * bits.length)];
  corpus.push({ name: `characters #${i}`, html });
}

// Our side: one process for the whole corpus, each document framed by its length.
const input = Buffer.concat(
  corpus.flatMap((doc) => {
    const bytes = doc.bytes ?? Buffer.from(doc.html, 'utf8');
    return [Buffer.from(`${bytes.length}\n`), bytes];
  }),
);
const run = spawnSync(tool, [], { input, maxBuffer: 1 << 30 });
if (run.status !== 0) {
  console.error(`html5_normalize failed (status ${run.status}, signal ${run.signal}): ${run.stderr}`);
  process.exit(1);
}
const ours = [];
for (let pos = 0; pos < run.stdout.length; ) {
  const nl = run.stdout.indexOf(10, pos);
  const size = Number(run.stdout.subarray(pos, nl).toString());
  ours.push(run.stdout.subarray(nl + 1, nl + 1 + size));
  pos = nl + 1 + size;
}
if (ours.length !== corpus.length) {
  console.error(`html5_normalize answered ${ours.length} documents of ${corpus.length}`);
  process.exit(1);
}

let failures = 0;
corpus.forEach(({ name, html }, i) => {
  const expected = Buffer.from(
    serialize(parse(html, { scriptingEnabled: false }), { scriptingEnabled: false }),
    'utf8',
  );
  if (!expected.equals(ours[i])) {
    failures++;
    if (failures <= 30) {
      console.log(`MISMATCH ${name}\n  input:  ${JSON.stringify(html)}\n  parse5: ${JSON.stringify(expected.toString())}\n  ours:   ${JSON.stringify(ours[i].toString())}`);
    }
  }
});
console.log(`${corpus.length - failures} of ${corpus.length} documents equal`);
process.exit(failures === 0 ? 0 : 1);
