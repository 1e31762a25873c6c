// The page: the scene (talkers around the head, seen from above), its
// controls, and the audio graph (a source per talker into one worklet that
// runs the engine). Settings reach the audio thread through shared memory.
import { engineFile, kBlockFrames, kSampleRate } from "./engine.js";
import { kMaxTalkers, layoutOf, loadControls, sharedBuffers } from "./layout.js";
import { fillNoise } from "./noise.js";
import { attachNode, hrirsOption, hrtfInUse, isSofaFile, setUpHrtf } from "./hrtf.js";

const kVoices = [
  { name: "Anna", file: "voices/anna.wav", azimuth: 40, distance: 2.0 },
  { name: "Ben", file: "voices/ben.wav", azimuth: 320, distance: 2.5 },
  { name: "Carla", file: "voices/carla.wav", azimuth: 110, distance: 3.5 },
  { name: "Dev", file: "voices/dev.wav", azimuth: 200, distance: 2.0 },
];
const kColours = ["#d9480f", "#1971c2", "#2f9e44", "#9c36b5", "#e67700", "#0c8599", "#c2255c", "#5f3dc4"];
const kTurnGapSeconds = 0.6;  // silence between the demo voices' turns
const kMaxDistanceM = 6;      // the scene's edge: the top view draws no farther, whatever the control allows
const kPixelsPerMetre = 45;   // the top view: 600 px across for 6 m either side, with a margin
const kTouchTargetPx = 48;    // a talker's grip, on screen: above the 44 px a fingertip needs
const kFlatMaskDeg = 180;     // the mask angle that leaves the voice untouched
const kAudioStartWaitMs = 1000;  // Play waits this long for the browser to start audio before saying it has not
// A file is read whole and decoded whole (at 48 kHz, 4 bytes per sample and
// channel): 100 MB of 16-bit stereo WAV is 9 minutes, 220 MB once decoded,
// which a phone's browser still holds.
const kMaxFileBytes = 100e6;

const scene = {
  headYawDeg: 0,  // positive turns the head to the left, like azimuth
  headPitchDeg: 0,  // tilted up (from the device's orientation only)
  headRollDeg: 0,   // the right ear lowered (likewise)
  talkers: [],    // { slot, name, azimuthDeg, elevationDeg, distanceM, maskAngleDeg, reverb, reverbGain, blur, air,
                  //   buffer, sourceLabel }
};

// The controls (controls.json, the host half's table) and the shared row
// laid out by them; set before the first talker is added.
let layout = null;
let minDistanceM = 1;  // the distance control's minimum: the engine renders anything nearer there

// Where the page keeps a control's value: the fields its own drawing uses,
// for the controls it draws itself; the control's name for any other. A
// control whose page_id is one element of the page (not a talker's) holds
// the listener's value, kept on the scene, and so does every control of the
// listener's head.
const kOwnFields = {
  azimuth: "azimuthDeg", elevation: "elevationDeg", distance: "distanceM", mask_angle: "maskAngleDeg",
  reverb: "reverb", reverb_gain: "reverbGain", blur: "blur", air_absorption: "air", listener_yaw: "headYawDeg",
  listener_pitch: "headPitchDeg", listener_roll: "headRollDeg",
};
const fieldOf = (control) => kOwnFields[control.name] ?? control.name;
const isListeners = (control) =>
  control.listener || (control.page_id !== null && document.getElementById(control.page_id) !== null);
const defaultOf = (control) => (control.kind === "toggle" ? control.default > 0.5 : control.default);

// A new talker's values: every talker's control at its default.
function talkerDefaults() {
  const values = {};
  for (const control of layout.controls) {
    if (!isListeners(control)) values[fieldOf(control)] = defaultOf(control);
  }
  return values;
}

let wasmModule = null;
let live = null;  // { context, node, shared, sources[], wanted } once Play was pressed; wanted: the listener's last press
let voiceBuffers = null;  // decoded demo voices, each padded to its turn in the conversation

const wrapDegrees = (deg) => ((deg % 360) + 360) % 360;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------- settings

