"use strict";
// The page's kernel (web/kernel/page_files.cpp) as the module uses it:
// files the page adds and files fltSave would create, read, written and
// sought through handles, in the decoder's own memory. Each case says what
// a plain file would do.
//
//   node page_kernel.js DECODER.wasm DECODER.js
const assert = require("assert");
const fs = require("fs");
const path = require("path");

const [wasmPath, decoderPath] = process.argv.slice(2);
const { createXwdDecoder } = require(path.resolve(decoderPath));
const e = createXwdDecoder(new WebAssembly.Module(fs.readFileSync(wasmPath))).exports;

const READ = 0x8000, CREATE = 0x8000 | 0x0200 | 0x0100 | 0x0002, READ_WRITE = 0x8000 | 0x0002;
const mem = () => new Uint8Array(e.memory.buffer);
function put(bytes) {
  const p = e.pageAlloc(bytes.length + 1);
  mem().set(bytes, p);
  mem()[p + bytes.length] = 0;
  return p;
}
const text = (s) => put(new TextEncoder().encode(s));
const open = (name, flags) => e.krnOpen(text(name), flags, 0x180);
function write(h, s) {
  const b = typeof s === "string" ? new TextEncoder().encode(s) : s;
  return e.krnWrite(h, put(b), b.length);
}
function read(h, n) {
  const p = e.pageAlloc(n + 1);
  const got = e.krnRead(h, p, n);
  return { got, bytes: got > 0 ? Buffer.from(mem().slice(p, p + got)).toString("latin1") : "" };
}
function contents(name) {
  const sizeAt = e.pageAlloc(4);
  const p = e.pageFileBytes(text(name), sizeAt);
  if (p === 0) return null;
  const size = new DataView(e.memory.buffer).getUint32(sizeAt, true);
  return Buffer.from(mem().slice(p, p + size)).toString("latin1");
}
const add = (name, s) => {
  const b = new TextEncoder().encode(s);
  return e.pageAddFile(text(name), put(b), b.length);
};

