// The audio thread: the scene's talkers run in WebAssembly, one host-half
// session per talker slot, fed by the worklet's inputs (one mono input per
// slot) and mixed there into one stereo output.
//
// The browser renders 128-frame quanta; each session adapts them to the
// engine's 480-frame blocks itself, so every sample leaves exactly one block
// (480 frames, 10 ms) after it came in, and hands the engine a setting only
// when it changed. All that is left here is copying: the quanta in, the mix
// out, a talker's settings when the page has changed them.
//
// Settings and meters travel through shared memory (layout.js), so that
// nothing here allocates once the processor is built: no messages, no
// typed-array views, no closures on the render path.
import { Engine } from "./engine.js";
import { kMaxTalkers } from "./layout.js";

class VeltoSceneProcessor extends AudioWorkletProcessor {
  // options.processorOptions: { module: WebAssembly.Module, layout: layoutOf(controls),
  // params: SharedArrayBuffer (Float32 per talker), versions: SharedArrayBuffer (Int32 per
  // talker), meters: SharedArrayBuffer (Float32), talkers: slots (kMaxTalkers if absent),
  // hrirs: a listener's HRIR table, as useHrirs_ takes it (the built-in set if absent) }
  constructor(options) {
    super();
    const { module, layout, params, versions, meters, talkers = kMaxTalkers } = options.processorOptions;
    this.fields_ = layout.fields;
    this.params_ = new Float32Array(params);
    this.versions_ = new Int32Array(versions);
    this.meters_ = new Float32Array(meters);
    this.talkers_ = talkers;
    this.seen_ = new Int32Array(talkers).fill(-1);
    this.scene_ = new Engine(module).createScene(talkers);
    // A listener's own HRIR table the page holds when it builds the graph.
    if (options.processorOptions.hrirs) this.useHrirs_(options.processorOptions.hrirs);
    this.port.onmessage = ({ data }) => {
      if (data.hrirs !== undefined) this.useHrirs_(data.hrirs);
    };
    this.port.postMessage({ ready: true, latencyFrames: this.scene_.latencyFrames });
  }

  // A new HRIR set ({ id, responses, cellRuns }, or { id } for the built-in
  // one), built by the page's Worker. The message arrives between render
  // quanta, so every talker takes it at a block boundary: its engine fades
  // the new records in as it does a new direction. Copying the table into
  // the module (4.5 MB) takes a few milliseconds of this thread, once.
  useHrirs_({ id, responses, cellRuns }) {
    const started = Date.now();
    const used = responses ? this.scene_.useHrirs(responses, cellRuns) : this.scene_.useBuiltInHrirs();
    this.port.postMessage({ hrirsUsed: id, ok: used, ms: Date.now() - started });
  }

  // Hands a talker's row to its session if the page changed it: whether it
  // is active, then each control by its index (the row's field after it).
  applySettings_(t) {
    const version = Atomics.load(this.versions_, t);
    if (version === this.seen_[t]) return;
    this.seen_[t] = version;
    const p = this.params_;
    const base = t * this.fields_;
    this.scene_.setActive(t, p[base] > 0);
    for (let c = 1; c < this.fields_; ++c) this.scene_.setControl(t, c - 1, p[base + c]);
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const frames = out[0].length;
    const scene = this.scene_;
    for (let t = 0; t < this.talkers_; ++t) {
      this.applySettings_(t);
      const channels = t < inputs.length ? inputs[t] : null;
      if (channels && channels.length > 0) scene.input(t, frames).set(channels[0]);
      else scene.input(t, frames).fill(0);
    }
    scene.process(frames);
    out[0].set(scene.left(frames));
    if (out.length > 1) out[1].set(scene.right(frames));
    this.meters_.set(scene.meters);
    return true;
  }
}

registerProcessor("velto-scene", VeltoSceneProcessor);
