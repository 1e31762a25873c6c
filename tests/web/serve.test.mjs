// The page's server, over real HTTP: what it serves, to whom, with which
// headers, and how it holds up against what a hostile page or client does.
// Environment: VELTO_WEB_OUT (the built page), VELTO_SOURCE_DIR.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { env } from "./environment.mjs";

const webOut = env("VELTO_WEB_OUT");
const serveScript = path.join(env("VELTO_SOURCE_DIR"), "web/serve.py");

function startServer(folder, port = "0") {
  return new Promise((resolve, reject) => {
    const server = spawn("python3", [serveScript, folder, port], { stdio: ["ignore", "pipe", "pipe"] });
    let stderr = "";
    server.stderr.setEncoding("utf8");
    server.stderr.on("data", (text) => { stderr += text; });
    server.on("error", reject);
    server.stdout.setEncoding("utf8");
    server.stdout.on("data", (text) => {
      const match = /http:\/\/localhost:(\d+)\//.exec(text);
      if (match) resolve({ server, port: Number(match[1]), stderr: () => stderr });
    });
    server.on("exit", (code) => reject(new Error(`the server exited with ${code}: ${stderr}`)));
  });
}

// One raw request (the path and Host header exactly as given, which fetch
// would normalise); resolves to { status, headers, body }.
function request(port, target, { host = `localhost:${port}`, method = "GET", timeoutMs = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1");
    const chunks = [];
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`no answer to ${method} ${target} within ${timeoutMs} ms`));
    }, timeoutMs);
    socket.on("connect", () => {
      const hostLine = host === null ? "" : `Host: ${host}\r\n`;
      socket.write(`${method} ${target} HTTP/1.1\r\n${hostLine}Connection: close\r\n\r\n`);
    });
    socket.on("data", (chunk) => chunks.push(chunk));
    socket.on("error", (error) => {
      clearTimeout(timer);
      reject(error);
    });
    socket.on("end", () => {
      clearTimeout(timer);
      const whole = Buffer.concat(chunks);
      const split = whole.indexOf("\r\n\r\n");
      const head = whole.subarray(0, split).toString("latin1").split("\r\n");
      const headers = {};
      for (const line of head.slice(1)) {
        const colon = line.indexOf(":");
        headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
      }
      resolve({ status: Number(head[0].split(" ")[1]), headers, body: whole.subarray(split + 4) });
    });
  });
}

const threadsOf = (pid) => Number(/^Threads:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);

