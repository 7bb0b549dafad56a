"use strict";
// The page: dumps opened or dropped are decoded in a worker (decoder.js),
// each shown on a canvas at 1:1 as its rows arrive, with zoom, the value
// under the pointer, the fields `xwdtool info` gives and a PNG to save.
//
// Element ids, for people and scripts:
//   xwd-file-input      the file input (multiple files)
//   xwd-status          the decoder's state (data-state: loading, ready, failed)
//   dump-N              the N-th dump opened (from 1): data-file its name,
//                       data-state decoding, done or failed
//   dump-N-canvas       its picture (data-file the file's name)
//   dump-N-error        its error text, in the tool's words (empty when none)
//   dump-N-info         its fields, <dt> name and <dd> value as `xwdtool info`
//   dump-N-window       the window name the dump gives
//   dump-N-pixel        position and value under the pointer
//   dump-N-zoom         the zoom, dump-N-save the PNG download
(function () {
  const input = document.getElementById("xwd-file-input");
  const status = document.getElementById("xwd-status");
  const list = document.getElementById("xwd-dumps");
  const ZOOMS = [1 / 16, 1 / 8, 1 / 4, 1 / 3, 1 / 2, 2 / 3, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32];
  const jobs = new Map();
  let worker = null;
  let opened = 0;

  function setStatus(state, text) {
    status.dataset.state = state;
    status.textContent = text;
  }

  function startWorker() {
    const wasm = Uint8Array.from(atob(XWD_DECODER_WASM), (c) => c.charCodeAt(0));
    const source = new Blob([xwdWorkerSource()], { type: "text/javascript" });
    worker = new Worker(URL.createObjectURL(source));
    worker.onmessage = (event) => {
      const job = jobs.get(event.data.id);
      if (job) job.receive(event.data);
    };
    worker.onerror = (event) => {
      setStatus("failed", "the decoder could not start: " + (event.message || "worker error"));
      for (const job of jobs.values()) job.fail("the page's decoder stopped");
    };
    worker.postMessage({ wasm: wasm.buffer }, [wasm.buffer]);
    setStatus("ready", "");
  }

  function element(tag, props, ...children) {
    const el = document.createElement(tag);
    Object.assign(el, props || {});
    for (const c of children) el.append(c);
    return el;
  }

  function hex2(v) {
    return v.toString(16).padStart(2, "0");
  }

  // One dump's section and its decode.
  class DumpView {
    constructor(name) {
      this.n = ++opened;
      this.name = name;
      const id = "dump-" + this.n;
      this.section = element("section", { className: "dump", id });
      this.section.dataset.file = name;
      this.section.dataset.state = "decoding";
      this.window = element("p", { className: "window", id: id + "-window" });
      this.error = element("p", { className: "error", id: id + "-error" });
      this.error.setAttribute("role", "alert");
      this.canvas = element("canvas", { id: id + "-canvas", width: 0, height: 0 });
      this.canvas.dataset.file = name;
      this.zoomText = element("span", { className: "zoom", id: id + "-zoom" });
      this.pixel = element("span", { className: "pixel", id: id + "-pixel" });
      this.info = element("dl", { id: id + "-info" });
      const button = (text, title, action) => {
        const b = element("button", { type: "button", textContent: text, title });
        b.addEventListener("click", action);
        return b;
      };
      this.save = button("Save as PNG", "the picture as a PNG file", () => this.savePng());
      this.save.id = id + "-save";
      this.save.disabled = true;
      this.tools = element("div", { className: "tools" },
        button("−", "zoom out", () => this.zoomBy(-1)), this.zoomText,
        button("+", "zoom in", () => this.zoomBy(1)), button("1:1", "actual size", () => this.setZoom(1)),
        button("Fit", "fit the width of the page", () => this.fit()), this.save, this.pixel);
      this.view = element("div", { className: "view" }, this.canvas);
      this.section.append(element("h2", { textContent: name }), this.window, this.error, this.tools, this.view,
        element("details", {}, element("summary", { textContent: "Header fields" }), this.info));
      list.append(this.section);
      this.zoom = 1;
      this.updateZoom();
      this.canvas.addEventListener("mousemove", (e) => this.inspect(e));
      this.canvas.addEventListener("mouseleave", () => (this.pixel.textContent = ""));
    }

    receive(m) {
      if (m.type === "info") this.showInfo(m.info);
      else if (m.type === "rows") this.drawRows(m);
      else if (m.type === "done") this.finish(m);
    }

    showInfo(info) {
      this.info.replaceChildren();
      for (const [key, value] of Object.entries(info)) {
        if (key === "status" || key === "error" || key === "truncated") continue;
        this.info.append(element("dt", { textContent: key }), element("dd", { textContent: String(value) }));
      }
      if (info.status === 1) {
        this.window.textContent = info.window_name ? "Window: " + info.window_name : "Window: (no name)";
      }
      if (info.error || info.status !== 1) return;
      this.canvas.width = info.width;
      this.canvas.height = info.height;
      this.context = this.canvas.getContext("2d", { willReadFrequently: true });
      this.updateZoom();
    }

    drawRows(m) {
      if (!this.context) return;
      const pixels = new Uint8ClampedArray(m.pixels);
      this.context.putImageData(new ImageData(pixels, this.canvas.width, m.count), 0, m.first);
    }

    finish(m) {
      if (m.error) return this.fail(m.error);
      this.section.dataset.state = "done";
      if (m.ms !== undefined) this.section.dataset.ms = String(Math.round(m.ms));
      this.save.disabled = false;
      jobs.delete(this.n);
    }

    fail(text) {
      this.error.textContent = this.name + ": " + text;
      this.section.dataset.state = "failed";
      this.canvas.width = this.canvas.height = 0;
      this.context = null;
      jobs.delete(this.n);
    }

    setZoom(z) {
      this.zoom = z;
      this.updateZoom();
    }
    zoomBy(step) {
      let i = ZOOMS.findIndex((z) => z >= this.zoom - 1e-9);
      if (i < 0) i = ZOOMS.length - 1;
      if (step > 0 && ZOOMS[i] <= this.zoom + 1e-9) i++;
      if (step < 0) i--;
      this.setZoom(ZOOMS[Math.max(0, Math.min(ZOOMS.length - 1, i))]);
    }
    fit() {
      const room = this.view.clientWidth || this.section.clientWidth;
      if (this.canvas.width > 0) this.setZoom(Math.min(32, room / this.canvas.width));
    }
    updateZoom() {
      this.canvas.style.width = this.canvas.width * this.zoom + "px";
      this.canvas.style.height = this.canvas.height * this.zoom + "px";
      this.zoomText.textContent = Math.round(this.zoom * 100) + "%";
    }

    inspect(e) {
      if (!this.context) return;
      const r = this.canvas.getBoundingClientRect();
      const x = Math.floor(((e.clientX - r.left) * this.canvas.width) / r.width);
      const y = Math.floor(((e.clientY - r.top) * this.canvas.height) / r.height);
      if (x < 0 || y < 0 || x >= this.canvas.width || y >= this.canvas.height) return;
      const [red, green, blue] = this.context.getImageData(x, y, 1, 1).data;
      this.pixel.textContent = `x ${x}, y ${y}: #${hex2(red)}${hex2(green)}${hex2(blue)} (${red}, ${green}, ${blue})`;
    }

    savePng() {
      const base = this.name.replace(/\.(gz|z)$/i, "").replace(/\.xwd$/i, "") || "picture";
      this.canvas.toBlob((blob) => {
        const a = element("a", { href: URL.createObjectURL(blob), download: base + ".png" });
        document.body.append(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 10000);
      }, "image/png");
    }
  }

  // Decodes a dump: its name and bytes (an ArrayBuffer, handed to the worker).
  function openDump(name, bytes) {
    const view = new DumpView(name);
    jobs.set(view.n, view);
    if (!worker) return view.fail("the page's decoder is not running");
    worker.postMessage({ id: view.n, name, bytes }, [bytes]);
  }

  async function openFiles(files) {
    for (const file of files) {
      let bytes;
      try {
        bytes = await file.arrayBuffer();
      } catch (failure) {
        const view = new DumpView(file.name);
        view.fail("cannot open the file (" + failure.name + ")");
        continue;
      }
      openDump(file.name, bytes);
    }
  }

  input.addEventListener("change", () => {
    openFiles(Array.from(input.files));
    input.value = "";
  });
  document.addEventListener("dragover", (e) => {
    e.preventDefault();
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", (e) => {
    if (e.relatedTarget === null) document.body.classList.remove("dragging");
  });
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    document.body.classList.remove("dragging");
    openFiles(Array.from(e.dataTransfer.files));
  });

  // A gallery opens one of its samples here with #open=NAME: the sample's
  // bytes come as a script beside the page (samples/NAME.js calls
  // xwdOpenSample), which a file:// page may load where it may fetch nothing.
  window.xwdOpenSample = (name, base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    openDump(name, bytes.buffer);
  };
  function openFromAddress() {
    const m = /^#open=([A-Za-z0-9._-]+)$/.exec(location.hash);
    if (!m) return;
    const script = element("script", { src: "samples/" + m[1] + ".js" });
    script.onerror = () => new DumpView(m[1]).fail("no such sample beside the page");
    document.body.append(script);
  }

  try {
    startWorker();
  } catch (failure) {
    setStatus("failed", "the decoder could not start: " + failure);
  }
  openFromAddress();
  window.addEventListener("hashchange", openFromAddress);
})();
