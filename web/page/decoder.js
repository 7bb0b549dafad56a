"use strict";
// The page's decoder: the WebAssembly build of the module and the page's
// kernel (web/decoder, web/kernel), called from a worker so that a large
// dump decodes without holding up the page. The worker's source is made of
// the functions of this file (xwdWorkerSource), so that the page needs no
// second file to fetch (a file:// page may not start a worker from a file).
// node loads this file too (tests/web), for createXwdDecoder.

// The calls of one instance of the decoder. Files are bytes in its memory;
// one dump at a time is open, under one name.
function createXwdDecoder(wasmModule) {
  const FILE_NAME = "dump.xwd";
  let rowSink = null;
  let exports = null;
  const bytesAt = (p, n) => new Uint8Array(exports.memory.buffer, p, n);
  // The decoder reaches no system: its C library's few calls that would
  // (an abort's message) are refused.
  const ENOSYS = 52;
  const instance = new WebAssembly.Instance(wasmModule, {
    env: {
      pageRow: (index, flags, count, row, bytes) => (rowSink(index, flags, bytesAt(row, bytes), count) ? 1 : 0),
    },
    wasi_snapshot_preview1: { fd_write: () => ENOSYS, fd_close: () => ENOSYS, fd_seek: () => ENOSYS },
  });
  exports = instance.exports;
  const e = exports;

  function withName(call) {
    const name = new TextEncoder().encode(FILE_NAME);
    const p = e.pageAlloc(name.length + 1);
    bytesAt(p, name.length + 1).set([...name, 0]);
    try {
      return call(p);
    } finally {
      e.pageFree(p);
    }
  }
  function takeText(p) {
    if (p === 0) return null;
    const all = new Uint8Array(e.memory.buffer);
    let end = p;
    while (all[end] !== 0) end++;
    const text = new TextDecoder().decode(all.subarray(p, end));
    e.pageFree(p);
    return text;
  }

  return {
    // Puts the dump's bytes (a Uint8Array) in the decoder's memory: false
    // when the memory cannot be had.
    open(bytes) {
      const p = e.pageAlloc(bytes.length);
      if (p === 0) return false;
      bytesAt(p, bytes.length).set(bytes);
      return withName((name) => e.pageAddFile(name, p, bytes.length)) === 1;
    },
    close() {
      withName((name) => e.pageRemoveFile(name));
    },
    // fltInfo's status, the fields `xwdtool info` gives, "truncated" and
    // "error" (pageDescribe in web/decoder/page_decoder.cpp).
    describe() {
      return JSON.parse(takeText(withName((name) => e.pageDescribe(name))));
    },
    // fltLoad: sink(index, flags, bytes, count) for each row, as delivered (rgba
    // false) or as red, green, blue, alpha bytes; true from it goes on.
    // The bytes are the decoder's until the sink returns.
    load(rgba, sink) {
      rowSink = sink;
      try {
        return withName((name) => e.pageLoad(name, rgba ? 1 : 0));
      } finally {
        rowSink = null;
      }
    },
    // The palette the last load attached to its bitmap: 4 bytes an entry
    // (blue, green, red, 0), a copy; null when none.
    palette() {
      const countAt = e.pageAlloc(4);
      const p = e.pageLoadPalette(countAt);
      const count = new DataView(e.memory.buffer).getInt32(countAt, true);
      e.pageFree(countAt);
      return p === 0 ? null : bytesAt(p, count * 4).slice();
    },
    loadEnd() {
      e.pageLoadEnd();
    },
    // The tool's words for a load that ended with `status`.
    failure(status) {
      return takeText(withName((name) => e.pageFailure(name, status)));
    },
    exports: e,
  };
}

// The compression a dump's first bytes announce, by the signatures the
// tool knows them by (tools/xwdtool/io/decompression.cpp), and the format
// name DecompressionStream takes for it, where the browser has one: gzip,
// and zlib's deflate stream (no dump starts as one: header_size would be
// 2 GiB).
function compressionOf(head) {
  const starts = (...b) => b.every((v, i) => head[i] === v);
  if (starts(0x1f, 0x8b)) return { name: "gzip", stream: "gzip" };
  if (head.length >= 2 && head[0] === 0x78 && ((head[0] << 8) | head[1]) % 31 === 0)
    return { name: "deflate", stream: "deflate" };
  if (starts(0x1f, 0x9d)) return { name: "compress", tool: "uncompress" };
  if (starts(0x42, 0x5a, 0x68) && head[3] >= 0x31 && head[3] <= 0x39) return { name: "bzip2", tool: "bunzip2" };
  if (starts(0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00)) return { name: "xz", tool: "unxz" };
  if (starts(0x28, 0xb5, 0x2f, 0xfd)) return { name: "zstd", tool: "unzstd" };
  return null;
}

