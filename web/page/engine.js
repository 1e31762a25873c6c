// The WebAssembly engine as the page, the worklet and the tests see it: one
// module instance holding every talker's engine, with the block buffers each
// talker shares with the engine allocated once when the talker is created.
// Imported both by the window and by the AudioWorkletGlobalScope, so it uses
// nothing either lacks.

export const kBlockFrames = 480;  // one 10 ms block at 48 kHz, the engine's only block size
export const kSampleRate = 48000;
export const kFlagReverb = 0;
export const kFlagBlur = 1;
export const kFlagAirAbsorb = 2;

// The smallest module using a SIMD128 instruction (i8x16.popcnt of a splat):
// it validates exactly where the browser runs WebAssembly SIMD.
const kSimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
                                   65, 0, 253, 15, 253, 98, 11]);

const hasSimd = () => WebAssembly.validate(kSimdProbe);

// The engine build for this browser: with SIMD128 where it has it.
export function engineFile() {
  return hasSimd() ? "velto_engine.wasm" : "velto_engine_scalar.wasm";
}

// The HRIR table builder for this browser (the page's Worker runs it).
export function builderFile() {
  return hasSimd() ? "velto_hrir_builder.wasm" : "velto_hrir_builder_scalar.wasm";
}

// The module is standalone (no JavaScript glue), so the few system calls the
// C library may make are answered here. Standard output carries the engine's
// diagnostic messages; they are counted as written and dropped, since the
// audio thread must not do console I/O.
function systemImports(getMemory) {
  const wasi = {
    fd_write(fd, iovs, iovsLength, writtenOut) {
      const view = new DataView(getMemory().buffer);
      let written = 0;
      for (let i = 0; i < iovsLength; ++i) written += view.getUint32(iovs + 8 * i + 4, true);
      view.setUint32(writtenOut, written, true);
      return 0;
    },
    fd_close: () => 0,
    fd_seek: () => 0,
    fd_fdstat_get: () => 0,
    environ_sizes_get(countOut, sizeOut) {
      const view = new DataView(getMemory().buffer);
      view.setUint32(countOut, 0, true);
      view.setUint32(sizeOut, 0, true);
      return 0;
    },
    environ_get: () => 0,
    clock_time_get: () => 0,
    proc_exit(code) {
      throw new Error(`engine exited with ${code}`);
    },
  };
  return wasi;
}

function importsFor(module, getMemory) {
  const known = systemImports(getMemory);
  const imports = {};
  for (const { module: space, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== "function") continue;
    imports[space] ??= {};
    // Anything else the C library might reach is an abort path; trap loudly.
    imports[space][name] = known[name] ?? (() => {
      throw new Error(`engine called ${space}.${name}`);
    });
  }
  return imports;
}

// An instance of a compiled module (the engine or the table builder), its
// C++ runtime's static constructors run once before any call.
export function instantiate(module) {
  let memory = null;
  const instance = new WebAssembly.Instance(module, importsFor(module, () => memory));
  memory = instance.exports.memory;
  instance.exports._initialize?.();
  return { exports: instance.exports, memory };
}

// One talker's engine and the three blocks it reads and writes, as views of
// the module's memory (which never grows, so the views never detach).
export class Talker {
  constructor(exports, memory) {
    this.exports_ = exports;
    this.handle_ = exports.velto_create();
    if (!this.handle_) throw new Error("the engine could not be created");
    const pointer = exports.velto_alloc_floats(3 * kBlockFrames);
    if (!pointer) throw new Error("no memory for a talker's blocks");
    this.blocks_ = pointer;
    this.input = new Float32Array(memory.buffer, pointer, kBlockFrames);
    this.left = new Float32Array(memory.buffer, pointer + 4 * kBlockFrames, kBlockFrames);
    this.right = new Float32Array(memory.buffer, pointer + 8 * kBlockFrames, kBlockFrames);
    // The blur stage would otherwise be built the first time it is switched
    // on; here it stays off the audio path.
    exports.velto_prepare_blur(this.handle_);
  }

  setPosition(azimuthDeg, elevationDeg) {
    return this.exports_.velto_set_position(this.handle_, azimuthDeg, elevationDeg);
  }
  setDistance(metres) {
    return this.exports_.velto_set_distance(this.handle_, metres);
  }
  setMaskAngle(degrees) {
    return this.exports_.velto_set_mask_angle(this.handle_, degrees);
  }
  setReverbGain(gain) {
    return this.exports_.velto_set_reverb_gain(this.handle_, gain);
  }
  setFlag(id, on) {
    return this.exports_.velto_set_flag(this.handle_, id, on ? 1 : 0);
  }