// The talker's row: each control's value (the listener's from the scene;
// the session turns the talker's direction as the head hears it).
function writeSettings(shared, talker, active) {
  const params = new Float32Array(shared.params);
  const base = talker.slot * layout.fields;
  params[base + layout.Param.active] = active ? 1 : 0;
  for (const control of layout.controls) {
    const value = (isListeners(control) ? scene : talker)[fieldOf(control)] ?? defaultOf(control);
    params[base + layout.Param[control.name]] = control.kind === "toggle" ? (value ? 1 : 0) : value;
  }
  Atomics.add(new Int32Array(shared.versions), talker.slot, 1);
}

function deactivate(shared, slot) {
  new Float32Array(shared.params)[slot * layout.fields + layout.Param.active] = 0;
  Atomics.add(new Int32Array(shared.versions), slot, 1);
}

function pushAll() {
  if (!live) return;
  for (const talker of scene.talkers) writeSettings(live.shared, talker, true);
}

// ---------------------------------------------------------------- audio graph

// A graph rendering the given talkers: each a looping buffer into its slot of
// one worklet node. Works for the live context and for offline renders.
async function buildGraph(context, talkers, startAt = 0) {
  await context.audioWorklet.addModule("worklet.js");
  const shared = sharedBuffers(layout);
  const node = new AudioWorkletNode(context, "velto-scene", {
    numberOfInputs: kMaxTalkers,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    channelCount: 1,
    channelCountMode: "explicit",
    channelInterpretation: "speakers",
    processorOptions: { module: wasmModule, layout, ...shared, hrirs: hrirsOption() },
  });
  node.connect(context.destination);
  const sources = new Array(kMaxTalkers).fill(null);
  for (const talker of talkers) {
    writeSettings(shared, talker, true);
    sources[talker.slot] = startSource(context, node, talker, startAt);
  }
  return { context, node, shared, sources };
}

function startSource(context, node, talker, startAt) {
  if (!talker.buffer) return null;
  const source = new AudioBufferSourceNode(context, { buffer: talker.buffer, loop: true });
  source.connect(node, 0, talker.slot);
  source.start(startAt);
  return source;
}

function replaceLiveSource(talker) {
  if (!live) return;
  live.sources[talker.slot]?.stop();
  live.sources[talker.slot] = startSource(live.context, live.node, talker, 0);
}

function noiseBuffer(context, seconds, seed = 1) {
  const buffer = context.createBuffer(1, Math.round(seconds * context.sampleRate), context.sampleRate);
  fillNoise(buffer.getChannelData(0), seed, 0.25);
  return buffer;
}

// The demo voices take turns: each file is placed at its turn inside one
// conversation-long buffer, so all of them loop together.
async function loadVoices(context) {
  const decoded = await Promise.all(kVoices.map(async (voice) => {
    const response = await fetch(voice.file);
    return context.decodeAudioData(await response.arrayBuffer());
  }));
  const gap = Math.round(kTurnGapSeconds * context.sampleRate);
  const total = decoded.reduce((sum, b) => sum + b.length + gap, 0);
  let offset = 0;
  return decoded.map((b) => {
    const padded = context.createBuffer(1, total, context.sampleRate);
    padded.getChannelData(0).set(b.getChannelData(0), offset);
    offset += b.length + gap;
    return padded;
  });
}

async function decodeFile(file) {
  const context = live?.context ?? new OfflineAudioContext(1, 1, kSampleRate);
  return context.decodeAudioData(await file.arrayBuffer());
}

function formatBytes(bytes) {
  return bytes >= 1e9 ? `${(bytes / 1e9).toFixed(1)} GB` : `${Math.round(bytes / 1e6)} MB`;
}

async function play() {
  const button = $("play");
  if (!live) {
    button.disabled = true;
    const context = new AudioContext({ sampleRate: kSampleRate, latencyHint: "interactive" });
    const buffers = await loadVoices(context);
    voiceBuffers = buffers;
    for (const talker of scene.talkers) {
      if (talker.voiceIndex !== undefined && !talker.ownFile) talker.buffer = buffers[talker.voiceIndex];
      if (!talker.buffer) talker.buffer = noiseBuffer(context, 4, talker.slot + 1);
    }
    live = await buildGraph(context, scene.talkers);
    attachNode(live.node);
    // The browser may start (or stop) the audio later on its own: a device
    // plugged in, another tab letting go of it.
    context.addEventListener("statechange", showPlaying);
    button.disabled = false;
    meterLoop();
    await startAudio(context);
  } else if (live.context.state === "running") {
    live.wanted = false;
    await live.context.suspend();
  } else {
    await startAudio(live.context);
  }
  showPlaying();
}

