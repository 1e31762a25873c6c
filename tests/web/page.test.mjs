// The page and its WebAssembly engine in the system's headless Chromium.
// Environment: VELTO_WEB_OUT (the built page), VELTO_WEB_BUILD (the web build
// tree: reference.bin, where the screenshots go), VELTO_REFERENCE_RENDERER
// (the native renderer, for the cost comparison), VELTO_SOURCE_DIR (whose
// web/ gets the README's pictures of the page).
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { accessSync, constants, copyFileSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync,
         mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import puppeteer from "puppeteer-core";
import { env } from "./environment.mjs";

const webOut = env("VELTO_WEB_OUT");
const webBuild = env("VELTO_WEB_BUILD");
const referenceRenderer = env("VELTO_REFERENCE_RENDERER");
const sourceDir = env("VELTO_SOURCE_DIR");
const kSampleRate = 48000;

function onPath(name) {
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch { /* next */ }
  }
  throw new Error(`${name} is not on PATH (install Debian's chromium)`);
}

function startServer() {
  return new Promise((resolve, reject) => {
    const server = spawn("python3", [path.join(sourceDir, "web/serve.py"), webOut, "0"],
                         { stdio: ["ignore", "pipe", "inherit"] });
    server.on("error", reject);
    server.stdout.setEncoding("utf8");
    server.stdout.on("data", (text) => {
      const match = /http:\/\/localhost:(\d+)\//.exec(text);
      if (match) resolve({ server, url: `http://localhost:${match[1]}/` });
    });
    server.on("exit", (code) => reject(new Error(`the page server exited with ${code}`)));
  });
}

const floats = (base64) => {
  const bytes = Buffer.from(base64, "base64");
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
};

// Energy ratio left over right in dB, and the lag (in samples) by which the
// right ear trails the left, from the cross-correlation's peak within
// +-maxLag; both over [from, to).
function interaural(left, right, from, to, maxLag = 64) {
  let el = 0, er = 0;
  for (let i = from; i < to; ++i) {
    el += left[i] * left[i];
    er += right[i] * right[i];
  }
  let bestLag = 0, best = -Infinity;
  for (let lag = -maxLag; lag <= maxLag; ++lag) {
    let sum = 0;
    for (let i = from; i < to; ++i) sum += left[i] * right[i + lag];
    if (sum > best) {
      best = sum;
      bestLag = lag;
    }
  }
  return { ildDb: 10 * Math.log10(el / er), itdSamples: bestLag };
}

// Energy (dB, arbitrary reference) of both ears in [lowHz, highHz] over
// [from, to): Hann-windowed 4096-point frames at half overlap, each bin by
// Goertzel's recurrence.
function bandEnergyDb(ears, from, to, lowHz, highHz) {
  const n = 4096;
  const window = Float64Array.from({ length: n }, (_, i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / n));
  const firstBin = Math.ceil((lowHz * n) / kSampleRate), lastBin = Math.floor((highHz * n) / kSampleRate);
  let energy = 0;
  for (const x of ears) {
    for (let start = from; start + n <= to; start += n / 2) {
      for (let k = firstBin; k <= lastBin; ++k) {
        const coefficient = 2 * Math.cos((2 * Math.PI * k) / n);
        let s1 = 0, s2 = 0;
        for (let i = 0; i < n; ++i) {
          const s0 = x[start + i] * window[i] + coefficient * s1 - s2;
          s2 = s1;
          s1 = s0;
        }
        energy += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
      }
    }
  }
  return 10 * Math.log10(energy);
}

// The 44-byte header of a mono 16-bit WAV file at 44.1 kHz.
function wavHeader(frames, wav = Buffer.alloc(44), rate = 44100) {
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + 2 * frames, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);         // PCM
  wav.writeUInt16LE(1, 22);         // mono
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(2 * rate, 28);  // bytes per second
  wav.writeUInt16LE(2, 32);         // bytes per frame
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(2 * frames, 40);
  return wav;
}

// A mono 16-bit WAV file of a sine at 44.1 kHz (the page resamples it).
function toneWav(frequencyHz, seconds) {
  const rate = 44100, frames = Math.round(rate * seconds);
  const wav = wavHeader(frames, Buffer.alloc(44 + 2 * frames), rate);
  for (let i = 0; i < frames; ++i) {
    wav.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * frequencyHz * i) / rate)), 44 + 2 * i);
  }
  return wav;
}

let server, url, browser, profile;

// The system's Chromium, headless, with its own profile; autoplay: whether a
// page may start audio without a user's gesture. Headless, it has no pointing
// device at all; it is given a desktop's mouse (a fine pointer that hovers),
// which a page whose viewport has touch trades for a finger.
function launchChromium(profileDir, { autoplay = true } = {}) {
  const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-first-run", "--disable-gpu", "--disable-quic", `--user-data-dir=${profileDir}`,
                "--blink-settings=availablePointerTypes=4,primaryPointerType=4,availableHoverTypes=2,primaryHoverType=2"];
  if (autoplay) args.push("--autoplay-policy=no-user-gesture-required");
  // Chromium's sandbox refuses to start as root; anywhere else it stays on.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: onPath("chromium"), headless: true, args });
}

before(async () => {
  ({ server, url } = await startServer());
  profile = mkdtempSync(path.join(tmpdir(), "velto-chromium-"));
  browser = await launchChromium(profile);
});

after(async () => {
  await browser?.close();
  server?.kill();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

// A fresh page in the given viewport, ready to play; what goes wrong in it
// is collected in problems.
async function openPage(viewport, problems) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("requestfailed", (request) => problems.push(`request failed: ${request.url()}`));
  await page.goto(url, { waitUntil: "networkidle0" });
  await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });
  return page;
}

// The centre of a talker's dot, in the viewport's pixels.
const markerCentre = (page, slot) => page.$eval(`.talker-marker[data-slot='${slot}'] .dot`, (el) => {
  const b = el.getBoundingClientRect();
  return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
});

// Where a point of the top view (600 units across, centred on the head) is in the viewport.
async function sceneToViewport(page) {
  const box = await page.$eval("#scene", (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width };
  });
  const scale = box.width / 600;
  return (sceneX, sceneY) => ({ x: box.x + (sceneX + 300) * scale, y: box.y + (sceneY + 300) * scale });
}

const kSceneUnitsPerMetre = 45;

// Talker 0's ILD, rendered offline from noise (dB, left over right).
async function ildOfTalker0(page) {
  const rendered = await page.evaluate(() => window.velto.renderOfflineBase64({ seconds: 1, noise: true, slots: [0] }));
  return interaural(floats(rendered.left), floats(rendered.right), kSampleRate / 2, kSampleRate - 100).ildDb;
}

