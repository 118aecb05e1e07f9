// Draws the two raster pictures of the page (the background and the connected wireless symbol) and writes
// them as PNG files into src/assets. Run with `npm run images`; the output is committed, so the build does not
// depend on this script.
import { deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// rgba: Float32Array of width*height*4 values in 0..1 (straight alpha).
function encodePng(width, height, rgba) {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0; // no filter
    for (let x = 0; x < width * 4; x++) {
      const v = rgba[y * width * 4 + x];
      raw[y * (width * 4 + 1) + 1 + x] = Math.max(0, Math.min(255, Math.round(v * 255)));
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16) / 255);
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const clamp01 = (v) => Math.max(0, Math.min(1, v));
const smooth = (e0, e1, x) => {
  const t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
};

// A small deterministic generator for dithering, so every run writes the same bytes.
function prng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const VIOLET = hex('#8F4AE3');
const CYAN = hex('#6CE7E4');

function drawBackground() {
  const w = 375;
  const h = 812;
  const out = new Float32Array(w * h * 4);
  const top = hex('#141F2E');
  const bottom = hex('#0A111C');
  const rand = prng(7);
  const glows = [
    { x: 340, y: 90, r: 300, c: VIOLET, a: 0.32 },
    { x: 20, y: 760, r: 340, c: CYAN, a: 0.16 },
    { x: 190, y: 430, r: 220, c: VIOLET, a: 0.07 },
  ];
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let c = mix(top, bottom, y / (h - 1));
      for (const g of glows) {
        const d = Math.hypot(x - g.x, y - g.y) / g.r;
        const k = g.a * Math.exp(-3 * d * d);
        c = mix(c, g.c, k);
      }
      // Faint rings spreading from behind the wireless symbol, like a signal.
      const dr = Math.hypot(x - 187.5, y - 330);
      const ring = Math.abs(((dr + 30) % 60) - 30);
      const ringAlpha = 0.035 * (1 - smooth(0.6, 1.6, ring)) * (1 - smooth(60, 420, dr));
      c = mix(c, CYAN, ringAlpha);
      const n = (rand() - 0.5) / 255;
      const i = (y * w + x) * 4;
      out[i] = c[0] + n;
      out[i + 1] = c[1] + n;
      out[i + 2] = c[2] + n;
      out[i + 3] = 1;
    }
  }
  return encodePng(w, h, out);
}

// Coverage of the wireless symbol at a point of a 104 x 104 canvas: a dot and three arcs of a quarter circle,
// opening upwards, with round ends.
export function wifiCoverage(x, y) {
  const cx = 52;
  const cy = 80;
  const dx = x - cx;
  const dy = y - cy;
  if (Math.hypot(dx, dy) <= 7.5) return 1;
  const half = Math.PI / 4;
  const thickness = 8;
  for (const r of [21, 37, 53]) {
    const d = Math.hypot(dx, dy);
    const angle = Math.atan2(dx, -dy); // 0 straight up
    if (Math.abs(angle) <= half) {
      if (Math.abs(d - r) <= thickness / 2) return 1;
    } else {
      // Round caps at both ends of the arc.
      for (const s of [-1, 1]) {
        const ex = cx + Math.sin(s * half) * r;
        const ey = cy - Math.cos(s * half) * r;
        if (Math.hypot(x - ex, y - ey) <= thickness / 2) return 1;
      }
    }
  }
  return 0;
}

function drawWifi() {
  const size = 104;
  const out = new Float32Array(size * size * 4);
  const ss = 4;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let cover = 0;
      for (let sy = 0; sy < ss; sy++) {
        for (let sx = 0; sx < ss; sx++) cover += wifiCoverage(x + (sx + 0.5) / ss, y + (sy + 0.5) / ss);
      }
      cover /= ss * ss;
      const t = clamp01((x + y) / (2 * size));
      const c = mix(CYAN, VIOLET, t);
      const i = (y * size + x) * 4;
      out[i] = c[0];
      out[i + 1] = c[1];
      out[i + 2] = c[2];
      out[i + 3] = cover;
    }
  }
  return encodePng(size, size, out);
}

const dir = fileURLToPath(new URL('../src/assets/', import.meta.url));
writeFileSync(dir + 'bg.png', drawBackground());
writeFileSync(dir + 'icon_wifi.png', drawWifi());
console.log('wrote', dir + 'bg.png', dir + 'icon_wifi.png');