describe("the page's server", () => {
  let folder, outside, served;

  before(async () => {
    // A copy of the built page with links planted in it: to a secret beside
    // the folder, to a folder outside, and one within the folder.
    const work = mkdtempSync(path.join(tmpdir(), "velto-serve-"));
    folder = path.join(work, "page");
    outside = path.join(work, "outside");
    cpSync(webOut, folder, { recursive: true });
    cpSync(path.join(folder, "voices"), outside, { recursive: true });
    writeFileSync(path.join(outside, "secret.txt"), "not for the page\n");
    symlinkSync(path.join(outside, "secret.txt"), path.join(folder, "secret.txt"));
    symlinkSync(outside, path.join(folder, "elsewhere"));
    symlinkSync("index.html", path.join(folder, "alias.html"));
    execFileSync("mkfifo", [path.join(folder, "pipe")]);
    served = await startServer(folder);
  });

  after(() => {
    served?.server.kill();
    if (folder) rmSync(path.dirname(folder), { recursive: true, force: true });
  });

  it("serves only regular files whose real path lies inside the folder, and no listings", async () => {
    const index = readFileSync(path.join(folder, "index.html"));
    const cases = [
      ["/", 200, index],
      ["/index.html", 200, index],
      ["/alias.html", 200, index],            // a link that stays inside
      ["/index.html?v=2#top", 200, index],
      ["/secret.txt", 404],                   // a link to a file outside
      ["/elsewhere/secret.txt", 404],         // through a link to a folder outside
      ["/elsewhere/", 404],
      ["/voices/", 404],                      // no listing
      ["/voices", 404],
      ["/pipe", 404],                         // a FIFO: refused, not waited on
      ["/../outside/secret.txt", 404],
      ["/%2e%2e/outside/secret.txt", 404],
      ["/..%2foutside%2fsecret.txt", 404],
      ["/%00", 400],
      ["/index.html%00.png", 400],
      ["/%ff", 400],
      ["http://[::1/index.html", 400],          // no URL at all (an unclosed IPv6 bracket)
      ["/nothing-here", 404],
    ];
    for (const [target, status, body] of cases) {
      const answer = await request(served.port, target);
      assert.equal(answer.status, status, target);
      if (body) assert.ok(answer.body.equals(body), `${target}: the body differs`);
      assert.doesNotMatch(answer.body.toString("latin1"), /not for the page|Traceback|Directory listing/, target);
    }
    assert.equal(served.stderr(), "");
  });

  it("answers only to localhost names and loopback addresses in the Host header", async () => {
    const port = served.port;
    const cases = [
      [`localhost:${port}`, 200], ["localhost", 200], [`127.0.0.1:${port}`, 200], [`[::1]:${port}`, 200],
      [`LOCALHOST:${port}`, 200], [`app.localhost:${port}`, 200],
      // what a foreign page's request carries after its name was rebound to 127.0.0.1
      [`attacker.example:${port}`, 421], [`localhost.attacker.example:${port}`, 421],
      [`127.0.0.1.nip.io:${port}`, 421], [`192.168.1.10:${port}`, 421], [`localhost:${port}@evil`, 421],
      ["", 421], [null, 421],
    ];
    for (const [host, status] of cases) {
      const answer = await request(port, "/index.html", { host });
      assert.equal(answer.status, status, `Host: ${host}`);
      if (status !== 200) assert.doesNotMatch(answer.body.toString(), /Talkers around your head/);
    }
  });

  it("sends the isolation, resource, framing and type headers on every answer", async () => {
    for (const [target, status, type] of [["/", 200, "text/html; charset=utf-8"],
                                          ["/page.js", 200, "text/javascript; charset=utf-8"],
                                          ["/velto_engine.wasm", 200, "application/wasm"],
                                          ["/voices/anna.wav", 200, "audio/wav"],
                                          ["/secret.txt", 404, null]]) {
      const { status: got, headers } = await request(served.port, target);
      assert.equal(got, status, target);
      assert.equal(headers["cross-origin-opener-policy"], "same-origin", target);
      assert.equal(headers["cross-origin-embedder-policy"], "require-corp", target);
      assert.equal(headers["cross-origin-resource-policy"], "same-origin", target);
      assert.match(headers["content-security-policy"] ?? "", /frame-ancestors 'none'/, target);
      assert.equal(headers["x-content-type-options"], "nosniff", target);
      if (type) assert.equal(headers["content-type"], type, target);
    }
    const head = await request(served.port, "/index.html", { method: "HEAD" });
    assert.equal(head.status, 200);
    assert.equal(head.body.length, 0);
    assert.equal(Number(head.headers["content-length"]), readFileSync(path.join(folder, "index.html")).length);
  });

  // The flood leaves every connection with half a request head, as a
  // slow-loris client does. The server holds them without a thread each,
  // drops the oldest beyond its cap, and still answers the page.
  it("holds a flood of idle half-sent requests with bounded threads and still serves the page", async () => {
    const kFlood = 800;
    const kMaxPendingHeads = 256;  // serve.py's cap on connections still sending their head
    const threadsBefore = threadsOf(served.server.pid);
    const sockets = [];
    let closedByServer = 0;
    await Promise.all(Array.from({ length: kFlood }, () => new Promise((resolve, reject) => {
      const socket = net.connect(served.port, "127.0.0.1", () => {
        socket.write("GET /index.html HTTP/1.1\r\nHost: localhost\r\nX-Slow: ");
        resolve();
      });
      socket.on("error", reject);
      socket.on("close", () => { ++closedByServer; });
      sockets.push(socket);
    })));
    try {
      // The whole page's parallel loads, while the flood is held.
      const files = ["/", "/style.css", "/page.js", "/engine.js", "/layout.js", "/noise.js", "/worklet.js",
                     "/velto_engine.wasm", "/voices/anna.wav", "/voices/ben.wav"];
      const answers = await Promise.all(files.map((file) => request(served.port, file, { timeoutMs: 5000 })));
      assert.deepEqual(answers.map((a) => a.status), files.map(() => 200));
      const threads = threadsOf(served.server.pid);
      // The shed connections' ends may still be on their way.
      for (let wait = 0; wait < 50 && closedByServer < kFlood - kMaxPendingHeads; ++wait) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      console.log(`${kFlood} idle connections: the server runs ${threads} threads (${threadsBefore} before), ` +
                  `closed ${closedByServer} of them`);
      // the server's one thread, which holds every connection
      assert.ok(threads <= 1, `${threads} threads`);
      assert.ok(closedByServer >= kFlood - kMaxPendingHeads, `only ${closedByServer} idle connections were shed`);
    } finally {
      for (const socket of sockets) socket.destroy();
    }
  });

  it("says in one line that a port is taken, without a traceback", async () => {
    const other = spawnSync("python3", [serveScript, folder, String(served.port)], { encoding: "utf8" });
    assert.equal(other.status, 1);
    assert.equal(other.stdout, "");
    assert.match(other.stderr, new RegExp(`^serve\\.py: port ${served.port} is already in use; choose another ` +
                                          `\\(make web PORT=\\d+\\)\\n$`));
    const bad = spawnSync("python3", [serveScript, folder, "eighty"], { encoding: "utf8" });
    assert.equal(bad.status, 1);
    assert.doesNotMatch(bad.stderr, /Traceback/);
    assert.equal(bad.stderr.trim().split("\n").length, 1);
  });
});