describe("the page in Chromium", () => {
  let page;
  const problems = [];

  before(async () => {
    page = await openPage({ width: 1280, height: 900 }, problems);
  });

  after(async () => {
    await page?.close();
  });

  it("loads with no console error and is screenshotted", async () => {
    const shots = path.join(webBuild, "screenshots");
    mkdirSync(shots, { recursive: true });
    const file = path.join(shots, "page.png");
    await page.screenshot({ path: file, fullPage: true });
    console.log(`screenshot: ${file}`);
    assert.deepEqual(problems, []);
    assert.equal(await page.evaluate(() => window.crossOriginIsolated), true);
    assert.match(await page.$eval("#headphones", (el) => el.textContent), /Use headphones/);
    assert.equal(await page.$$eval(".talker-marker", (els) => els.length), 4);
    // Chromium runs WebAssembly SIMD, so the page picks the SIMD128 build.
    assert.equal(await page.evaluate(async () => (await import("./engine.js")).engineFile()), "velto_engine.wasm");
  });

  it("labels every control and moves a talker from the keyboard", async () => {
    const unlabelled = await page.evaluate(() => [...document.querySelectorAll("input, button, meter, [role=slider]")]
      .filter((el) => !(el.labels?.length || el.getAttribute("aria-label") || el.getAttribute("aria-labelledby") ||
                        (el.tagName === "BUTTON" && el.textContent.trim())))
      .map((el) => el.outerHTML.slice(0, 80)));
    assert.deepEqual(unlabelled, []);
    const azimuth = () => page.evaluate(() => window.velto.scene.talkers[1].azimuthDeg);
    const before = await azimuth();
    // Reached with the Tab key alone, as a keyboard user would.
    await page.evaluate(() => document.activeElement?.blur());
    for (let presses = 0; presses < 40; ++presses) {
      await page.keyboard.press("Tab");
      if (await page.evaluate(() => document.activeElement?.dataset?.slot === "1" &&
                                    document.activeElement.classList.contains("talker-marker"))) break;
    }
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")),
                 "Ben, position around you");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await azimuth(), (before + 10) % 360);
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    assert.equal(await azimuth(), before);
  });

  // Noise from the side through the worklet, rendered offline at 48 kHz; the
  // first half second (the engine's start and the block latency) is skipped.
  for (const [azimuthDeg, louder] of [[90, "left"], [270, "right"]]) {
    it(`puts a noise talker at azimuth ${azimuthDeg} on the ${louder}: ILD 12-16 dB, ITD 28-36 samples`, async () => {
      const rendered = await page.evaluate((azimuth) => window.velto.renderOfflineBase64({
        seconds: 1.5, noise: true, talkers: [{ name: "noise", azimuthDeg: azimuth, distanceM: 1 }],
      }), azimuthDeg);
      const left = floats(rendered.left), right = floats(rendered.right);
      const { ildDb, itdSamples } = interaural(left, right, kSampleRate / 2, left.length - 100);
      console.log(`azimuth ${azimuthDeg}: ILD ${ildDb.toFixed(2)} dB (left over right), right ear trails by ` +
                  `${itdSamples} samples`);
      const sign = louder === "left" ? 1 : -1;
      assert.ok(sign * ildDb >= 12 && sign * ildDb <= 16, `ILD ${ildDb}`);
      assert.ok(sign * itdSamples >= 28 && sign * itdSamples <= 36, `ITD ${itdSamples}`);
    });
  }

  for (const [file, kernel] of [["velto_engine.wasm", "sse2"], ["velto_engine_scalar.wasm", "scalar"]]) {
    it(`renders what the native engine renders, within 1e-6 of the peak, without allocating (${file})`, async () => {
      const scenario = JSON.parse(readFileSync(path.join(sourceDir, "tests/web/reference_scenario.json"), "utf8"));
      const reference = readFileSync(path.join(webBuild, "reference.bin"));
      const blocks = reference.readInt32LE(0), frames = reference.readInt32LE(4);
      const count = blocks * frames;
      const native = new Float32Array(reference.buffer.slice(reference.byteOffset + 8,
                                                             reference.byteOffset + 8 + 12 * count));
      const wasm = await page.evaluate(async (scenario, file) => {
        const { Engine } = await import("./engine.js");
        const { fillNoise } = await import("./noise.js");
        const engine = new Engine(await WebAssembly.compileStreaming(fetch(file)));
        const talker = engine.createTalker();
        const ops = {
          position: (c) => talker.setPosition(c.azimuth, c.elevation),
          distance: (c) => talker.setDistance(c.metres),
          mask_angle: (c) => talker.setMaskAngle(c.degrees),
          reverb_gain: (c) => talker.setReverbGain(c.gain),
          flag: (c) => talker.setFlag(c.id, c.on),
        };
        const frames = 480;
        const all = new Float32Array(3 * scenario.blocks * frames);
        const n = scenario.blocks * frames;
        fillNoise(all.subarray(0, n), scenario.seed);
        const heapBefore = engine.heapInUseBytes();
        for (let b = 0; b < scenario.blocks; ++b) {
          for (const c of scenario.commands) if (c.block === b && ops[c.op](c) < 0) throw new Error(`rejected ${c.op}`);
          talker.input.set(all.subarray(b * frames, (b + 1) * frames));
          if (talker.process() !== 0) throw new Error("process failed");
          all.set(talker.left, n + b * frames);
          all.set(talker.right, 2 * n + b * frames);
        }
        const bytes = new Uint8Array(all.buffer);
        let text = "";
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return { output: btoa(text), heapBefore, heapAfter: engine.heapInUseBytes(),
               kernel: engine.spectrumKernelName() };
      }, scenario, file);
      // Every setting of the scenario and every block ran without touching the heap.
      assert.equal(wasm.heapAfter, wasm.heapBefore);
      assert.equal(wasm.kernel, kernel);
      const ours = floats(wasm.output);
      for (let i = 0; i < count; ++i) assert.equal(ours[i], native[i], `input sample ${i} differs`);
      let peak = 0, worst = 0, worstAt = 0;
      for (let i = count; i < 3 * count; ++i) {
        peak = Math.max(peak, Math.abs(native[i]));
        const d = Math.abs(ours[i] - native[i]);
        if (d > worst) {
          worst = d;
          worstAt = i;
        }
      }
      console.log(`${file} (${wasm.kernel} kernel) against native over ${blocks} blocks: largest difference ${worst.toExponential(3)} ` +
                  `(${(worst / peak).toExponential(3)} of the peak ${peak.toFixed(4)}) at ` +
                  `${worstAt < 2 * count ? "left" : "right"} sample ${worstAt % count}`);
      assert.ok(worst <= 1e-6 * peak, `difference ${worst} against the peak ${peak}`);
    });
  }

  // The talkers' sessions adapt the browser's 128-frame quanta to the
  // engine's 480-frame blocks: the page's output must be the engine's own output for the same
  // input, sample for sample, exactly one block late.
  it("delays the engine's output by exactly one 480-frame block in the worklet, and changes nothing else", async () => {
    const { worst, compared, silentHead } = await page.evaluate(async () => {
      const { Engine, engineFile, kFlagAirAbsorb, kFlagBlur, kFlagReverb } = await import("./engine.js");
      const frames = 48000, block = 480;
      const { fillNoise } = await import("./noise.js");
      const input = fillNoise(new Float32Array(frames), 99);
      const buffer = new AudioBuffer({ length: frames, sampleRate: 48000, numberOfChannels: 1 });
      buffer.copyToChannel(input, 0);
      const settings = { name: "x", azimuthDeg: 30, elevationDeg: 10, distanceM: 2, reverb: true, reverbGain: 0.5,
                         blur: false, air: true, buffer };
      const worklet = await window.velto.renderOffline({ seconds: 1, talkers: [settings] });

      const engine = new Engine(await WebAssembly.compileStreaming(fetch(engineFile())));
      const talker = engine.createTalker();
      // What the talker's session hands the engine before its first block.
      talker.setFlag(kFlagReverb, true);
      talker.setFlag(kFlagBlur, false);
      talker.setFlag(kFlagAirAbsorb, true);
      talker.setDistance(settings.distanceM);
      talker.setMaskAngle(180);
      talker.setReverbGain(settings.reverbGain);
      talker.setPosition(settings.azimuthDeg, settings.elevationDeg);
      let worst = 0, silentHead = true;
      for (let i = 0; i < block; ++i) silentHead &&= worklet.left[i] === 0 && worklet.right[i] === 0;
      for (let b = 0; b + 1 < frames / block; ++b) {
        // As the session does: with the reverb on, the distance again every block.
        if (b > 0) talker.setDistance(settings.distanceM);
        talker.input.set(input.subarray(b * block, (b + 1) * block));
        talker.process();
        for (let i = 0; i < block; ++i) {
          const at = (b + 1) * block + i;
          worst = Math.max(worst, Math.abs(worklet.left[at] - talker.left[i]), Math.abs(worklet.right[at] - talker.right[i]));
        }
      }
      return { worst, compared: frames - block, silentHead };
    });
    console.log(`worklet against the engine one block earlier: largest difference ${worst} over ${compared} frames`);
    assert.equal(silentHead, true);
    assert.equal(worst, 0);
  });

  it("flips the rendered ILD when a talker is dragged with the mouse from the left of the head to the right", async () => {
    const screen = await sceneToViewport(page);
    const drag = async (to) => {
      const from = await markerCentre(page, 0);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 12 });
      await page.mouse.up();
    };
    const metres = kSceneUnitsPerMetre;
    await drag(screen(-2 * metres, 0));
    const onLeft = await page.evaluate(() => window.velto.scene.talkers[0].azimuthDeg);
    const ildLeft = await ildOfTalker0(page);
    await drag(screen(2 * metres, 0));
    const onRight = await page.evaluate(() => window.velto.scene.talkers[0].azimuthDeg);
    const ildRight = await ildOfTalker0(page);
    console.log(`dragged to azimuth ${onLeft}: ILD ${ildLeft.toFixed(2)} dB; then to ${onRight}: ` +
                `ILD ${ildRight.toFixed(2)} dB`);
    assert.ok(Math.abs(onLeft - 90) <= 2, `left drag ended at ${onLeft}`);
    assert.ok(Math.abs(onRight - 270) <= 2, `right drag ended at ${onRight}`);
    assert.ok(ildLeft > 3 && ildRight < -3);
  });

  // Anna was left on the right (azimuth 270) by the drag. Turning the head
  // 90 degrees to the right brings her in front; turning it round brings her
  // to the left ear.
  it("rotates the scene with the head: the turn slider moves a talker from the right ear to the front to the left", async () => {
    const turnAndMeasure = async (yawDeg) => {
      await page.$eval("#head-turn", (el, value) => {
        el.value = String(value);
        el.dispatchEvent(new Event("input", { bubbles: true }));
      }, yawDeg);
      const rendered = await page.evaluate(() => window.velto.renderOfflineBase64({ seconds: 1, noise: true,
                                                                                     slots: [0] }));
      return interaural(floats(rendered.left), floats(rendered.right), kSampleRate / 2, kSampleRate - 100);
    };
    assert.equal(await page.evaluate(() => window.velto.scene.talkers[0].azimuthDeg), 270);
    const front = await turnAndMeasure(-90);
    const left = await turnAndMeasure(180);
    await turnAndMeasure(0);
    console.log(`head turned 90 right: ILD ${front.ildDb.toFixed(2)} dB, ITD ${front.itdSamples}; ` +
                `turned round: ILD ${left.ildDb.toFixed(2)} dB, ITD ${left.itdSamples}`);
    assert.ok(Math.abs(front.ildDb) < 2 && Math.abs(front.itdSamples) <= 2);
    assert.ok(left.ildDb > 12 && left.itdSamples >= 28);
  });

  // Anna is still on the right (azimuth 270), the head facing up the page.
  // The device held up in front of the face (beta 90) is the reference; its
  // top tilted 30 degrees back towards the listener is the head tilted up 30,
  // under which a talker at the side stays there. Turned 90 degrees about the
  // screen's normal, clockwise as the listener sees it (the event's angles
  // -90, 0, 90: Rx(90) Rz(-90)), the right ear points down and Anna is heard
  // overhead, her level difference gone.
  it("follows all three of the device orientation's angles: a tilt is the head's pitch, a roll takes a talker on the right overhead", async () => {
    const orient = (alpha, beta, gamma) => page.evaluate((a, b, g) => {
      window.dispatchEvent(new DeviceOrientationEvent("deviceorientation", { alpha: a, beta: b, gamma: g }));
      const { headYawDeg, headPitchDeg, headRollDeg } = window.velto.scene;
      return [headYawDeg, headPitchDeg, headRollDeg];
    }, alpha, beta, gamma);
    const measure = async () => {
      const rendered = await page.evaluate(() => window.velto.renderOfflineBase64({ seconds: 1, noise: true,
                                                                                     slots: [0] }));
      return interaural(floats(rendered.left), floats(rendered.right), kSampleRate / 2, kSampleRate - 100);
    };
    const follow = (on) => page.$eval("#orientation", (el, checked) => {
      el.checked = checked;
      el.dispatchEvent(new Event("change"));
    }, on);
    assert.equal(await page.evaluate(() => window.velto.scene.talkers[0].azimuthDeg), 270);
    assert.equal(await page.$eval("#orientation", (el) => el.disabled), false);
    await follow(true);
    assert.deepEqual(await orient(0, 90, 0), [0, 0, 0]);
    assert.deepEqual(await orient(0, 120, 0), [0, 30, 0]);
    const tilted = await measure();
    assert.deepEqual(await orient(-90, 0, 90), [0, 0, 90]);
    assert.match(await page.$eval("#head-turn-value", (el) => el.textContent), /90° towards your right shoulder/);
    const rolled = await measure();
    await follow(false);
    assert.deepEqual(await page.evaluate(() => [window.velto.scene.headPitchDeg, window.velto.scene.headRollDeg]),
                     [0, 0]);
    console.log(`head tilted up 30: ILD ${tilted.ildDb.toFixed(2)} dB; rolled 90 to the right: ILD ` +
                `${rolled.ildDb.toFixed(2)} dB, ITD ${rolled.itdSamples}`);
    assert.ok(tilted.ildDb < -10);
    assert.ok(Math.abs(rolled.ildDb) < 2 && Math.abs(rolled.itdSamples) <= 2);
  });

  // A 1 kHz tone given to Carla: through her file input, and by dropping a
  // file onto her in the top view.
  it("plays a user's audio file given through the file control or dropped onto a talker", async () => {
    const wav = toneWav(1000, 1.0);
    const wavPath = path.join(profile, "tone.wav");
    writeFileSync(wavPath, wav);
    const input = await page.$(".talker[data-slot='2'] .file-input");
    await input.uploadFile(wavPath);
    await page.waitForFunction(() => window.velto.scene.talkers[2].sourceLabel === "tone.wav", { timeout: 10000 });
    const rendered = await page.evaluate(() => window.velto.renderOfflineBase64({ seconds: 1, slots: [2] }));
    const left = floats(rendered.left);
    let crossings = 0;
    for (let i = kSampleRate / 2 + 1; i < kSampleRate; ++i) if ((left[i - 1] < 0) !== (left[i] < 0)) ++crossings;
    console.log(`tone.wav through Carla: ${crossings} zero crossings in half a second (a 1 kHz tone makes 1000)`);
    assert.ok(Math.abs(crossings - 1000) <= 20);

    await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], "dropped.wav", { type: "audio/wav" }));
      const marker = document.querySelector(".talker-marker[data-slot='2']");
      marker.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      marker.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, toneWav(500, 0.5).toString("base64"));
    await page.waitForFunction(() => window.velto.scene.talkers[2].sourceLabel === "dropped.wav", { timeout: 10000 });
    assert.match(await page.$eval(".talker[data-slot='2'] .source", (el) => el.textContent), /dropped\.wav/);
    // With a mouse, the top view's hint says to drop.
    const hint = await page.$eval("#scene-hint", (el) => el.innerText);
    assert.match(hint, /Drop an audio file onto a talker/);
    assert.doesNotMatch(hint, /Choose/);
  });

  it("tells a file too large for the browser from one it cannot decode, with the limit", async () => {
    // A valid WAV of 1.2 GB (3.8 hours of silence), sparse on disk.
    const longPath = path.join(profile, "long.wav");
    writeFileSync(longPath, wavHeader(6e8));
    truncateSync(longPath, 44 + 2 * 6e8);
    const garbagePath = path.join(profile, "garbage.wav");
    writeFileSync(garbagePath, Buffer.from("this is not audio at all, just words in a file"));
    const input = await page.$(".talker[data-slot='3'] .file-input");
    for (const [file, expected] of [[longPath, /^long\.wav is 1\.2 GB: too large for the browser \(the limit is 100 MB\)$/],
                                    [garbagePath, /^garbage\.wav could not be decoded as audio$/]]) {
      await input.uploadFile(file);
      await page.waitForFunction((pattern) => new RegExp(pattern).test(document.querySelector("#status").textContent),
                                 { timeout: 10000 }, expected.source);
    }
    assert.equal(await page.evaluate(() => window.velto.scene.talkers[3].sourceLabel), "demo voice");
  });

  // Typed into Ben's distance field and committed with Tab, as a user does.
  it("shows the distance field's range and brings a distance outside it to the edge, saying so", async () => {
    assert.match(await page.$eval(".talker[data-slot='1'] .distance", (el) => el.labels[0].textContent),
                 /Distance \(m, 1 to 6\)/);
    for (const [typed, kept, note] of [["20", 6, /^20 m is beyond the scene's edge: set to 6\.0 m$/],
                                       ["0.4", 1, /^0\.4 m is nearer than the engine renders: set to 1\.0 m$/],
                                       ["3.5", 3.5, /^$/]]) {
      await page.focus(".talker[data-slot='1'] .distance");
      await page.keyboard.down("Control");
      await page.keyboard.press("KeyA");
      await page.keyboard.up("Control");
      await page.keyboard.type(typed);
      await page.keyboard.press("Tab");
      const shown = await page.evaluate(() => ({
        field: document.querySelector(".talker[data-slot='1'] .distance").value,
        note: document.querySelector(".talker[data-slot='1'] .distance-note").textContent,
        marker: document.querySelector(".talker-marker[data-slot='1']").getAttribute("aria-valuetext"),
        distanceM: window.velto.scene.talkers[1].distanceM,
      }));
      assert.equal(shown.distanceM, kept, typed);
      assert.equal(shown.field, kept.toFixed(1), typed);
      assert.match(shown.note, note, typed);
      assert.match(shown.marker, new RegExp(`${kept.toFixed(1)} m`), typed);
    }
  });

  it("rests the reverb's controls while blur is on, which switches the reverb off, and says so", async () => {
    const row = ".talker[data-slot='1']";
    const state = () => page.evaluate((row) => {
      const q = (selector) => document.querySelector(`${row} ${selector}`);
      return { reverb: q(".reverb").checked, reverbDisabled: q(".reverb").disabled, gainDisabled: q(".reverb-gain").disabled,
               greyed: q(".reverb-controls").classList.contains("off"), note: !q(".reverb-note").hidden };
    }, row);
    assert.match(await page.$eval(`${row} .blur`, (el) => el.labels[0].textContent), /switches the reverb off/);
    await page.click(`${row} .reverb`);
    assert.deepEqual(await state(), { reverb: true, reverbDisabled: false, gainDisabled: false, greyed: false, note: false });
    await page.click(`${row} .blur`);
    assert.deepEqual(await state(), { reverb: true, reverbDisabled: true, gainDisabled: true, greyed: true, note: true });
    await page.click(`${row} .blur`);
    assert.deepEqual(await state(), { reverb: true, reverbDisabled: false, gainDisabled: false, greyed: false, note: false });
    await page.click(`${row} .reverb`);
  });

  it("runs live: Play starts the worklet and the meters move", async () => {
    await page.click("#play");
    await page.waitForFunction(() => document.querySelector("#play").textContent === "Pause", { timeout: 20000 });
    await page.waitForFunction(() => document.querySelector("#meter-left").value > -40 &&
                                     document.querySelector("#meter-right").value > -40, { timeout: 20000 });
    const file = path.join(webBuild, "screenshots", "playing.png");
    await page.screenshot({ path: file, fullPage: true });
    console.log(`screenshot: ${file}`);
    await page.click("#play");
    await page.waitForFunction(() => document.querySelector("#play").textContent === "Play", { timeout: 20000 });
    assert.deepEqual(problems, []);
  });

  it("holds up to 8 talkers and renders all of them at once", async () => {
    while (!(await page.$eval("#add-talker", (el) => el.disabled))) await page.click("#add-talker");
    assert.equal(await page.$$eval(".talker-marker", (els) => els.length), 8);
    const rendered = await page.evaluate(() => window.velto.renderOfflineBase64({ seconds: 1, noise: true }));
    const left = floats(rendered.left), right = floats(rendered.right);
    // Eight noise talkers (the added ones at 90, 180, 270 and 0 degrees):
    // both ears clearly hear them and nothing overflows.
    const level = (x) => Math.sqrt(x.slice(kSampleRate / 2).reduce((sum, v) => sum + v * v, 0) / (kSampleRate / 2));
    console.log(`eight talkers: rms left ${level(left).toFixed(4)}, right ${level(right).toFixed(4)}`);
    assert.ok(left.every(Number.isFinite) && right.every(Number.isFinite));
    assert.ok(level(left) > 0.02 && level(right) > 0.02);
    for (let slot = 7; slot >= 4; --slot) await page.click(`.talker[data-slot='${slot}'] .remove`);
    assert.equal(await page.$$eval(".talker-marker", (els) => els.length), 4);
    assert.equal(await page.$eval("#add-talker", (el) => el.disabled), false);
    assert.deepEqual(problems, []);
  });

  // Carla is given a file and removed before it is decoded; a new talker
  // takes her slot at once. The live graph (built by the test before) must
  // keep playing the new talker's own noise in that slot.
  it("drops a decode that finishes after its talker was removed, naming the right talker", async () => {
    await page.evaluate((base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], "late.wav", { type: "audio/wav" }));
      const input = document.querySelector(".talker[data-slot='2'] .file-input");
      input.files = transfer.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));
      document.querySelector(".talker[data-slot='2'] .remove").click();
      document.querySelector("#add-talker").click();
    }, toneWav(1000, 0.5).toString("base64"));
    await page.waitForFunction(() => /late\.wav was ready after Carla had been removed: not played/
      .test(document.querySelector("#status").textContent), { timeout: 10000 });
    const slot2 = await page.evaluate(() => {
      const talker = window.velto.scene.talkers.find((t) => t.slot === 2);
      return { name: talker.name, label: talker.sourceLabel, playsOwn: window.velto.liveBuffer(2) === talker.buffer,
               row: document.querySelector(".talker[data-slot='2'] .source").textContent };
    });
    assert.notEqual(slot2.name, "Carla");
    assert.deepEqual({ label: slot2.label, playsOwn: slot2.playsOwn, row: slot2.row },
                     { label: "noise", playsOwn: true, row: "(noise)" });
    assert.deepEqual(problems, []);
  });

  // Printed, not asserted: a timing is a benchmark, not a test.
  it("prints the cost per 10 ms block of one instance next to the native figure", async () => {
    const blocks = 2000;
    const figures = {};
    for (const scene of ["default", "reverb"]) {
      const wasmUs = await page.evaluate(async (blocks, reverb) => {
        const { Engine, engineFile, kFlagReverb } = await import("./engine.js");
        const engine = new Engine(await WebAssembly.compileStreaming(fetch(engineFile())));
        const talker = engine.createTalker();
        talker.setFlag(kFlagReverb, reverb);
        // The native renderer's noise block (seed 7), the same loop.
        const { fillNoise } = await import("./noise.js");
        fillNoise(talker.input, 7);
        let best = Infinity;
        for (let run = 0; run < 5; ++run) {
          const start = performance.now();
          for (let b = 0; b < blocks; ++b) talker.process();
          best = Math.min(best, (1000 * (performance.now() - start)) / blocks);
        }
        return best;
      }, blocks, scene === "reverb");
      const native = JSON.parse(execFileSync(referenceRenderer, ["--bench", String(blocks), scene],
                                             { encoding: "utf8" })).us_per_block;
      const ratio = wasmUs / native;
      console.log(`cost per 10 ms block, one instance, ${scene}: WebAssembly ${wasmUs.toFixed(2)} us, ` +
                  `native ${native.toFixed(2)} us, ratio ${ratio.toFixed(2)}x (goal: within 2x)`);
      figures[scene] = { wasm_us_per_block: wasmUs, native_us_per_block: native, ratio };
    }
    // The page's own path: sources into the worklet, its sessions adapting
    // the 128-frame quanta in WebAssembly. With one talker, what the worklet
    // adds to the engine's block is its plumbing; with 32, the whole is set
    // against Chromium's own HRTF panner, 32 PannerNodes in the same kind of
    // offline render.
    const graphs = await page.evaluate(async () => {
      const { Engine, engineFile } = await import("./engine.js");
      const { layoutOf, loadControls, sharedBuffers } = await import("./layout.js");
      const layout = layoutOf(await loadControls());
      const { Param } = layout;
      const { fillNoise } = await import("./noise.js");
      const module = await WebAssembly.compileStreaming(fetch(engineFile()));
      const seconds = 10, rate = 48000, frames = seconds * rate;
      const noise = (context, seed) => {
        const buffer = context.createBuffer(1, frames, rate);
        fillNoise(buffer.getChannelData(0), seed, 0.25);
        const source = new AudioBufferSourceNode(context, { buffer });
        source.start();
        return source;
      };
      // One render's cost, in us per 10 ms of audio.
      const render = async (build) => {
        const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: rate });
        await build(context);
        const start = performance.now();
        await context.startRendering();
        return (1000 * (performance.now() - start)) / (frames / 480);
      };
      // The fastest of a few runs of each graph, taken in turn, so that
      // other load on the machine falls on all of them alike.
      const fastest = async (graphs) => {
        const best = Object.fromEntries(Object.keys(graphs).map((name) => [name, Infinity]));
        for (let run = 0; run < 4; ++run) {
          for (const [name, build] of Object.entries(graphs)) best[name] = Math.min(best[name], await build());
        }
        return best;
      };
      const velto = (talkers, active = 1) => render(async (context) => {
        await context.audioWorklet.addModule("worklet.js");
        const shared = sharedBuffers(layout, talkers);
        const params = new Float32Array(shared.params);
        for (let t = 0; t < talkers; ++t) {
          const row = t * layout.fields;
          params[row + Param.active] = active;
          params[row + Param.azimuth] = (t * 360) / talkers;
          params[row + Param.distance] = 1;
          params[row + Param.reverb_gain] = 1;
          params[row + Param.air_absorption] = 1;
          params[row + Param.mask_angle] = 180;
        }
        const node = new AudioWorkletNode(context, "velto-scene", {
          numberOfInputs: talkers, numberOfOutputs: 1, outputChannelCount: [2], channelCount: 1,
          channelCountMode: "explicit", processorOptions: { module, talkers, layout, ...shared },
        });
        node.connect(context.destination);
        for (let t = 0; t < talkers; ++t) noise(context, 1 + t).connect(node, 0, t);
      });
      const panners = (talkers) => render(async (context) => {
        for (let t = 0; t < talkers; ++t) {
          const angle = (2 * Math.PI * t) / talkers;
          const panner = new PannerNode(context, { panningModel: "HRTF", positionX: -Math.sin(angle),
                                                   positionZ: -Math.cos(angle) });
          noise(context, 1 + t).connect(panner).connect(context.destination);
        }
      });
      const sourcesOnly = (talkers) => render(async (context) => {
        for (let t = 0; t < talkers; ++t) noise(context, 1 + t).connect(context.destination);
      });
      // A worklet that only copies its input out: what Web Audio's own call
      // into JavaScript costs, which no worklet avoids.
      const empty = URL.createObjectURL(new Blob([`registerProcessor("velto-empty", class extends AudioWorkletProcessor {
        process(inputs, outputs) { if (inputs[0].length) outputs[0][0].set(inputs[0][0]); return true; } });`],
                                                 { type: "text/javascript" }));
      const emptyWorklet = () => render(async (context) => {
        await context.audioWorklet.addModule(empty);
        const node = new AudioWorkletNode(context, "velto-empty", { numberOfInputs: 1, numberOfOutputs: 1,
                                                                    outputChannelCount: [2], channelCount: 1 });
        node.connect(context.destination);
        noise(context, 1).connect(node);
      });
      // The bare engine's block, the same noise, for the plumbing's share.
      const talker = new Engine(module).createTalker();
      fillNoise(talker.input, 7);
      let engineUs = Infinity;
      for (let run = 0; run < 5; ++run) {
        const start = performance.now();
        for (let b = 0; b < 2000; ++b) talker.process();
        engineUs = Math.min(engineUs, (1000 * (performance.now() - start)) / 2000);
      }
      return { engineUs, ...await fastest({ one: () => velto(1), idle: () => velto(1, 0), emptyWorklet,
                                            velto32: () => velto(32), panner32: () => panners(32),
                                            sources32: () => sourcesOnly(32) }) };
    });
    // The plumbing: the worklet with its talker switched off (every copy and
    // call made, the engine not run) less a worklet that does nothing.
    const plumbing = graphs.idle - graphs.emptyWorklet;
    console.log(`one talker through the worklet: ${graphs.one.toFixed(2)} us per 10 ms (the engine alone ` +
                `${graphs.engineUs.toFixed(2)}, an empty worklet with its source ${graphs.emptyWorklet.toFixed(2)}, ` +
                `the worklet's plumbing ${plumbing.toFixed(2)} us; goal <= 3)`);
    console.log(`32 talkers: worklet ${graphs.velto32.toFixed(1)} us per 10 ms, Chromium's HRTF PannerNodes ` +
                `${graphs.panner32.toFixed(1)} us, ratio ${(graphs.velto32 / graphs.panner32).toFixed(2)}x ` +
                `(sources alone ${graphs.sources32.toFixed(1)} us; goal <= 1.3x)`);
    figures.worklet = { one_talker_us: graphs.one, plumbing_us: plumbing, velto_32_us: graphs.velto32,
                        panner_32_us: graphs.panner32, ratio_32: graphs.velto32 / graphs.panner32 };
    writeFileSync(path.join(webBuild, "web_bench.json"), JSON.stringify(figures));
  });
});

