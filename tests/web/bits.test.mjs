// One input, one set of commands, the same output bits in every build this
// machine runs: the native engine on each spectrum kernel the CPU has (SSE2,
// AVX2, the plain loop) and the WebAssembly SIMD128 module in Node, for the
// reference scenario and a sweep of directions. The WebAssembly module
// without SIMD (PFFFT's scalar path rounds otherwise) stays within 1e-6 of
// the peak on the reference scenario; on the loud sweep it comes to 3.6e-6,
// which is fenced at 1e-5. Prints each rendering's FNV-1a 64
// fingerprint as `velto_web_reference --checksum` does, so that a build on
// another machine (an emulated aarch64 one) can be compared by its line.
// Environment: VELTO_WEB_OUT, VELTO_REFERENCE_RENDERER, VELTO_SOURCE_DIR.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { pathToFileURL } from "node:url";
import { env } from "./environment.mjs";

const webOut = env("VELTO_WEB_OUT");
const renderer = env("VELTO_REFERENCE_RENDERER");
const sourceDir = env("VELTO_SOURCE_DIR");
const { Engine, kBlockFrames } = await import(pathToFileURL(path.join(sourceDir, "web/page/engine.js")));
const { fillNoise } = await import(pathToFileURL(path.join(sourceDir, "web/page/noise.js")));

// FNV-1a 64 over the bytes of the left ear's floats, then the right ear's.
function fingerprint(left, right) {
  let h = 0xcbf29ce484222325n;
  for (const channel of [left, right]) {
    for (const byte of new Uint8Array(channel.buffer, channel.byteOffset, channel.byteLength)) {
      h = ((h ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
    }
  }
  return h.toString(16).padStart(16, "0");
}

function renderWasm(file, scenario) {
  const engine = new Engine(new WebAssembly.Module(readFileSync(path.join(webOut, file))));
  const talker = engine.createTalker();
  const ops = {
    position: (c) => talker.setPosition(c.azimuth, c.elevation),
    distance: (c) => talker.setDistance(c.metres),
    mask_angle: (c) => talker.setMaskAngle(c.degrees),
    reverb_gain: (c) => talker.setReverbGain(c.gain),
    flag: (c) => talker.setFlag(c.id, c.on),
  };
  const n = scenario.blocks * kBlockFrames;
  const input = fillNoise(new Float32Array(n), scenario.seed, scenario.input_gain ?? 1);
  const left = new Float32Array(n), right = new Float32Array(n);
  for (let b = 0; b < scenario.blocks; ++b) {
    for (const c of scenario.commands) if (c.block === b && ops[c.op](c) < 0) throw new Error(`rejected ${c.op}`);
    talker.input.set(input.subarray(b * kBlockFrames, (b + 1) * kBlockFrames));
    if (talker.process() !== 0) throw new Error("process failed");
    left.set(talker.left, b * kBlockFrames);
    right.set(talker.right, b * kBlockFrames);
  }
  return { input, left, right, kernel: engine.spectrumKernelName() };
}

const scratch = mkdtempSync(path.join(tmpdir(), "velto-bits-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

function renderNative(kernel, scenarioPath) {
  const out = path.join(scratch, `${kernel}.bin`);
  execFileSync(renderer, ["--kernel", kernel, scenarioPath, out]);
  const bytes = readFileSync(out);
  const blocks = bytes.readInt32LE(0), frames = bytes.readInt32LE(4), n = blocks * frames;
  const all = new Float32Array(bytes.buffer.slice(bytes.byteOffset + 8, bytes.byteOffset + 8 + 12 * n));
  return { input: all.subarray(0, n), left: all.subarray(n, 2 * n), right: all.subarray(2 * n, 3 * n) };
}

const bitsOf = (floats) => new Uint32Array(floats.buffer, floats.byteOffset, floats.length);

function firstDifference(a, b) {
  const x = bitsOf(a), y = bitsOf(b);
  for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) return i;
  return -1;
}

describe("every build renders the same bits", () => {
  const kernels = execFileSync(renderer, ["--kernels"], { encoding: "utf8" }).trim().split("\n");
  for (const [scene, plainTolerance] of [["reference_scenario", 1e-6], ["direction_sweep", 1e-5]]) {
    it(`${scene}: native ${kernels.join(", ")} and WebAssembly SIMD128 alike`, () => {
      const scenarioPath = path.join(sourceDir, "tests/web", `${scene}.json`);
      const scenario = JSON.parse(readFileSync(scenarioPath, "utf8"));
      const [best, ...others] = kernels.map((k) => ({ kernel: k, ...renderNative(k, scenarioPath) }));
      console.log(`${scene}: native ${best.kernel} fnv1a64 ${fingerprint(best.left, best.right)}`);
      for (const other of others) {
        for (const ear of ["left", "right"]) {
          const at = firstDifference(best[ear], other[ear]);
          assert.equal(at, -1, `native ${other.kernel} differs from ${best.kernel} in the ${ear} ear at sample ${at}`);
        }
      }
      const simd = renderWasm("velto_engine.wasm", scenario);
      assert.equal(simd.kernel, "sse2");
      assert.equal(firstDifference(simd.input, best.input), -1, "the input noise differs");
      console.log(`${scene}: WebAssembly SIMD128 fnv1a64 ${fingerprint(simd.left, simd.right)}`);
      for (const ear of ["left", "right"]) {
        const at = firstDifference(simd[ear], best[ear]);
        assert.equal(at, -1, `WebAssembly SIMD128 differs from native in the ${ear} ear at sample ${at}: ` +
                             `${at >= 0 ? `${simd[ear][at]} against ${best[ear][at]}` : ""}`);
      }
      const plain = renderWasm("velto_engine_scalar.wasm", scenario);
      let peak = 0, worst = 0;
      for (const ear of ["left", "right"]) {
        for (let i = 0; i < best[ear].length; ++i) {
          peak = Math.max(peak, Math.abs(best[ear][i]));
          worst = Math.max(worst, Math.abs(plain[ear][i] - best[ear][i]));
        }
      }
      console.log(`${scene}: WebAssembly without SIMD: largest difference ${(worst / peak).toExponential(2)} of the peak`);
      assert.ok(worst <= plainTolerance * peak, `plain WebAssembly differs by ${worst} against the peak ${peak}`);
    });
  }
});
