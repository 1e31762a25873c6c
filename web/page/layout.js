// The shared-memory layout between the page and the audio thread: per talker
// a row of settings (Float32) and a version (Int32) the page bumps after
// writing the row; and one row of meter readings the audio thread writes
// after every block.
export const kMaxTalkers = 8;

export const Param = Object.freeze({
  active: 0,      // 1 when the talker is in the scene
  azimuth: 1,     // degrees, relative to the listener's head (turn applied)
  elevation: 2,   // degrees
  distance: 3,    // metres
  reverb: 4,      // switch
  reverbGain: 5,  // linear, [0, 1]
  blur: 6,        // switch
  air: 7,         // switch
  maskAngle: 8,   // degrees, 180 flat
});
export const kParamFields = 9;

// peak left, peak right, rms left, rms right (linear), blocks rendered so far
export const kMeterFields = 5;

export function sharedBuffers() {
  return {
    params: new SharedArrayBuffer(4 * kMaxTalkers * kParamFields),
    versions: new SharedArrayBuffer(4 * kMaxTalkers),
    meters: new SharedArrayBuffer(4 * kMeterFields),
  };
}