// Chromium by default holds a page's audio back until the page has had a
// user's gesture: Play pressed from a script, which carries none, leaves the
// audio context suspended, as a missing output device does elsewhere. The
// page is read without gestures (puppeteer's evaluate and waitFor* would
// count as one) until the listener presses Play.
describe("the page when the browser does not start its audio", () => {
  let held, heldProfile, page, cdp;
  const problems = [];
  const inPage = async (expression) => (await cdp.send("Runtime.evaluate", {
    expression, awaitPromise: true, returnByValue: true, userGesture: false })).result.value;

  before(async () => {
    heldProfile = mkdtempSync(path.join(tmpdir(), "velto-chromium-held-"));
    held = await launchChromium(heldProfile, { autoplay: false });
    page = await held.newPage();
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(`console: ${message.text()}`);
    });
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    await page.goto(url, { waitUntil: "networkidle0" });
    cdp = await page.createCDPSession();
    await inPage(`new Promise((resolve) => {
      const check = () => document.body.dataset.ready ? resolve() : setTimeout(check, 50);
      check();
    })`);
  });

  after(async () => {
    await held?.close();
    if (heldProfile) rmSync(heldProfile, { recursive: true, force: true });
  });

  it("says that the browser has not started audio and what to do, and plays once Play is pressed again", async () => {
    assert.equal(await inPage("navigator.userActivation.hasBeenActive"), false);
    const shown = await inPage(`new Promise((resolve) => {
      document.querySelector("#play").click();
      const until = performance.now() + 10000;
      const check = () => {
        const status = document.querySelector("#status").textContent;
        if (/not started/.test(status) || performance.now() > until) {
          resolve({ status, play: document.querySelector("#play").textContent,
                    pressed: document.querySelector("#play").getAttribute("aria-pressed") });
        } else {
          setTimeout(check, 50);
        }
      };
      setTimeout(check, 50);
    })`);
    assert.deepEqual(shown, {
      status: "The browser has not started audio: connect headphones (or another output), allow this page to " +
              "play sound, then press Play again",
      play: "Play", pressed: "false" });
    // The listener's own press is a gesture: the browser starts the audio.
    await page.click("#play");
    await page.waitForFunction(() => document.querySelector("#status").textContent === "Playing" &&
                                     document.querySelector("#play").textContent === "Pause", { timeout: 20000 });
    await page.waitForFunction(() => document.querySelector("#meter-left").value > -40, { timeout: 20000 });
    assert.deepEqual(problems, []);
  });
});

