// Starts the real desktop program through WebKitWebDriver and gives the tests
// a selenium session on its main window. Each run gets its own profile and
// runtime folders, so the single-instance lock of one run never meets another.

import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, realpathSync, chmodSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Builder } from "selenium-webdriver";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../..");
export const programPath = process.env.MIREL_AI_BINARY ?? join(repoRoot, "build/test/src/mirel_ai");
// Drags files onto a screen point like a file manager (built with the tests).
export const dragHelperPath = join(dirname(programPath), "..", "tests", "mirel_e2e_drag_files");
export const artifactsDir = process.env.MIREL_E2E_ARTIFACTS ?? join(repoRoot, "build/test/e2e-artifacts");

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

async function waitForDriver(port, deadlineMs) {
  const until = Date.now() + deadlineMs;
  while (Date.now() < until) {
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

// A scratch world for one run: a workspace with a source file, a second
// workspace with two files for the second launch, and private profile and
// runtime folders.
export function makeFixture() {
  const root = realpathSync(mkdtempSync(join(tmpdir(), "mirel-e2e-")));
  const workspace = join(root, "firmware");
  const other = join(root, "other-project");
  mkdirSync(join(workspace, "src"), { recursive: true });
  mkdirSync(join(other, "src"), { recursive: true });
  const mainFile = join(workspace, "src", "main.c");
  writeFileSync(mainFile, "int main(void) { return 0; }\n");
  const otherFiles = [join(other, "src", "uart.c"), join(other, "src", "uart.h")];
  for (const file of otherFiles) writeFileSync(file, "/* uart */\n");
  const runtimeDir = join(root, "runtime");
  mkdirSync(runtimeDir, { mode: 0o700 });
  chmodSync(runtimeDir, 0o700);
  const env = {
    ...process.env,
    MIREL_AI_HOME: join(root, "profile"),
    XDG_RUNTIME_DIR: runtimeDir,
    NO_AT_BRIDGE: "1",
  };
  return { root, workspace, mainFile, other, otherFiles, env };
}

// Starts the program with `args` (default: the fixture's workspace and its source file) and waits
// until the workbench reports itself ready.
export async function startSession(fixture, { args = [fixture.workspace, fixture.mainFile] } = {}) {
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: fixture.env,
    stdio: ["ignore", "inherit", "inherit"],
  });
  await waitForDriver(port, 10000);
  const capabilities = {
    browserName: "mirel_ai",
    "webkitgtk:browserOptions": {
      binary: programPath,
      args: ["--mirel-ai-automation", ...args],
    },
  };
  const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
  await driver.manage().setTimeouts({ script: 15000, pageLoad: 15000 });
  await waitForReady(driver);
  return {
    driver,
    async stop() {
      try {
        await driver.quit();
      } finally {
        driverProcess.kill("SIGTERM");
      }
    },
  };
}

export async function waitForReady(driver) {
  await driver.wait(
    async () => (await driver.executeScript("return document.documentElement.dataset.mirelReady || null")) === "true",
    15000,
    "the page never finished starting",
  );
}

// Runs an asynchronous function in the page; `body` gets its arguments and
// must resolve a JSON-able value.
export function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     Promise.resolve().then(() => (${body})(...args)).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error: String(error && error.message ? error.message : error) }));`,
    ...args,
  );
}

export function runProgram(args, { env, cwd, program = programPath }) {
  return new Promise((resolveRun, reject) => {
    const child = spawn(program, args, { env, cwd, stdio: ["ignore", "pipe", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
    child.on("error", reject);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolveRun({ code, signal, stderr, pid: child.pid });
    });
  });
}

// Starts a loopback stand-in from tests/peers and resolves its port (its first line is "PORT n").
export function startPeer(script, args = []) {
  return new Promise((resolvePeer, reject) => {
    // Debian's interpreter: the stand-ins need Debian's python3 packages (python3-websockets).
    const child = spawn("/usr/bin/python3", [join(repoRoot, "tests", "peers", script), ...args], { stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    const timer = setTimeout(() => {
      child.kill("SIGTERM");
      reject(new Error(`${script} did not start`));
    }, 10000);
    child.on("error", reject);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /PORT (\d+)/.exec(out);
      if (!match) return;
      clearTimeout(timer);
      resolvePeer({ port: Number(match[1]), stop: () => child.kill("SIGTERM") });
    });
  });
}

// Keeps a screenshot of the window in the artifacts folder.
export async function keepScreenshot(driver, name) {
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(join(artifactsDir, name), Buffer.from(await driver.takeScreenshot(), "base64"));
}

// The text of the first element matching `selector`, or null.
export const textOf = (driver, selector) =>
  driver.executeScript(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);

// Waits until the text of `selector` equals `expected` (or matches it, for a RegExp).
export async function waitForText(driver, selector, expected, timeout = 15000) {
  let seen = null;
  try {
    await driver.wait(async () => {
      seen = await textOf(driver, selector);
      return expected instanceof RegExp ? expected.test(seen ?? "") : seen === expected;
    }, timeout);
  } catch {
    throw new Error(`${selector}: expected ${expected}, saw ${JSON.stringify(seen)}`);
  }
}
