// A Worker that builds a listener's HRIR table from a SOFA file: the page
// posts { id, file } (a File), and gets back { id, name, grid, buildMs,
// responses: Int16Array, cellRuns: Int32Array } or { id, name, error }.
// The table is made in WebAssembly by the procedure that bakes the built-in
// one (velto_hrir_builder.wasm), off the page's thread and far from the
// audio thread: a build takes a few hundred milliseconds and some 40 MB.
import { builderFile, instantiate } from "./engine.js";

let builder = null;  // { exports, memory } once compiled

async function loadBuilder() {
  if (builder) return builder;
  builder = instantiate(await WebAssembly.compileStreaming(fetch(builderFile())));
  return builder;
}

// The module's memory grows while it builds: every view is made afresh.
const bytesOf = ({ memory }) => new Uint8Array(memory.buffer);

function cString(b, pointer) {
  const bytes = bytesOf(b);
  let end = pointer;
  while (bytes[end] !== 0) ++end;
  return new TextDecoder().decode(bytes.subarray(pointer, end));
}

async function withCString(b, text, use) {
  const encoded = new TextEncoder().encode(text);
  const pointer = b.exports.velto_hrir_alloc(encoded.length + 1);
  if (!pointer) throw new Error("no memory for the file's name");
  const bytes = bytesOf(b);
  bytes.set(encoded, pointer);
  bytes[pointer + encoded.length] = 0;
  try {
    return await use(pointer);
  } finally {
    b.exports.velto_hrir_free(pointer);
  }
}

async function build(file) {
  const b = await loadBuilder();
  const e = b.exports;
  return withCString(b, file.name, async (name) => {
    // A file larger than any SOFA set is refused before it is read.
    if (e.velto_hrir_check_bytes(file.size, name) !== 0) return { error: cString(b, e.velto_hrir_message()) };
    let contents;
    try {
      contents = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      return { error: `${file.name}: cannot read it (${error.message})` };
    }
    const pointer = contents.length > 0 ? e.velto_hrir_alloc(contents.length) : 0;
    if (contents.length > 0 && !pointer) return { error: `${file.name}: too large to read: out of memory` };
    if (pointer) bytesOf(b).set(contents, pointer);
    const started = performance.now();
    const built = e.velto_hrir_build(pointer, contents.length, name);
    const buildMs = performance.now() - started;
    if (pointer) e.velto_hrir_free(pointer);
    if (built !== 0) return { error: cString(b, e.velto_hrir_message()) };
    const buffer = b.memory.buffer;
    return {
      grid: cString(b, e.velto_hrir_grid()),
      buildMs,
      responses: new Int16Array(buffer, e.velto_hrir_responses(), e.velto_hrir_responses_length()).slice(),
      cellRuns: new Int32Array(buffer, e.velto_hrir_cell_runs(), e.velto_hrir_cell_runs_length()).slice(),
    };
  });
}

self.onmessage = async ({ data: { id, file } }) => {
  let result;
  try {
    result = await build(file);
  } catch (error) {
    result = { error: `${file.name}: ${error.message}` };
  }
  const transfer = result.responses ? [result.responses.buffer, result.cellRuns.buffer] : [];
  self.postMessage({ id, name: file.name, ...result }, transfer);
};