// The page as a phone (upright and on its side) and a desktop show it, each
// freshly loaded; the first test writes the README's pictures of the page as
// it starts.
const kViewports = [
  { name: "a phone, 320 px", viewport: { width: 320, height: 640, isMobile: true, hasTouch: true } },
  { name: "a phone, 360 px", viewport: { width: 360, height: 740, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
    picture: "screenshot-phone.png" },
  { name: "a phone, 420 px", viewport: { width: 420, height: 860, isMobile: true, hasTouch: true } },
  { name: "a phone on its side, 740 px", viewport: { width: 740, height: 360, isMobile: true, hasTouch: true,
                                                     isLandscape: true } },
  { name: "a desktop, 1280 px", viewport: { width: 1280, height: 900, hasTouch: true }, picture: "screenshot.png",
    fullPage: true },
];

for (const { name, viewport, picture, fullPage = false } of kViewports) {
  describe(`the page on ${name}`, () => {
    let page;
    const problems = [];

    before(async () => {
      page = await openPage(viewport, problems);
    });

    after(async () => {
      await page?.close();
    });

    it("fits the viewport's width and shows every talker", async () => {
      if (picture) {
        const shots = path.join(webBuild, "screenshots");
        mkdirSync(shots, { recursive: true });
        const file = path.join(shots, picture);
        await page.screenshot({ path: file, fullPage });
        copyFileSync(file, path.join(sourceDir, "web", picture));
        console.log(`screenshot: ${file}, copied to web/${picture}`);
      }
      const layout = await page.evaluate(() => {
        const width = window.innerWidth;
        const outside = [...document.body.querySelectorAll("*")].filter((el) => {
          const r = el.getBoundingClientRect();
          return r.width > 0 && (r.left < -0.5 || r.right > width + 0.5);
        }).map((el) => `${el.tagName.toLowerCase()}.${el.getAttribute("class") ?? el.id}`);
        document.querySelector("#scene").scrollIntoView({ block: "center" });
        const sceneBox = document.querySelector("#scene").getBoundingClientRect();
        const talkers = [...document.querySelectorAll(".talker-marker")].map((marker) => {
          const dot = marker.querySelector(".dot").getBoundingClientRect();
          const caption = marker.querySelector(".talker-name").getBoundingClientRect();
          const x = dot.left + dot.width / 2, y = dot.top + dot.height / 2;
          const inside = (r) => r.left >= sceneBox.left && r.right <= sceneBox.right && r.top >= sceneBox.top &&
                                r.bottom <= sceneBox.bottom;
          return { inScene: inside(dot) && inside(caption),
                   onTop: document.elementFromPoint(x, y)?.closest(".talker-marker") === marker };
        });
        return { width, scrollWidth: document.documentElement.scrollWidth, outside, talkers,
                 sceneFits: sceneBox.top >= 0 && sceneBox.bottom <= window.innerHeight };
      });
      assert.deepEqual(layout.outside, []);
      assert.ok(layout.scrollWidth <= layout.width, `${layout.scrollWidth} px wide`);
      assert.equal(layout.talkers.length, 4);
      assert.deepEqual(layout.talkers, layout.talkers.map(() => ({ inScene: true, onTop: true })));
      assert.equal(layout.sceneFits, true);
      assert.deepEqual(problems, []);
    });

    it("shows Play on the first screen", async () => {
      const play = await page.evaluate(() => {
        window.scrollTo(0, 0);
        const r = document.querySelector("#play").getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, height: window.innerHeight };
      });
      assert.ok(play.top >= 0 && play.bottom <= play.height,
                `Play at ${play.top.toFixed(0)}-${play.bottom.toFixed(0)} px in a ${play.height} px high viewport`);
    });

    // The size a text is drawn at on screen: its font size through the scene's scale.
    it("draws the top view's distances, ear letters and talkers' names at least 12 px tall, below their dots", async () => {
      const texts = await page.evaluate(() => [...document.querySelectorAll("#scene text")].map((el) => ({
        text: el.textContent, px: el.getScreenCTM().a * parseFloat(getComputedStyle(el).fontSize) })));
      const small = texts.filter((t) => t.px < 12 - 0.01).map((t) => `${t.text}: ${t.px.toFixed(1)} px`);
      assert.deepEqual(small, []);
      assert.ok(texts.some((t) => t.text === "6 m") && texts.some((t) => t.text === "Anna"));
      const overlaps = await page.evaluate(() => [...document.querySelectorAll(".talker-marker")].filter((marker) =>
        marker.querySelector(".talker-name").getBoundingClientRect().top <
        marker.querySelector(".dot").getBoundingClientRect().bottom - 1).map((marker) => marker.textContent));
      assert.deepEqual(overlaps, []);
    });

    // A phone has only a finger: no file can be dropped from it. (The
    // desktop's full-page picture above gives its page back a mouse.)
    if (viewport.isMobile) {
      it("says to choose a file, not to drop one, on a device that cannot drop", async () => {
        const hint = await page.$eval("#scene-hint", (el) => el.innerText);
        assert.match(hint, /Choose an audio file in a talker's settings/);
        assert.doesNotMatch(hint, /Drop/);
      });
    }

    it("gives every control a target of at least 44 by 44 px", async () => {
      const small = await page.evaluate(() => [...document.querySelectorAll("button, input, .grip")]
        .map((el) => {
          // A checkbox is worked through its label.
          const target = el.type === "checkbox" ? el.closest("label") : el;
          const r = target.getBoundingClientRect();
          return { what: el.id || el.getAttribute("class"), width: Math.round(r.width), height: Math.round(r.height) };
        })
        .filter((t) => t.width < 44 || t.height < 44));
      assert.deepEqual(small, []);
    });

    it("moves a talker from the left of the head to the right by a touch drag, flipping the ILD", async () => {
      await page.$eval("#scene", (el) => el.scrollIntoView({ block: "center" }));
      const screen = await sceneToViewport(page);
      // The finger lands beside the talker's dot, on its grip.
      const drag = async (to) => {
        const centre = await markerCentre(page, 0);
        const from = { x: centre.x, y: centre.y + 18 };
        await page.touchscreen.touchStart(from.x, from.y);
        for (let step = 1; step <= 12; ++step) {
          await page.touchscreen.touchMove(from.x + ((to.x - from.x) * step) / 12, from.y + ((to.y - from.y) * step) / 12);
        }
        await page.touchscreen.touchEnd();
      };
      await drag(screen(-2 * kSceneUnitsPerMetre, 0));
      const onLeft = await page.evaluate(() => window.velto.scene.talkers[0]);
      const ildLeft = await ildOfTalker0(page);
      await drag(screen(2 * kSceneUnitsPerMetre, 0));
      const onRight = await page.evaluate(() => window.velto.scene.talkers[0]);
      const ildRight = await ildOfTalker0(page);
      console.log(`touch: dragged to ${onLeft.azimuthDeg}°, ${onLeft.distanceM} m: ILD ${ildLeft.toFixed(2)} dB; ` +
                  `then to ${onRight.azimuthDeg}°, ${onRight.distanceM} m: ILD ${ildRight.toFixed(2)} dB`);
      assert.ok(Math.abs(onLeft.azimuthDeg - 90) <= 2 && Math.abs(onLeft.distanceM - 2) <= 0.1,
                `left drag ended at ${onLeft.azimuthDeg}°, ${onLeft.distanceM} m`);
      assert.ok(Math.abs(onRight.azimuthDeg - 270) <= 2 && Math.abs(onRight.distanceM - 2) <= 0.1,
                `right drag ended at ${onRight.azimuthDeg}°, ${onRight.distanceM} m`);
      assert.ok(ildLeft > 3 && ildRight < -3);
      assert.equal(await page.evaluate(() => window.scrollX), 0);
    });

    // The mask at 0 degrees cuts the octave round 3 kHz by about 9 dB; its
    // control is worked from the keyboard (Home, End), as a user can.
    it("changes the output with the mask control: the octave round 3 kHz at least 6 dB lower at 0° than at 180°",
       async () => {
         const slider = ".talker[data-slot='0'] .mask-angle";
         const octaveAt3kHz = async (key) => {
           await page.focus(slider);
           await page.keyboard.press(key);
           const rendered = await page.evaluate(() => window.velto.renderOfflineBase64({ seconds: 1.5, noise: true,
                                                                                          slots: [0] }));
           const ears = [floats(rendered.left), floats(rendered.right)];
           return { db: bandEnergyDb(ears, kSampleRate / 2, ears[0].length, 3000 / Math.SQRT2, 3000 * Math.SQRT2),
                    shown: await page.$eval(".talker[data-slot='0'] .mask-angle-value", (el) => el.textContent),
                    angle: await page.evaluate(() => window.velto.scene.talkers[0].maskAngleDeg) };
         };
         const flat = await octaveAt3kHz("End");
         const masked = await octaveAt3kHz("Home");
         console.log(`mask angle 180: octave at 3 kHz ${flat.db.toFixed(2)} dB; at 0: ${masked.db.toFixed(2)} dB ` +
                     `(${(flat.db - masked.db).toFixed(2)} dB lower)`);
         assert.deepEqual([flat.angle, flat.shown, masked.angle, masked.shown], [180, "180° (flat)", 0, "0°"]);
         assert.ok(flat.db - masked.db >= 6, `only ${(flat.db - masked.db).toFixed(2)} dB`);
         assert.match(await page.$eval(slider, (el) => document.getElementById(el.getAttribute("aria-describedby"))
           .textContent), /sets one voice apart from the others/);
         assert.deepEqual(problems, []);
       });
  });
}

// In place, radix 2: re and im of a power-of-two length.
function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const step = (-2 * Math.PI) / size;
    for (let start = 0; start < n; start += size) {
      for (let k = 0; k < size / 2; ++k) {
        const wr = Math.cos(step * k), wi = Math.sin(step * k);
        const a = start + k, b = a + size / 2;
        const tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
}

// The interaural cues as the native tests measure them (support/
// InterauralCues): the right ear's delay behind the left in samples at 48
// kHz, where the cross-correlation below 1.5 kHz peaks (refined by a
// parabola), and the level difference left over right in the octave bands
// round 500 Hz to 8 kHz. A response (up to 2048 samples) is one zero-padded
// frame; a longer signal is averaged over Hann-windowed frames of 2048 at a
// hop of 1024. rate: the signal's own (a 44.1 kHz set's responses).
const kCueBandsHz = [500, 1000, 2000, 4000, 8000];
function interauralCues(left, right, rate = kSampleRate) {
  const n = 2048, bins = n / 2 + 1;
  const cross = { re: new Float64Array(bins), im: new Float64Array(bins) };
  const powerLeft = new Float64Array(bins), powerRight = new Float64Array(bins);
  const frames = left.length <= n ? [[0, false]] : [];
  for (let start = 0; left.length > n && start + n <= left.length; start += n / 2) frames.push([start, true]);
  for (const [start, windowed] of frames) {
    const spectra = [left, right].map((x) => {
      const re = new Float64Array(n), im = new Float64Array(n);
      for (let i = 0; i < n && start + i < x.length; ++i) {
        re[i] = x[start + i] * (windowed ? 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / n) : 1);
      }
      fft(re, im);
      return { re, im };
    });
    const [l, r] = spectra;
    for (let k = 0; k < bins; ++k) {
      // L conj(R): its inverse peaks at the lag by which the right ear trails.
      cross.re[k] += l.re[k] * r.re[k] + l.im[k] * r.im[k];
      cross.im[k] += l.im[k] * r.re[k] - l.re[k] * r.im[k];
      powerLeft[k] += l.re[k] ** 2 + l.im[k] ** 2;
      powerRight[k] += r.re[k] ** 2 + r.im[k] ** 2;
    }
  }
  // The cross-correlation below 1.5 kHz, through the inverse transform.
  const re = new Float64Array(n), im = new Float64Array(n);
  for (let k = 0; k < bins && (k * rate) / n < 1500; ++k) {
    re[k] = cross.re[k];
    im[k] = -cross.im[k];  // conjugated: the forward transform then inverts
    if (k > 0) {
      re[n - k] = cross.re[k];
      im[n - k] = cross.im[k];
    }
  }
  fft(re, im);
  const correlation = (lag) => re[(lag + n) % n];
  const maxLag = Math.round(0.002 * rate);
  let best = 0;
  for (let lag = -maxLag; lag <= maxLag; ++lag) if (correlation(lag) > correlation(best)) best = lag;
  const [a, b, c] = [correlation(best - 1), correlation(best), correlation(best + 1)];
  // The right ear trails by -lag: correlation(lag) = sum l[i] r[i - lag].
  const delaySamples = -(best + (0.5 * (a - c)) / (a - 2 * b + c)) * (kSampleRate / rate);
  const levelDifferenceDb = kCueBandsHz.map((centre) => {
    let l = 0, r = 0;
    for (let k = 0; k < bins; ++k) {
      const hz = (k * rate) / n;
      if (hz >= centre / Math.SQRT2 && hz < centre * Math.SQRT2) {
        l += powerLeft[k];
        r += powerRight[k];
      }
    }
    return 10 * Math.log10(l / r);
  });
  return { delaySamples, levelDifferenceDb };
}

// The listener's own set from a SOFA file: the sets support/make_sofa_sets.py
// makes (VELTO_SOFA_SETS, with VELTO_SOFA_PYTHON), and the KEMAR file the built-in table was baked
// from (VELTO_HRIR_SOFA, its records and cell runs in VELTO_HRIR_TABLES).
describe("a listener's own HRTF from a SOFA file", () => {
  const sets = env("VELTO_SOFA_SETS");
  const kemar = env("VELTO_HRIR_SOFA");
  const tables = env("VELTO_HRIR_TABLES");
  const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");
  let page;
  const problems = [];

  before(async () => {
    page = await openPage({ width: 1280, height: 900 }, problems);
  });

  after(async () => {
    await page?.close();
  });

  // Through the page's own file control; resolves once the build is answered.
  async function chooseSofa(file) {
    const input = await page.$("#hrtf-file");
    await page.$eval("#hrtf-status", (el) => {
      el.textContent = "";
    });
    await input.uploadFile(file);
    await page.waitForFunction(() => {
      const status = document.getElementById("hrtf-status").textContent;
      return status.startsWith("Built in") || (!document.getElementById("hrtf-error").hidden && status === "");
    }, { timeout: 30000 });
    return page.evaluate(() => ({
      inUse: document.getElementById("hrtf-in-use").textContent,
      status: document.getElementById("hrtf-status").textContent,
      error: document.getElementById("hrtf-error").hidden ? "" : document.getElementById("hrtf-error").textContent,
    }));
  }

  it("builds the KEMAR file in WebAssembly into the built-in table, byte for byte, and says so", async () => {
    const started = Date.now();
    const shown = await chooseSofa(kemar);
    const elapsedMs = Date.now() - started;
    const name = path.basename(kemar);
    assert.equal(shown.error, "");
    assert.match(shown.inUse, new RegExp(`^${name}: 710 directions, elevation -40.0 to 90.0 degrees, 512 taps at 44.1 kHz`));
    const inUse = await page.evaluate(() => window.velto.hrtfInUse());
    console.log(`KEMAR built in WebAssembly (Chromium, in a Worker) in ${inUse.buildMs.toFixed(0)} ms; ` +
                `${elapsedMs} ms from the file's choice to the page saying so (a new Worker, the file read)`);
    assert.equal(inUse.responsesSha256, sha256(path.join(tables, "hrir_responses.bin")));
    assert.equal(inUse.cellRunsSha256, sha256(path.join(tables, "hrir_cell_runs.bin")));
    assert.deepEqual(problems, []);
  });

  // At 90 degrees (the left) and 270 the spherical head's delay is 37
  // samples and its octave level differences 2 to 16 dB: rendered from
  // noise through the worklet with the set, both within the native tests'
  // tolerances (a sample, 1 dB) of the model's measurement-nearest responses.
  it("renders the spherical head's delay and level differences at 90 and 270 degrees", async () => {
    const shown = await chooseSofa(path.join(sets, "sphere-44k1.sofa"));
    assert.match(shown.inUse, /^sphere-44k1\.sofa: 1226 directions, elevation -90\.0 to 90\.0 degrees, 256 taps at 44\.1 kHz/);
    for (const azimuthDeg of [90, 270]) {
      const model = JSON.parse(execFileSync(env("VELTO_SOFA_PYTHON"), ["-c", `
import json, sys, netCDF4, numpy as np
ds = netCDF4.Dataset(sys.argv[1])
p = np.asarray(ds.variables["SourcePosition"][:])
m = int(np.argmin((p[:, 0] - float(sys.argv[2])) ** 2 + p[:, 1] ** 2))
ir = np.asarray(ds.variables["Data.IR"][m])
print(json.dumps({"left": ir[0].tolist(), "right": ir[1].tolist()}))`, path.join(sets, "sphere-44k1.sofa"),
        String(azimuthDeg)], { encoding: "utf8" }));
      const expected = interauralCues(model.left, model.right, 44100);
      const rendered = await page.evaluate((azimuth) => window.velto.renderOfflineBase64({
        seconds: 2, noise: true, talkers: [{ name: "noise", azimuthDeg: azimuth, distanceM: 1 }],
      }), azimuthDeg);
      const left = floats(rendered.left), right = floats(rendered.right);
      const got = interauralCues(left.subarray(kSampleRate / 2), right.subarray(kSampleRate / 2));
      console.log(`sphere head at ${azimuthDeg}: delay ${got.delaySamples.toFixed(2)} samples (model ` +
                  `${expected.delaySamples.toFixed(2)}), level differences ` +
                  `${got.levelDifferenceDb.map((d) => d.toFixed(1)).join(" ")} dB (model ` +
                  `${expected.levelDifferenceDb.map((d) => d.toFixed(1)).join(" ")})`);
      assert.ok(Math.abs(Math.abs(expected.delaySamples) - 37) <= 1, `model delay ${expected.delaySamples}`);
      assert.ok(Math.abs(got.delaySamples - expected.delaySamples) <= 1, `delay ${got.delaySamples}`);
      got.levelDifferenceDb.forEach((db, band) => assert.ok(Math.abs(db - expected.levelDifferenceDb[band]) <= 1,
                                                            `${kCueBandsHz[band]} Hz: ${db} dB`));
    }
  });

  // Each refused file names itself and its fault, as the builder says it;
  // the set in use (the spherical head, from the test before) stays, and
  // renders as before.
  it("keeps the set in use and shows the builder's message for a file that cannot serve", async () => {
    const before = await page.evaluate(() => window.velto.hrtfInUse());
    assert.equal(before.name, "sphere-44k1.sofa");
    for (const [file, fault] of [
      ["not-hdf5.sofa", "not an HDF5 file, so not a SOFA set"],
      ["empty.sofa", "an empty file, not a SOFA set"],
      ["three-receivers.sofa", "has 3 receivers, not 2 (the left and the right ear)"],
      ["above-horizon.sofa", "measured from elevation 20.0 degrees up only: nothing serves the horizontal plane " +
                             "(azimuth 0, elevation 0) and below it"],
      ["two-gigabytes.sofa", "a file of 2048 MiB, more than the 256 MiB a SOFA set may take; not read"],
    ]) {
      const shown = await chooseSofa(path.join(sets, file));
      assert.equal(shown.error, `${file}: ${fault}`);
      assert.equal(shown.inUse, before.description);
      const after = await page.evaluate(() => window.velto.hrtfInUse());
      assert.equal(after.responsesSha256, before.responsesSha256, file);
    }
    assert.deepEqual(problems, []);
  });

  // A SOFA file dropped on the head's settings, or on a talker (whose voice
  // stays its own), is the listener's new head.
  it("takes a SOFA file dropped on the HRTF settings or on a talker", async () => {
    const drop = (selector, file) => page.evaluate(async (selector, name, base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], name));
      const target = document.querySelector(selector);
      document.getElementById("hrtf-status").textContent = "";
      target.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      target.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, selector, file, readFileSync(path.join(sets, file)).toString("base64"));
    const built = () => page.waitForFunction(
      () => document.getElementById("hrtf-status").textContent.startsWith("Built in"), { timeout: 30000 });
    await drop("#hrtf", "coarse-10deg.sofa");
    await built();
    assert.match(await page.$eval("#hrtf-in-use", (el) => el.textContent), /^coarse-10deg\.sofa: 612 directions/);
    const voice = await page.evaluate(() => window.velto.scene.talkers[1].sourceLabel);
    await drop(".talker-marker[data-slot='1']", "upper-hemisphere.sofa");
    await built();
    assert.match(await page.$eval("#hrtf-in-use", (el) => el.textContent), /^upper-hemisphere\.sofa: 325 directions/);
    assert.equal(await page.evaluate(() => window.velto.scene.talkers[1].sourceLabel), voice);
    assert.deepEqual(problems, []);
  });

  // While the page plays, a new set goes to the live worklet, whose talkers
  // take it between two render quanta; back to the built-in set the same way.
  it("hands a set chosen while playing to the live worklet, and goes back to the built-in set", async () => {
    await page.click("#play");
    await page.waitForFunction(() => document.querySelector("#play").textContent === "Pause", { timeout: 20000 });
    const shown = await chooseSofa(kemar);
    assert.equal(shown.error, "");
    const inUse = await page.evaluate(() => window.velto.hrtfInUse());
    assert.equal(typeof inUse.installMs, "number", "the live worklet answered");
    console.log(`the live worklet took the KEMAR set in ${inUse.installMs} ms of its thread, between two quanta`);
    await page.click("#hrtf-built-in");
    await page.waitForFunction(() => document.getElementById("hrtf-in-use").textContent === "the built-in set");
    assert.equal(await page.$eval("#hrtf-built-in", (el) => el.disabled), true);
    await page.waitForFunction(() => document.querySelector("#meter-left").value > -40, { timeout: 20000 });
    await page.click("#play");
    await page.waitForFunction(() => document.querySelector("#play").textContent === "Play", { timeout: 20000 });
    assert.deepEqual(problems, []);
  });

  // The scene's talkers share one copy of a set, the one they used before is
  // freed as they take the next, and rendering on a set allocates nothing:
  // the module's heap, read around each step.
  it("keeps one set per scene in the module's heap and renders on it without allocating", async () => {
    const records = readFileSync(path.join(tables, "hrir_responses.bin")).toString("base64");
    const runs = readFileSync(path.join(tables, "hrir_cell_runs.bin")).toString("base64");
    const heap = await page.evaluate(async (records, runs) => {
      const { Engine, engineFile } = await import("./engine.js");
      const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer;
      const responses = new Int16Array(bytes(records)), cellRuns = new Int32Array(bytes(runs));
      const engine = new Engine(await WebAssembly.compileStreaming(fetch(engineFile())));
      const scene = engine.createScene(8);
      for (let t = 0; t < 8; ++t) scene.setActive(t, true);
      const render = () => {
        for (let call = 0; call < 20; ++call) scene.process(128);
      };
      render();
      const steps = { builtIn: engine.heapInUseBytes() };
      if (!scene.useHrirs(responses, cellRuns)) throw new Error("no room for a set");
      steps.one = engine.heapInUseBytes();
      render();
      steps.rendered = engine.heapInUseBytes();
      scene.useHrirs(responses, cellRuns);
      steps.next = engine.heapInUseBytes();
      scene.useBuiltInHrirs();
      steps.back = engine.heapInUseBytes();
      return steps;
    }, records, runs);
    console.log(`a listener's set in the worklet's module: ${heap.one - heap.builtIn} bytes for 8 talkers`);
    // 3,501,600 bytes of records and 64,979 cells of 8 bytes.
    assert.ok(heap.one - heap.builtIn >= 3501600 + 519832, `${heap.one - heap.builtIn}`);
    assert.ok(heap.one - heap.builtIn < 3501600 + 519832 + 4096, `${heap.one - heap.builtIn}`);
    assert.equal(heap.rendered, heap.one);
    assert.equal(heap.next, heap.one);
    assert.equal(heap.back, heap.builtIn);
  });
});
