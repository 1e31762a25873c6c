// The listener's HRTF: the built-in set, or one the listener drops or
// chooses as a SOFA file. A Worker (hrir-worker.js) builds the table in
// WebAssembly; the page hands it to the worklet, whose engines take it at a
// block boundary and fade it in. The page says which set is in use, and a
// file that cannot serve keeps the set in use and says why (the builder's
// message, naming the file and the fault).
const $ = (id) => document.getElementById(id);

let worker = null;
let nextId = 0;
const pending = new Map();  // build id -> resolve
// The set in use: null for the built-in one, else { name, grid, buildMs,
// responses, cellRuns } (the worklet's copy is made from these).
let inUse = null;
let node = null;  // the live worklet node, which takes a new set as it comes
let building = 0;  // builds asked for and not yet answered

function buildInWorker(file) {
  if (!worker) {
    worker = new Worker(new URL("./hrir-worker.js", import.meta.url), { type: "module" });
    worker.onmessage = ({ data }) => {
      pending.get(data.id)?.(data);
      pending.delete(data.id);
      // The builder's module keeps some 64 MB once it has built: an idle
      // Worker is let go, and the next file starts a new one (its module is
      // compiled again in some 10 ms).
      if (pending.size === 0) {
        worker.terminate();
        worker = null;
      }
    };
  }
  const id = ++nextId;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    worker.postMessage({ id, file });
  });
}

function describe() {
  return inUse ? `${inUse.name}: ${inUse.grid}` : "the built-in set";
}

function show(text, error = "") {
  $("hrtf-in-use").textContent = describe();
  $("hrtf-status").textContent = text;
  $("hrtf-error").textContent = error;
  $("hrtf-error").hidden = error === "";
  $("hrtf-built-in").disabled = inUse === null;
}

// What the worklet's processorOptions carry for a graph built now.
export function hrirsOption() {
  return inUse ? { id: 0, responses: inUse.responses, cellRuns: inUse.cellRuns } : undefined;
}

// The live graph's node: it takes the set in use now (if not the built-in
// one it started with) and every one chosen after.
export function attachNode(liveNode) {
  node = liveNode;
}

// Hands the set in use to the live graph; resolves once its engines have it.
function sendToNode() {
  if (!node) return Promise.resolve(null);
  return new Promise((resolve) => {
    const id = ++nextId;
    const listen = ({ data }) => {
      if (data.hrirsUsed !== id) return;
      node.port.removeEventListener("message", listen);
      resolve(data);
    };
    node.port.addEventListener("message", listen);
    node.port.start();
    node.port.postMessage({ hrirs: { ...hrirsOption(), id } });
  });
}

// Builds a set from a file and, when it serves, makes it the one in use.
// Resolves to { ok, message, buildMs }.
export async function useFile(file) {
  ++building;
  show(`Reading ${file.name}…`);
  const built = await buildInWorker(file);
  --building;
  if (built.error) {
    show(building ? "Reading another file…" : "", built.error);
    return { ok: false, message: built.error };
  }
  inUse = { name: built.name, grid: built.grid, buildMs: built.buildMs, responses: built.responses,
            cellRuns: built.cellRuns };
  const used = await sendToNode();
  if (used && !used.ok) {
    const message = `${built.name}: no memory left in the engine for another set`;
    inUse = null;
    await sendToNode();
    show("", message);
    return { ok: false, message };
  }
  inUse.installMs = used?.ms ?? null;
  show(`Built in ${Math.round(built.buildMs)} ms`);
  return { ok: true, buildMs: built.buildMs };
}

export async function useBuiltIn() {
  inUse = null;
  await sendToNode();
  show("");
}

// For the tests: the set in use, with SHA-256 digests of its records and
// cell runs as the native build writes them (little-endian, as here).
export async function hrtfInUse() {
  if (!inUse) return { name: null, description: describe() };
  const hex = async (array) => {
    const digest = await crypto.subtle.digest("SHA-256", array);
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
  };
  return {
    name: inUse.name, grid: inUse.grid, buildMs: inUse.buildMs, installMs: inUse.installMs, description: describe(),
    responsesSha256: await hex(inUse.responses), cellRunsSha256: await hex(inUse.cellRuns),
  };
}

export const isSofaFile = (file) => /\.sofa$/i.test(file.name);

export function setUpHrtf() {
  show("");
  $("hrtf-file").addEventListener("change", (event) => {
    const file = event.target.files[0];
    event.target.value = "";
    if (file) useFile(file);
  });
  $("hrtf-built-in").addEventListener("click", () => useBuiltIn());
  // A file dropped on the head's settings is the listener's head; a .sofa
  // file dropped on a talker is too (an audio file there stays the talker's).
  const zone = $("hrtf");
  zone.addEventListener("dragover", (event) => {
    event.preventDefault();
    zone.classList.add("drop-target");
  });
  zone.addEventListener("dragleave", () => zone.classList.remove("drop-target"));
  zone.addEventListener("drop", (event) => {
    event.preventDefault();
    zone.classList.remove("drop-target");
    const file = event.dataTransfer?.files?.[0];
    if (file) useFile(file);
  });
  // A talker's own drop handler takes audio files and passes SOFA files on.
  document.addEventListener("drop", (event) => {
    if (zone.contains(event.target)) return;
    const file = [...(event.dataTransfer?.files ?? [])].find(isSofaFile);
    if (!file) return;
    event.preventDefault();
    useFile(file);
  });
}