// resume() may stay pending for as long as the browser holds the audio back
// (no output device, no user gesture it counts), so it is not waited for.
async function startAudio(context) {
  live.wanted = true;
  if (context.state === "running") return;
  await Promise.race([context.resume().catch(() => {}),
                      new Promise((resolve) => setTimeout(resolve, kAudioStartWaitMs))]);
}

function showPlaying() {
  const playing = live.context.state === "running";
  const button = $("play");
  button.textContent = playing ? "Pause" : "Play";
  button.setAttribute("aria-pressed", String(playing));
  $("status").textContent = playing ? "Playing"
    : live.wanted ? "The browser has not started audio: connect headphones (or another output), allow this " +
                    "page to play sound, then press Play again"
    : "Paused";
}

// ---------------------------------------------------------------- meters

function toDb(linear) {
  return linear > 1e-6 ? 20 * Math.log10(linear) : -Infinity;
}

function meterLoop() {
  const meters = new Float32Array(live.shared.meters);
  const shown = [-60, -60];
  const step = () => {
    for (let ear = 0; ear < 2; ++ear) {
      const db = toDb(meters[ear]);
      // Peaks show at once and fall back at about 20 dB a second.
      shown[ear] = Math.max(Number.isFinite(db) ? db : -60, shown[ear] - 0.35);
      const name = ear === 0 ? "left" : "right";
      $(`meter-${name}`).value = clamp(shown[ear], -60, 0);
      $(`meter-${name}-db`).textContent = shown[ear] <= -59.9 ? "-∞ dB" : `${shown[ear].toFixed(0)} dB`;
    }
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

// ---------------------------------------------------------------- the top view

const svgNs = "http://www.w3.org/2000/svg";
function svg(name, attributes = {}, parent = null) {
  const element = document.createElementNS(svgNs, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
  parent?.appendChild(element);
  return element;
}

// Azimuth 0 is straight ahead (up the page), 90 the listener's left.
function toScreen(azimuthDeg, distanceM) {
  const a = (azimuthDeg * Math.PI) / 180;
  return { x: -Math.sin(a) * distanceM * kPixelsPerMetre, y: -Math.cos(a) * distanceM * kPixelsPerMetre };
}

function fromScreen(x, y) {
  return {
    azimuthDeg: Math.round(wrapDegrees((Math.atan2(-x, -y) * 180) / Math.PI)),
    distanceM: Math.round(clamp(Math.hypot(x, y) / kPixelsPerMetre, minDistanceM, kMaxDistanceM) * 10) / 10,
  };
}

let headGroup = null;
let gripLayer = null;
function drawStatic() {
  const root = $("scene");
  for (const r of [1, 2, 4, 6]) {
    svg("circle", { r: r * kPixelsPerMetre, class: "ring" }, root);
    svg("text", { x: 4, y: -r * kPixelsPerMetre - 3, class: "ring-label" }, root).textContent = `${r} m`;
  }
  headGroup = svg("g", { class: "head", "aria-hidden": "true" }, root);
  svg("ellipse", { cx: -19, cy: 0, rx: 5, ry: 9, class: "ear" }, headGroup);
  svg("ellipse", { cx: 19, cy: 0, rx: 5, ry: 9, class: "ear" }, headGroup);
  svg("path", { d: "M -7 -17 L 0 -29 L 7 -17 Z", class: "nose" }, headGroup);
  svg("circle", { r: 19, class: "skull" }, headGroup);
  // Beside the ears (their outer edges 24 units out), whatever the text's size.
  svg("text", { x: -28, y: 0, "text-anchor": "end", class: "ear-label" }, headGroup).textContent = "L";
  svg("text", { x: 28, y: 0, class: "ear-label" }, headGroup).textContent = "R";
  // Under every talker: where a finger near a talker still picks it, while
  // a talker's own dot is always above another's grip.
  gripLayer = svg("g", { class: "grips", "aria-hidden": "true" }, root);
}

function drawHead() {
  // Turning left is anticlockwise on the page.
  headGroup.setAttribute("transform", `rotate(${-scene.headYawDeg})`);
}

function describe(talker) {
  return `${talker.name}: ${talker.azimuthDeg}° azimuth, ${talker.distanceM.toFixed(1)} m, ` +
         `${talker.elevationDeg}° elevation`;
}

function drawTalker(talker) {
  const { x, y } = toScreen(talker.azimuthDeg, talker.distanceM);
  talker.marker.setAttribute("transform", `translate(${x.toFixed(1)} ${y.toFixed(1)})`);
  talker.grip.setAttribute("transform", `translate(${x.toFixed(1)} ${y.toFixed(1)})`);
  talker.marker.setAttribute("aria-valuenow", String(talker.azimuthDeg));
  talker.marker.setAttribute("aria-valuetext", describe(talker));
  // Elevation cannot be seen from above, so the caption says it.
  const elevation = talker.elevationDeg;
  talker.caption.textContent = elevation === 0 ? talker.name
                                               : `${talker.name} ${elevation > 0 ? "↑" : "↓"}${Math.abs(elevation)}°`;
  const { row } = talker;
  row.querySelector(".azimuth").value = talker.azimuthDeg;
  row.querySelector(".distance").value = talker.distanceM.toFixed(1);
  row.querySelector(".elevation").value = talker.elevationDeg;
  row.querySelector(".elevation-value").textContent = `${talker.elevationDeg}°`;
  row.querySelector(".mask-angle").value = talker.maskAngleDeg;
  row.querySelector(".mask-angle-value").textContent =
    talker.maskAngleDeg === kFlatMaskDeg ? `${kFlatMaskDeg}° (flat)` : `${talker.maskAngleDeg}°`;
  // Blur switches the engine's reverb off: its controls rest, keeping their values for when blur goes off.
  row.querySelector(".reverb").checked = talker.reverb;
  row.querySelector(".reverb").disabled = talker.blur;
  row.querySelector(".reverb-gain").value = talker.reverbGain;
  row.querySelector(".reverb-gain").disabled = !talker.reverb || talker.blur;
  row.querySelector(".reverb-controls").classList.toggle("off", talker.blur);
  row.querySelector(".reverb-note").hidden = !talker.blur;
  row.querySelector(".blur").checked = talker.blur;
  row.querySelector(".air").checked = talker.air;
  row.querySelector(".source").textContent = `(${talker.sourceLabel})`;
  for (const control of layout.controls) {
    if (control.name in kOwnFields || control.page_id === null) continue;
    const input = row.querySelector(`.${control.page_id}`);
    if (input.type === "checkbox") input.checked = talker[fieldOf(control)];
    else input.value = talker[fieldOf(control)];
  }
}

function changed(talker) {
  drawTalker(talker);
  if (live) writeSettings(live.shared, talker, true);
}

function attachDrag(talker) {
  const root = $("scene");
  const marker = talker.marker;
  const toScene = (event) => {
    const point = root.createSVGPoint();
    point.x = event.clientX;
    point.y = event.clientY;
    return point.matrixTransform(root.getScreenCTM().inverse());
  };
  const grab = (event) => {
    marker.setPointerCapture(event.pointerId);
    marker.classList.add("dragging");
    marker.focus();
    event.preventDefault();
  };
  marker.addEventListener("pointerdown", grab);
  talker.grip.addEventListener("pointerdown", grab);
  const follow = (event) => {
    const p = toScene(event);
    Object.assign(talker, fromScreen(p.x, p.y));
    setDistanceNote(talker, "");
    changed(talker);
  };
  marker.addEventListener("pointermove", (event) => {
    if (marker.hasPointerCapture(event.pointerId)) follow(event);
  });
  // The browser sends moves once a frame, so a finger lifted right after
  // moving has its last place only in the pointerup.
  const end = (event) => {
    if (marker.hasPointerCapture(event.pointerId)) {
      if (event.type === "pointerup") follow(event);
      marker.releasePointerCapture(event.pointerId);
    }
    marker.classList.remove("dragging");
  };
  marker.addEventListener("pointerup", end);
  marker.addEventListener("pointercancel", end);
  marker.addEventListener("keydown", (event) => {
    const moves = {
      ArrowLeft: [5, 0], ArrowRight: [-5, 0], ArrowUp: [0, 0.1], ArrowDown: [0, -0.1],
      PageUp: [45, 0], PageDown: [-45, 0],
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    talker.azimuthDeg = wrapDegrees(talker.azimuthDeg + move[0]);
    talker.distanceM = Math.round(clamp(talker.distanceM + move[1], minDistanceM, kMaxDistanceM) * 10) / 10;
    setDistanceNote(talker, "");
    changed(talker);
  });
  for (const target of [marker, talker.row]) {
    target.addEventListener("dragover", (event) => {
      event.preventDefault();
      marker.classList.add("drop-target");
    });
    target.addEventListener("dragleave", () => marker.classList.remove("drop-target"));
    target.addEventListener("drop", (event) => {
      event.preventDefault();
      marker.classList.remove("drop-target");
      const file = event.dataTransfer?.files?.[0];
      // A SOFA file is the listener's head, not the talker's voice (hrtf.js).
      if (file && !isSofaFile(file)) useFile(talker, file);
    });
  }
}

// The decoded file goes to the talker that asked for it, if it is still in
// the scene and has not been given a newer file meanwhile; its slot may by
// then belong to another talker, which must keep its own sound.
async function useFile(talker, file) {
  const status = $("status");
  if (file.size > kMaxFileBytes) {
    status.textContent = `${file.name} is ${formatBytes(file.size)}: too large for the browser ` +
                         `(the limit is ${formatBytes(kMaxFileBytes)})`;
    return;
  }
  const request = {};
  talker.fileRequest = request;
  status.textContent = `Decoding ${file.name} for ${talker.name}…`;
  let buffer;
  try {
    buffer = await decodeFile(file);
  } catch (error) {
    if (talker.fileRequest !== request) return;
    status.textContent = error?.name === "EncodingError"
      ? `${file.name} could not be decoded as audio`
      : `${file.name} could not be decoded: ${error?.message ?? error} (too large for this browser's memory?)`;
    return;
  }
  if (!scene.talkers.includes(talker)) {
    status.textContent = `${file.name} was ready after ${talker.name} had been removed: not played`;
    return;
  }
  if (talker.fileRequest !== request) return;
  talker.buffer = buffer;
  talker.ownFile = true;
  talker.sourceLabel = file.name;
  drawTalker(talker);
  replaceLiveSource(talker);
  status.textContent = `${talker.name} now plays ${file.name}`;
}

function setDistanceNote(talker, text) {
  talker.row.querySelector(".distance-note").textContent = text;
}

// A typed distance outside the scene is brought to its edge, and the note
// beside the field says so.
function typedDistance(talker, field) {
  const typed = field.valueAsNumber;
  if (!Number.isFinite(typed)) {
    setDistanceNote(talker, `Not a distance: kept ${talker.distanceM.toFixed(1)} m (${minDistanceM} to ${kMaxDistanceM} m)`);
    return;
  }
  const distanceM = Math.round(clamp(typed, minDistanceM, kMaxDistanceM) * 10) / 10;
  const note = typed > kMaxDistanceM ? `${field.value} m is beyond the scene's edge: set to ${distanceM.toFixed(1)} m`
             : typed < minDistanceM ? `${field.value} m is nearer than the engine renders: set to ${distanceM.toFixed(1)} m`
             : "";
  setDistanceNote(talker, note);
  talker.distanceM = distanceM;
}

// ---------------------------------------------------------------- talkers

function freeSlot() {
  for (let slot = 0; slot < kMaxTalkers; ++slot) {
    if (!scene.talkers.some((t) => t.slot === slot)) return slot;
  }
  return -1;
}

// A control the page draws no input for gets a plain one of its kind (a
// checkbox, a slider over its range), in a row of its own before the file's.
function addPlainInput(row, talker, control) {
  const toggle = control.kind === "toggle";
  const input = document.createElement("input");
  input.className = control.page_id;
  input.type = toggle ? "checkbox" : "range";
  if (!toggle) input.step = String((control.maximum - control.minimum) / 100);
  input.title = control.description;
  const label = document.createElement("label");
  label.className = toggle ? "switch" : "slider";
  if (toggle) label.append(input, ` ${control.label}`);
  else label.append(`${control.label} `, input);
  let more = row.querySelector(".row.more");
  if (!more) {
    more = document.createElement("div");
    more.className = "row more";
    row.querySelector(".file").closest(".row").before(more);
  }
  more.append(label);
  input.addEventListener(toggle ? "change" : "input", () => {
    talker[fieldOf(control)] = toggle ? input.checked : Number(input.value);
    changed(talker);
  });
  return input;
}

// Each of the talker's inputs takes its control's range from controls.json
// (the distance no farther than the top view's edge).
function layOutControls(row, talker) {
  for (const control of layout.controls) {
    if (control.page_id === null || isListeners(control)) continue;
    const input = row.querySelector(`.${control.page_id}`) ?? addPlainInput(row, talker, control);
    if (input.type === "checkbox") continue;
    input.min = String(control.minimum);
    input.max = String(control.name === "distance" ? Math.min(control.maximum, kMaxDistanceM) : control.maximum);
  }
}

function addTalker(settings) {
  const slot = freeSlot();
  if (slot < 0) return null;
  const talker = { slot, ...talkerDefaults(), sourceLabel: "noise", ...settings };
  const colour = kColours[slot];
  const marker = svg("g", {
    class: "talker-marker", tabindex: "0", role: "slider", "aria-valuemin": "0", "aria-valuemax": "359",
    "aria-label": `${talker.name}, position around you`, "data-slot": String(slot),
  });
  talker.grip = svg("circle", { r: 16, class: "grip", "data-slot": String(slot) }, gripLayer);
  svg("circle", { r: 16, fill: colour, class: "dot" }, marker);
  svg("text", { class: "initial" }, marker).textContent = talker.name[0];
  // Its capitals (0.7 em) start below the dot's edge (17.5 units) whatever its size.
  talker.caption = svg("text", { y: 20, dy: "0.8em", class: "talker-name" }, marker);
  $("scene").appendChild(marker);
  talker.marker = marker;

  const row = $("talker-template").content.firstElementChild.cloneNode(true);
  row.dataset.slot = String(slot);
  row.querySelector(".name").textContent = talker.name;
  row.querySelector(".swatch").style.background = colour;
  layOutControls(row, talker);
  for (const input of row.querySelectorAll("input")) input.id = `talker-${slot}-${input.className}`;
  const distanceNote = row.querySelector(".distance-note");
  distanceNote.id = `talker-${slot}-distance-note`;
  row.querySelector(".distance").setAttribute("aria-describedby", distanceNote.id);
  $("talkers").appendChild(row);
  talker.row = row;

  const on = (selector, event, apply) => row.querySelector(selector).addEventListener(event, (e) => {
    apply(e.target);
    changed(talker);
  });
  on(".azimuth", "change", (el) => { talker.azimuthDeg = Math.round(wrapDegrees(Number(el.value) || 0)); });
  on(".distance", "change", (el) => typedDistance(talker, el));
  on(".elevation", "input", (el) => { talker.elevationDeg = Number(el.value); });
  on(".mask-angle", "input", (el) => { talker.maskAngleDeg = Number(el.value); });
  on(".reverb", "change", (el) => { talker.reverb = el.checked; });
  on(".reverb-gain", "input", (el) => { talker.reverbGain = Number(el.value); });
  on(".blur", "change", (el) => { talker.blur = el.checked; });
  on(".air", "change", (el) => { talker.air = el.checked; });
  row.querySelector(".file-input").addEventListener("change", (e) => {
    if (e.target.files[0]) useFile(talker, e.target.files[0]);
  });
  row.querySelector(".remove").addEventListener("click", () => removeTalker(talker));

  scene.talkers.push(talker);
  attachDrag(talker);
  sizeGrip(talker);
  drawTalker(talker);
  if (live) {
    if (!talker.buffer) talker.buffer = noiseBuffer(live.context, 4, slot + 1);
    writeSettings(live.shared, talker, true);
    replaceLiveSource(talker);
  }
  updateAddButton();
  return talker;
}

function removeTalker(talker) {
  scene.talkers.splice(scene.talkers.indexOf(talker), 1);
  talker.marker.remove();
  talker.grip.remove();
  talker.row.remove();
  if (live) {
    live.sources[talker.slot]?.stop();
    live.sources[talker.slot] = null;
    deactivate(live.shared, talker.slot);
  }
  updateAddButton();
  $("add-talker").focus();
}

// A talker's grip is kTouchTargetPx across on screen, whatever the scene's
// size; at the smallest scene it reaches under the caption.
function sceneUnitsPerPixel() {
  const scale = $("scene").getScreenCTM()?.a ?? 0;  // inside the border, which the box's width counts
  return scale > 0 ? 1 / scale : 1;
}

function sizeText() {
  $("scene").style.setProperty("--scene-units-per-px", String(sceneUnitsPerPixel()));
}

function sizeGrip(talker) {
  talker.grip.setAttribute("r", ((kTouchTargetPx / 2) * sceneUnitsPerPixel()).toFixed(1));
}

function updateAddButton() {
  $("add-talker").disabled = scene.talkers.length >= kMaxTalkers;
}

// ---------------------------------------------------------------- head turning

function showHead() {
  $("head-turn").value = scene.headYawDeg;
  const side = scene.headYawDeg > 0 ? "to your left" : scene.headYawDeg < 0 ? "to your right" : "";
  let text = scene.headYawDeg === 0 ? "0° (facing up the page)" : `${Math.abs(scene.headYawDeg)}° ${side}`;
  if (scene.headPitchDeg !== 0) text += `, ${Math.abs(scene.headPitchDeg)}° ${scene.headPitchDeg > 0 ? "up" : "down"}`;
  if (scene.headRollDeg !== 0) {
    text += `, ${Math.abs(scene.headRollDeg)}° towards your ${scene.headRollDeg > 0 ? "right" : "left"} shoulder`;
  }
  $("head-turn-value").textContent = text;
  drawHead();
  pushAll();
}

function setHeadYaw(deg) {
  scene.headYawDeg = Math.round(((deg + 540) % 360) - 180);
  showHead();
}

// A rotation matrix (rows) as the device orientation event defines its
// angles: Rz(alpha) Rx(beta) Ry(gamma), from the device's axes (x to the
// screen's right, y to its top, z out of it) to the earth's.
function deviceRotation({ alpha, beta, gamma }) {
  const rad = Math.PI / 180;
  const [ca, sa] = [Math.cos(alpha * rad), Math.sin(alpha * rad)];
  const [cb, sb] = [Math.cos(beta * rad), Math.sin(beta * rad)];
  const [cg, sg] = [Math.cos(gamma * rad), Math.sin(gamma * rad)];
  return [
    [ca * cg - sa * sb * sg, -sa * cb, ca * sg + sa * sb * cg],
    [sa * cg + ca * sb * sg, ca * cb, sa * sg - ca * sb * cg],
    [-cb * sg, sb, cb * cg],
  ];
}

// The head's axes (ahead, left, up) as signed device axes [axis, sign]:
// for a device held up in front of the face the head looks into the screen
// (-z), its left the screen's left (-x), its up the screen's top (y); for
// one held flat it looks along the screen's top (y), up out of the screen.
const kUprightHead = [[2, -1], [0, -1], [1, 1]];
const kFlatHead = [[1, 1], [0, -1], [2, 1]];
const headAxesFor = ({ beta, gamma }) => (Math.abs(beta) < 45 && Math.abs(gamma) < 45 ? kFlatHead : kUprightHead);

// The head's yaw, pitch and roll (the listener's controls: turned left,
// tilted up, the right ear lowered) since the reference orientation: the
// device's turn since then, in its own axes, taken into the head's and read
// as Rz(yaw) Ry(-pitch) Rx(roll), as the host half composes them.
function headAngles(reference, now) {
  const a = deviceRotation(reference), b = deviceRotation(now);
  // relative = a^T b, in the reference device's axes.
  const rel = [0, 1, 2].map((i) => [0, 1, 2].map((j) => a[0][i] * b[0][j] + a[1][i] * b[1][j] + a[2][i] * b[2][j]));
  const axis = headAxesFor(reference);
  const h = axis.map(([i, si]) => axis.map(([j, sj]) => si * sj * rel[i][j]));
  const deg = 180 / Math.PI;
  return {
    yaw: Math.atan2(h[1][0], h[0][0]) * deg,
    pitch: Math.asin(clamp(h[2][0], -1, 1)) * deg,
    roll: Math.atan2(h[2][1], h[2][2]) * deg,
  };
}

function setUpOrientation() {
  const box = $("orientation");
  if (!("DeviceOrientationEvent" in window)) return;
  box.disabled = false;
  let reference = null;
  const onOrientation = (event) => {
    if (event.alpha === null || event.beta === null || event.gamma === null) return;
    reference ??= { alpha: event.alpha, beta: event.beta, gamma: event.gamma };
    const head = headAngles(reference, event);
    scene.headPitchDeg = Math.round(clamp(head.pitch, -90, 90));
    scene.headRollDeg = Math.round(((head.roll + 540) % 360) - 180);
    setHeadYaw(head.yaw);
  };
  box.addEventListener("change", async () => {
    if (box.checked) {
      if (typeof DeviceOrientationEvent.requestPermission === "function") {
        if ((await DeviceOrientationEvent.requestPermission()) !== "granted") {
          box.checked = false;
          return;
        }
      }
      reference = null;
      window.addEventListener("deviceorientation", onOrientation);
    } else {
      window.removeEventListener("deviceorientation", onOrientation);
      // The slider turns the head alone: level again.
      scene.headPitchDeg = 0;
      scene.headRollDeg = 0;
      showHead();
    }
  });
}

// ---------------------------------------------------------------- offline renders (the browser tests use these)

// Renders the scene, or the given talkers, through the same worklet in an
// OfflineAudioContext; the head's turn applies to both. options: { seconds, talkers?: [settings], slots?: [slot],
// noise?: true to replace every source by seeded white noise }. Resolves to
// the two ears as Float32Arrays, with the block latency the worklet adds.
async function renderOffline({ seconds = 1, talkers = null, slots = null, noise = false, seed = 1 } = {}) {
  const frames = Math.round(seconds * kSampleRate);
  const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: kSampleRate });
  const chosen = talkers
    ? talkers.map((t, i) => ({ slot: i, ...talkerDefaults(), ...t }))
    : scene.talkers.filter((t) => !slots || slots.includes(t.slot)).map((t) => ({ ...t }));
  const voices = noise ? null : (voiceBuffers ?? await loadVoices(context));
  for (const t of chosen) {
    if (noise || (!t.buffer && t.voiceIndex === undefined)) t.buffer = noiseBuffer(context, seconds, seed + t.slot);
    else if (!t.buffer) t.buffer = voices[t.voiceIndex];
  }
  await buildGraph(context, chosen);
  const rendered = await context.startRendering();
  return { left: rendered.getChannelData(0), right: rendered.getChannelData(1), latencyFrames: kBlockFrames };
}

function toBase64(floats) {
  const bytes = new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength);
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function renderOfflineBase64(options) {
  const { left, right, latencyFrames } = await renderOffline(options);
  return { left: toBase64(left), right: toBase64(right), latencyFrames };
}

// ---------------------------------------------------------------- start-up

async function start() {
  layout = layoutOf(await loadControls());
  minDistanceM = layout.controls.find((control) => control.name === "distance").minimum;
  // The listener's controls (the head's turn) take their ranges from controls.json too.
  for (const control of layout.controls) {
    if (!isListeners(control) || control.kind === "toggle" || control.page_id === null) continue;
    $(control.page_id).min = String(control.minimum);
    $(control.page_id).max = String(control.maximum);
  }
  drawStatic();
  drawHead();
  kVoices.forEach((voice, voiceIndex) => addTalker({
    name: voice.name, azimuthDeg: voice.azimuth, distanceM: voice.distance, voiceIndex, sourceLabel: "demo voice",
  }));
  let added = 0;
  $("add-talker").addEventListener("click", () => {
    const talker = addTalker({ name: `Noise ${++added}`, azimuthDeg: (90 * added) % 360, distanceM: 1.5 });
    talker?.marker.focus();
  });
  $("head-turn").addEventListener("input", (e) => setHeadYaw(Number(e.target.value)));
  $("file-limit").textContent = formatBytes(kMaxFileBytes);
  new ResizeObserver(() => {
    sizeText();
    scene.talkers.forEach(sizeGrip);
  }).observe($("scene"));
  $("play").addEventListener("click", () => play().catch(report));
  setUpOrientation();
  setUpHrtf();

  if (!window.crossOriginIsolated) {
    throw new Error("the page needs cross-origin isolation (serve it with web/serve.py)");
  }
  const file = engineFile();
  wasmModule = await WebAssembly.compileStreaming(fetch(file));
  $("play").disabled = false;
  $("status").textContent = `Ready: press Play (engine: WebAssembly${file.includes("scalar") ? "" : " SIMD128"})`;
  // For the tests: the buffer each slot of the live graph plays.
  const liveBuffer = (slot) => live?.sources[slot]?.buffer ?? null;
  window.velto = { scene, renderOffline, renderOfflineBase64, liveBuffer, hrtfInUse, ready: true };
  document.body.dataset.ready = "true";
}

function report(error) {
  $("status").textContent = `Error: ${error.message}`;
  console.error(error);
}

start().catch(report);
