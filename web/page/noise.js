// White noise in [-0.5, 0.5) times scale from xorshift32, the top 24 bits of
// each state: the stream the native reference renderer makes, so that both
// sides of a comparison hear the same input.
export function fillNoise(out, seed, scale = 1) {
  let state = seed >>> 0 || 1;
  for (let i = 0; i < out.length; ++i) {
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    out[i] = scale * ((state >>> 8) / 16777216 - 0.5);
  }
  return out;
}