// The bytes a compressed dump holds, through the browser's own
// decompressor; { error } in the tool's words when they cannot be had.
async function decompressedBytes(bytes, compression) {
  const LIMIT = 2 ** 31; // beyond any XWD file the module's 31-bit offsets reach
  if (!compression.stream)
    return {
      error: `compressed with ${compression.name}, which the browser does not decompress: ` +
        `decompress it first (${compression.tool}) or convert it with xwdtool`,
    };
  if (typeof DecompressionStream === "undefined")
    return { error: `compressed with ${compression.name}, which this browser does not decompress` };
  const parts = [];
  let total = 0;
  try {
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream(compression.stream)).getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total >= LIMIT) {
        reader.cancel();
        return {
          error: "decompressed, it holds more than 2 GiB, beyond any XWD file the module reads " +
            `(${compression.name})`,
        };
      }
      parts.push(value);
    }
  } catch (_) {
    return { error: `the ${compression.name} data is damaged or cut short` };
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return { bytes: out };
}

// One dump, in the worker: described, then its rows posted in bands of
// about a MiB (or every 50 ms) as the module delivers them. A picture
// larger than current browsers' canvases (32767 pixels a side, 2^28 in
// all) is not decoded.
async function runDecodeJob(decoder, job, post) {
  const CANVAS_SIDE = 32767, CANVAS_PIXELS = 268435456;
  const started = performance.now();
  let bytes = new Uint8Array(job.bytes);
  const compression = compressionOf(bytes.subarray(0, 8));
  if (compression) {
    const got = await decompressedBytes(bytes, compression);
    if (got.error) return post({ id: job.id, type: "done", error: got.error });
    bytes = got.bytes;
  }
  if (!decoder.open(bytes))
    return post({ id: job.id, type: "done", error: "not enough memory for this file in the page" });
  bytes = null;
  try {
    const info = decoder.describe();
    if (compression && info.status === 1) info.compressed = compression.name;
    const width = info.width, height = info.height;
    if (!info.error && (width > CANVAS_SIDE || height > CANVAS_SIDE || width * height > CANVAS_PIXELS))
      info.error = `${width} x ${height} pixels is more than a browser's canvas shows; convert it with xwdtool`;
    post({ id: job.id, type: "info", info });
    if (info.error) return post({ id: job.id, type: "done", error: info.error });
    const rowBytes = width * 4;
    const bandRows = Math.max(1, Math.min(height, Math.floor((1 << 20) / Math.max(rowBytes, 1))));
    let band = null, bandFirst = 0, bandCount = 0, lastPost = performance.now(), rows = 0;
    const flush = () => {
      if (bandCount === 0) return;
      const pixels = band.buffer.byteLength === bandCount * rowBytes ? band.buffer : band.slice(0, bandCount * rowBytes).buffer;
      post({ id: job.id, type: "rows", first: bandFirst, count: bandCount, pixels }, [pixels]);
      band = null;
      bandCount = 0;
      lastPost = performance.now();
    };
    const status = decoder.load(true, (index, _flags, row) => {
      if (index >= height) return false;
      if (band !== null && index !== bandFirst + bandCount) flush();
      if (band === null) {
        band = new Uint8Array(bandRows * rowBytes);
        bandFirst = index;
      }
      band.set(row, bandCount * rowBytes);
      bandCount++;
      rows++;
      if (bandCount === bandRows || performance.now() - lastPost > 50) flush();
      return true;
    });
    flush();
    decoder.loadEnd();
    const ms = performance.now() - started;
    if (status !== 1 || rows !== height)
      return post({ id: job.id, type: "done", error: decoder.failure(status === 1 ? -7 : status), ms });
    post({ id: job.id, type: "done", ms });
  } finally {
    decoder.close();
  }
}

// The worker: the decoder's bytes first, then one job after another.
function xwdWorkerMain(scope) {
  let ready = null;
  let queue = Promise.resolve();
  const post = (message, transfer) => scope.postMessage(message, transfer || []);
  scope.onmessage = (event) => {
    const m = event.data;
    if (m.wasm) {
      ready = WebAssembly.compile(m.wasm).then((module) => createXwdDecoder(module));
      return;
    }
    queue = queue.then(async () => {
      try {
        await runDecodeJob(await ready, m, post);
      } catch (failure) {
        post({ id: m.id, type: "done", error: "the page's decoder failed: " + failure });
      }
    });
  };
}

// The worker's source: the functions above, then its start.
function xwdWorkerSource() {
  return [createXwdDecoder, compressionOf, decompressedBytes, runDecodeJob, xwdWorkerMain]
    .map(String).join("\n\n") + "\n\nxwdWorkerMain(self);\n";
}

if (typeof module !== "undefined") module.exports = { createXwdDecoder, compressionOf };
