"use strict";
// What the page's WebAssembly decoder delivers for each file, one line per
// file in the form tests/e2e/module_rows.cpp prints for a native module:
// fltInfo's status and bits per pixel, fltLoad's status, the rows and an
// FNV-1a hash of every row's flags, index, count and bytes, and the
// palette's entries and their hash.
//
//   node wasm_rows.js DECODER.wasm DECODER.js FILE...
const fs = require("fs");
const path = require("path");

// FNV-1a, 64 bits, in two 32-bit halves: h * (2^40 + 0x1B3).
class Fnv {
  constructor() {
    this.hi = 0xcbf29ce4;
    this.lo = 0x84222325;
  }
  add(bytes) {
    let hi = this.hi, lo = this.lo;
    for (let i = 0; i < bytes.length; i++) {
      lo = (lo ^ bytes[i]) >>> 0;
      const low = lo * 0x1b3;
      const carry = Math.floor(low / 4294967296);
      hi = (Math.imul(hi, 0x1b3) + carry + (lo << 8)) >>> 0;
      lo = low >>> 0;
    }
    this.hi = hi;
    this.lo = lo;
  }
  hex() {
    return this.hi.toString(16).padStart(8, "0") + this.lo.toString(16).padStart(8, "0");
  }
}

const [wasmPath, decoderPath, ...files] = process.argv.slice(2);
const { createXwdDecoder } = require(path.resolve(decoderPath));
const decoder = createXwdDecoder(new WebAssembly.Module(fs.readFileSync(wasmPath)));
const lines = [];
for (const file of files) {
  if (!decoder.open(fs.readFileSync(file))) throw new Error("no memory for " + file);
  const info = decoder.describe();
  const bits = info.status === 1 ? info.bits_per_pixel : 0; // fltInfo fills its record only when it succeeds
  const rows = new Fnv();
  let count = 0;
  const status = decoder.load(false, (index, flags, bytes, rowCount) => {
    const meta = new Uint8Array(new Uint32Array([flags, index, rowCount]).buffer);
    rows.add(meta);
    rows.add(bytes);
    count++;
    return true;
  });
  const palette = decoder.palette();
  const paletteHash = new Fnv();
  if (palette) paletteHash.add(palette);
  decoder.loadEnd();
  decoder.close();
  lines.push(`${path.basename(file)} info ${info.status} bits ${bits} load ${status} rows ${count} rowhash ` +
    `${rows.hex()} palette ${palette ? palette.length / 4 : 0} ${palette ? paletteHash.hex() : "0000000000000000"}`);
}
process.stdout.write(lines.join("\n") + (lines.length ? "\n" : ""));
