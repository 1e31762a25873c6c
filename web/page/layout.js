// The shared-memory layout between the page and the audio thread: per talker
// a row of settings (Float32) and a version (Int32) the page bumps after
// writing the row; and one row of meter readings the audio thread writes
// after every block. A row holds whether the talker is in the scene, then
// every control of controls.json in its order: the host half's table of
// controls, which the build writes out, so that a control added there takes
// its place here, in the worklet and on the engine's side by itself.
export const kMaxTalkers = 8;

// peak left, peak right, rms left, rms right (linear), blocks rendered so far
export const kMeterFields = 5;

// The controls as the build describes them: [{ index, name, label, kind
// ("float" or "toggle"), minimum, maximum, default, unit, description,
// wraps, logarithmic, page_id, listener }], in the table's order; listener:
// the listener's head, one value for every talker.
export async function loadControls(url = "controls.json") {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return response.json();
}

// The row's layout for those controls: Param.active, then Param[name] for
// each control by its name ("azimuth", "reverb_gain", ...); fields, the
// floats per row. A plain object, so that it travels to the worklet as it is.
export function layoutOf(controls) {
  const Param = { active: 0 };
  controls.forEach((control, i) => { Param[control.name] = 1 + i; });
  return { controls, Param, fields: 1 + controls.length };
}

export function sharedBuffers(layout, talkers = kMaxTalkers) {
  return {
    params: new SharedArrayBuffer(4 * talkers * layout.fields),
    versions: new SharedArrayBuffer(4 * talkers),
    meters: new SharedArrayBuffer(4 * kMeterFields),
  };
}