const cases = {
  "a name the page does not hold, or one too long, opens nothing"() {
    assert.strictEqual(open("none.xwd", READ), -1);
    assert.strictEqual(open("x".repeat(64), CREATE), -1);
    assert.strictEqual(open("", CREATE), -1);
  },
  "a created file grows as written; a write past its end leaves zeros"() {
    const h = open("out.xwd", CREATE);
    assert.ok(h > 0);
    assert.strictEqual(write(h, "hello"), 5);
    assert.strictEqual(e.krnSeek(h, 10, 0), 10);
    assert.strictEqual(write(h, "!"), 1);
    assert.strictEqual(contents("out.xwd"), "hello\0\0\0\0\0!");
    assert.strictEqual(e.krnSeek(h, 0, 2), 11);
    assert.strictEqual(e.krnSeek(h, -12, 1), -1, "no position before the start");
    assert.strictEqual(e.krnSeek(h, -1, 2), 10);
    assert.strictEqual(e.krnClose(h), 0);
  },
  "a large write moves the file's bytes to a larger block, keeping them"() {
    const h = open("big.xwd", CREATE);
    const block = new Uint8Array(300000).map((_, i) => i * 7);
    assert.strictEqual(write(h, "ab"), 2);
    assert.strictEqual(write(h, block), block.length);
    const got = contents("big.xwd");
    assert.strictEqual(got.length, block.length + 2);
    assert.strictEqual(got.slice(0, 2), "ab");
    assert.ok(Buffer.from(got.slice(2), "latin1").equals(Buffer.from(block)));
    e.krnClose(h);
    e.pageRemoveFile(text("big.xwd"));
  },
  "a read-only handle reads to the end, then nothing, and writes nothing"() {
    const h = open("out.xwd", READ);
    assert.deepStrictEqual(read(h, 4), { got: 4, bytes: "hell" });
    assert.strictEqual(write(h, "x"), -1);
    assert.strictEqual(e.krnSeek(h, 0, 2), 11);
    assert.deepStrictEqual(read(h, 4), { got: 0, bytes: "" });
    assert.strictEqual(e.krnSeek(h, 20, 0), 20, "a seek past the end is no error");
    assert.deepStrictEqual(read(h, 4), { got: 0, bytes: "" });
    e.krnClose(h);
  },
  "handles keep their own positions"() {
    const a = open("out.xwd", READ), b = open("out.xwd", READ_WRITE);
    assert.strictEqual(read(a, 2).bytes, "he");
    assert.strictEqual(write(b, "J"), 1);
    assert.strictEqual(read(a, 3).bytes, "llo");
    assert.strictEqual(contents("out.xwd").slice(0, 5), "Jello");
    e.krnClose(a);
    e.krnClose(b);
  },
  "creating an existing file truncates it"() {
    const h = open("out.xwd", CREATE);
    assert.strictEqual(contents("out.xwd"), "");
    e.krnClose(h);
  },
  "a file the page forgets reads nothing more through a handle left open, nor through its successor"() {
    assert.strictEqual(add("dump.xwd", "first"), 1);
    const h = open("dump.xwd", READ);
    assert.strictEqual(e.pageRemoveFile(text("dump.xwd")), 1);
    assert.strictEqual(read(h, 5).got, -1);
    assert.strictEqual(add("dump.xwd", "second"), 1); // may take the same entry
    assert.strictEqual(read(h, 5).got, -1);
    assert.strictEqual(e.krnClose(h), 0);
    const again = open("dump.xwd", READ);
    assert.strictEqual(read(again, 6).bytes, "second");
    e.krnClose(again);
    assert.strictEqual(e.pageRemoveFile(text("dump.xwd")), 1);
    assert.strictEqual(e.pageRemoveFile(text("dump.xwd")), 0);
  },
  "adding a file of a name held replaces it"() {
    add("same.xwd", "old bytes");
    add("same.xwd", "new");
    assert.strictEqual(contents("same.xwd"), "new");
    e.pageRemoveFile(text("same.xwd"));
  },
  "a handle closes once; bad handles fail"() {
    const h = open("out.xwd", READ);
    assert.strictEqual(e.krnClose(h), 0);
    assert.strictEqual(e.krnClose(h), -1);
    for (const bad of [0, -1, 33, 1000]) {
      assert.strictEqual(e.krnClose(bad), -1);
      assert.strictEqual(read(bad, 1).got, -1);
      assert.strictEqual(e.krnSeek(bad, 0, 0), -1);
    }
  },
  "32 handles at once, then none until one closes"() {
    const handles = [];
    for (let i = 0; i < 32; i++) handles.push(open("out.xwd", READ));
    assert.ok(handles.every((h) => h > 0) && new Set(handles).size === 32);
    assert.strictEqual(open("out.xwd", READ), -1);
    e.krnClose(handles.pop());
    const h = open("out.xwd", READ);
    assert.ok(h > 0);
    for (const x of handles.concat([h])) e.krnClose(x);
  },
  "16 files at once, then none until one is forgotten"() {
    e.pageRemoveFile(text("out.xwd"));
    for (let i = 0; i < 16; i++) assert.strictEqual(add("f" + i, "x"), 1, "file " + i);
    assert.strictEqual(add("f16", "x"), 0);
    assert.strictEqual(open("f16", CREATE), -1);
    e.pageRemoveFile(text("f3"));
    assert.strictEqual(add("f16", "x"), 1);
    for (let i = 0; i <= 16; i++) e.pageRemoveFile(text("f" + i));
  },
};

let passed = 0, failed = 0;
for (const [name, run] of Object.entries(cases)) {
  try {
    run();
    passed++;
  } catch (failure) {
    failed++;
    console.log("FAIL: " + name + "\n  " + failure.message);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