  // Renders this.input into this.left and this.right.
  process() {
    const e = this.exports_;
    return e.velto_process(this.handle_, this.input.byteOffset, this.left.byteOffset, this.right.byteOffset,
                           kBlockFrames);
  }

  destroy() {
    this.exports_.velto_destroy(this.handle_);
    this.exports_.velto_free_floats(this.blocks_);
    this.handle_ = 0;
  }
}

// The scene of the page: a host-half session per talker slot in the module,
// which adapts any call length to the engine's blocks and mixes the active
// talkers. The views of its buffers are made once per call length, so a
// render quantum makes none.
export class Scene {
  constructor(exports, memory, talkers) {
    this.exports_ = exports;
    this.memory_ = memory;
    this.handle_ = exports.velto_scene_create(talkers);
    if (!this.handle_) throw new Error("the scene's talkers could not be created");
    this.talkers_ = talkers;
    this.latencyFrames = exports.velto_scene_latency_frames();
    this.meters = new Float32Array(memory.buffer, exports.velto_scene_meters(this.handle_), 5);
    this.frames_ = 0;
    this.inputs_ = [];
    this.left_ = null;
    this.right_ = null;
  }

  views_(frames) {
    if (frames === this.frames_) return;
    const e = this.exports_, buffer = this.memory_.buffer;
    this.inputs_ = [];
    for (let t = 0; t < this.talkers_; ++t) {
      this.inputs_.push(new Float32Array(buffer, e.velto_scene_input(this.handle_, t), frames));
    }
    this.left_ = new Float32Array(buffer, e.velto_scene_output(this.handle_, 0), frames);
    this.right_ = new Float32Array(buffer, e.velto_scene_output(this.handle_, 1), frames);
    this.frames_ = frames;
  }

  // Talker t's input for the next call of frames.
  input(t, frames) {
    this.views_(frames);
    return this.inputs_[t];
  }
  left(frames) {
    this.views_(frames);
    return this.left_;
  }
  right(frames) {
    this.views_(frames);
    return this.right_;
  }

  // Whether talker t is in the scene.
  setActive(t, active) {
    return this.exports_.velto_scene_set_active(this.handle_, t, active ? 1 : 0);
  }
  // Talker t's control by its index in controls.json (a toggle: 1 on, 0 off).
  setControl(t, control, value) {
    return this.exports_.velto_scene_set_control(this.handle_, t, control, value);
  }

  // Every talker renders with a listener's HRIR table (the records, an
  // Int16Array, and the cell runs, an Int32Array, as the builder made them)
  // from its next block on; false when the module has no room for it (the
  // set in use stays). Never called inside a render quantum.
  useHrirs(responses, cellRuns) {
    const e = this.exports_, buffer = this.memory_.buffer;
    const table = e.velto_hrir_table_create();
    if (!table) return false;
    new Int16Array(buffer, e.velto_hrir_table_responses(table), responses.length).set(responses);
    new Int32Array(buffer, e.velto_hrir_table_cell_runs(table), cellRuns.length).set(cellRuns);
    return e.velto_scene_use_hrirs(this.handle_, table) === 0;
  }
  useBuiltInHrirs() {
    return this.exports_.velto_scene_use_built_in_hrirs(this.handle_) === 0;
  }

  // Renders frames of every active talker's input into the mix.
  process(frames) {
    return this.exports_.velto_scene_process(this.handle_, frames);
  }

  destroy() {
    this.exports_.velto_scene_destroy(this.handle_);
    this.handle_ = 0;
  }
}

export class Engine {
  // module: a compiled WebAssembly.Module of velto_engine.wasm.
  constructor(module) {
    const { exports, memory } = instantiate(module);
    this.exports_ = exports;
    this.memory_ = memory;
  }

  createTalker() {
    return new Talker(this.exports_, this.memory_);
  }

  createScene(talkers) {
    return new Scene(this.exports_, this.memory_, talkers);
  }

  heapInUseBytes() {
    return this.exports_.velto_heap_in_use();
  }

  spectrumKernelName() {
    const bytes = new Uint8Array(this.memory_.buffer);
    let at = this.exports_.velto_spectrum_kernel();
    let name = "";
    while (bytes[at] !== 0) name += String.fromCharCode(bytes[at++]);
    return name;
  }
}
