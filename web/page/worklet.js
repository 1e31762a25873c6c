// The audio thread: one engine instance per talker, fed by the worklet's
// inputs (one mono input per talker slot) and mixed into one stereo output.
//
// The browser renders 128-frame quanta; the engine takes 480-frame blocks.
// Each input sample goes into the current block at position p and the output
// sample at p is read from the previous block's mix, so every sample leaves
// exactly one block (480 frames, 10 ms) after it came in, whatever the
// quantum size.
//
// Settings and meters travel through shared memory (layout.js), so that nothing here allocates once the processor is built: no
// messages, no typed-array views, no closures on the render path.
import { Engine, kBlockFrames, kFlagAirAbsorb, kFlagBlur, kFlagReverb } from "./engine.js";
import { kMaxTalkers, kParamFields, Param } from "./layout.js";

class VeltoSceneProcessor extends AudioWorkletProcessor {
  // options.processorOptions: { module: WebAssembly.Module, params: SharedArrayBuffer
  // (Float32 per talker), versions: SharedArrayBuffer (Int32 per talker),
  // meters: SharedArrayBuffer (Float32) }
  constructor(options) {
    super();
    const { module, params, versions, meters } = options.processorOptions;
    this.params_ = new Float32Array(params);
    this.versions_ = new Int32Array(versions);
    this.meters_ = new Float32Array(meters);
    this.seen_ = new Int32Array(kMaxTalkers).fill(-1);
    this.active_ = new Uint8Array(kMaxTalkers);
    this.mixLeft_ = new Float32Array(kBlockFrames);
    this.mixRight_ = new Float32Array(kBlockFrames);
    this.position_ = 0;
    this.blocks_ = 0;
    const engine = new Engine(module);
    this.talkers_ = [];
    for (let t = 0; t < kMaxTalkers; ++t) this.talkers_.push(engine.createTalker());
    this.port.postMessage({ ready: true, latencyFrames: kBlockFrames });
  }

  // Applies a talker's settings if the page changed them since the last block.
  // The reverb's gain follows the distance one step per distance it is sent,
  // so while the reverb sounds the distance goes every block (a still talker
  // at 10 m reaches its reverb level only that way).
  applySettings_(t) {
    const version = Atomics.load(this.versions_, t);
    if (version === this.seen_[t]) {
      const base = t * kParamFields;
      if (this.params_[base + Param.reverb] > 0) this.talkers_[t].setDistance(this.params_[base + Param.distance]);
      return;
    }
    this.seen_[t] = version;
    const p = this.params_;
    const base = t * kParamFields;
    const talker = this.talkers_[t];
    this.active_[t] = p[base + Param.active] > 0 ? 1 : 0;
    talker.setPosition(p[base + Param.azimuth], p[base + Param.elevation]);
    talker.setDistance(p[base + Param.distance]);
    talker.setMaskAngle(p[base + Param.maskAngle]);
    talker.setReverbGain(p[base + Param.reverbGain]);
    talker.setFlag(kFlagReverb, p[base + Param.reverb] > 0);
    talker.setFlag(kFlagBlur, p[base + Param.blur] > 0);
    talker.setFlag(kFlagAirAbsorb, p[base + Param.air] > 0);
  }

  renderBlock_() {
    const mixLeft = this.mixLeft_;
    const mixRight = this.mixRight_;
    mixLeft.fill(0);
    mixRight.fill(0);
    for (let t = 0; t < kMaxTalkers; ++t) {
      this.applySettings_(t);
      if (!this.active_[t]) continue;
      const talker = this.talkers_[t];
      talker.process();
      const left = talker.left;
      const right = talker.right;
      for (let i = 0; i < kBlockFrames; ++i) {
        mixLeft[i] += left[i];
        mixRight[i] += right[i];
      }
    }
    let peakLeft = 0, peakRight = 0, energyLeft = 0, energyRight = 0;
    for (let i = 0; i < kBlockFrames; ++i) {
      const l = mixLeft[i], r = mixRight[i];
      peakLeft = Math.max(peakLeft, Math.abs(l));
      peakRight = Math.max(peakRight, Math.abs(r));
      energyLeft += l * l;
      energyRight += r * r;
    }
    const m = this.meters_;
    m[0] = peakLeft;
    m[1] = peakRight;
    m[2] = Math.sqrt(energyLeft / kBlockFrames);
    m[3] = Math.sqrt(energyRight / kBlockFrames);
    m[4] = ++this.blocks_;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const outLeft = out[0];
    const outRight = out.length > 1 ? out[1] : out[0];
    const frames = outLeft.length;
    let n = 0;
    while (n < frames) {
      const start = this.position_;
      const run = Math.min(frames - n, kBlockFrames - start);
      for (let i = 0; i < run; ++i) {
        outLeft[n + i] = this.mixLeft_[start + i];
        outRight[n + i] = this.mixRight_[start + i];
      }
      for (let t = 0; t < kMaxTalkers; ++t) {
        const block = this.talkers_[t].input;
        const channels = t < inputs.length ? inputs[t] : null;
        if (channels && channels.length > 0) {
          const source = channels[0];
          for (let i = 0; i < run; ++i) block[start + i] = source[n + i];
        } else {
          for (let i = 0; i < run; ++i) block[start + i] = 0;
        }
      }
      n += run;
      this.position_ = start + run;
      if (this.position_ === kBlockFrames) {
        this.renderBlock_();
        this.position_ = 0;
      }
    }
    return true;
  }
}

registerProcessor("velto-scene", VeltoSceneProcessor);
