"use strict";
// Times the page's WebAssembly decoder under node: for each dump, the best
// of RUNS loads taking the rows as delivered and as red, green, blue, alpha
// (what the page's canvas gets). Prints one JSON object a line.
//
//   node web_decoder.js DECODER.wasm DECODER.js RUNS FILE...
const fs = require("fs");
const path = require("path");
const [wasmPath, decoderPath, runs, ...files] = process.argv.slice(2);
const { createXwdDecoder } = require(path.resolve(decoderPath));
const decoder = createXwdDecoder(new WebAssembly.Module(fs.readFileSync(wasmPath)));
for (const file of files) {
  decoder.open(fs.readFileSync(file));
  const info = decoder.describe();
  const best = {};
  for (const [label, rgba] of [["rows", false], ["rgba", true]]) {
    best[label] = Infinity;
    for (let i = 0; i < Number(runs); i++) {
      const start = process.hrtime.bigint();
      const status = decoder.load(rgba, () => true);
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      decoder.loadEnd();
      if (status !== 1) throw new Error(`${file}: fltLoad ${status}`);
      best[label] = Math.min(best[label], ms);
    }
  }
  decoder.close();
  console.log(JSON.stringify({ file: path.basename(file), width: info.width, height: info.height, ...best }));
}
