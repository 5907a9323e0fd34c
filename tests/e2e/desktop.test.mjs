import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { artifactsDir, dragHelperPath, inPage, makeFixture, runProgram, startSession } from "./harness.mjs";

// The stored lines of the diagnostic log's records that name no AI session.
function runtimeLogLines(fixture) {
  const folder = join(fixture.env.MIREL_AI_HOME, "logs", "v2", "runtime");
  if (!existsSync(folder)) return [];
  return readdirSync(folder)
    .filter((name) => name.endsWith(".log"))
    .flatMap((name) => readFileSync(join(folder, name), "utf8").split("\n"));
}

describe("mirel_ai desktop program", () => {
  let fixture;
  let session;
  let driver;

  before(async () => {
    fixture = makeFixture();
    session = await startSession(fixture);
    driver = session.driver;
  });

  after(async () => {
    await session?.stop();
  });

  it("shows the page of the app's own scheme and answers the start-up folder", async () => {
    assert.match(await driver.getCurrentUrl(), /^mirel:\/\/app\//);
    const answer = await inPage(driver, () => window.__MIREL_IPC__.invoke("startup_workspace_path"));
    assert.deepEqual(answer, { ok: true, value: fixture.workspace });
    const shown = await driver.wait(async () => {
      const text = await driver.executeScript("return document.querySelector('[data-testid=workspace-switcher]')?.textContent");
      return text === "firmware" ? text : null;
    }, 5000);
    assert.equal(shown, "firmware");
    const device = await inPage(driver, () => window.__MIREL_IPC__.invoke("system_device_name"));
    assert.equal(device.ok, true);
    assert.equal(typeof device.value, "string");
  });

  it("brings the agent's mode prompts into the profile folder at start-up", () => {
    const agents = join(fixture.env.MIREL_AI_HOME, "agents");
    for (const file of ["agent.md", "ask.md", "plan.md", ".defaults-state.json"]) {
      assert.ok(existsSync(join(agents, file)), `${file} is missing from ${agents}`);
    }
  });

  it("answers unknown commands and bad arguments with the command's error text", async () => {
    const unknown = await inPage(driver, () => window.__MIREL_IPC__.invoke("no_such_command", {}));
    assert.deepEqual(unknown, { ok: false, error: "Command no_such_command not found" });
    const beat = await inPage(driver, () => window.__MIREL_IPC__.invoke("main_webview_heartbeat", { sequence: 7, active: true }));
    assert.deepEqual(beat, { ok: true, value: true });
    const bad = await inPage(driver, () => window.__MIREL_IPC__.invoke("main_webview_heartbeat", { sequence: "x", active: true }));
    assert.equal(bad.ok, false);
    assert.match(bad.error, /^invalid args `sequence` for command `main_webview_heartbeat`/);
  });

  it("delivers a back-end event to a listen handler", async () => {
    const result = await inPage(driver, () => new Promise((resolve, reject) => {
      const off = window.__MIREL_IPC__.listen("e2e_ping", (event) => {
        off();
        resolve(event.payload);
      });
      window.__MIREL_IPC__.invoke("mirel_e2e_emit_event", { event: "e2e_ping", payload: { n: 42, text: "ünïcode" } }).catch(reject);
    }));
    assert.deepEqual(result, { ok: true, value: { n: 42, text: "ünïcode" } });
  });

  it("delivers several channel messages, in order, during one command", async () => {
    const result = await inPage(driver, async () => {
      const seen = [];
      const channel = window.__MIREL_IPC__.createChannel((message) => seen.push(message.index));
      const answer = await window.__MIREL_IPC__.invoke("mirel_e2e_channel_messages", { onEvent: channel, count: 5 });
      await new Promise((r) => setTimeout(r, 50));
      return { answer, seen };
    });
    assert.deepEqual(result, { ok: true, value: { answer: 5, seen: [0, 1, 2, 3, 4] } });
  });

  it("tells a command that its channel is closed or was never opened", async () => {
    const result = await inPage(driver, async () => {
      const channel = window.__MIREL_IPC__.createChannel(() => undefined);
      window.__MIREL_IPC__.closeChannel(channel.id);
      const answer = (args) => window.__MIREL_IPC__.invoke("mirel_e2e_channel_messages", args).then(
        (value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
      return {
        id: channel.id,
        closed: await answer({ onEvent: channel, count: 1 }),
        unknown: await answer({ onEvent: "__CHANNEL__:987654", count: 1 }),
        none: await answer({ onEvent: channel, count: 0 }),
      };
    });
    assert.equal(result.ok, true, result.error);
    assert.deepEqual(result.value.closed, { ok: false, error: `Channel ${result.value.id} is closed` });
    assert.deepEqual(result.value.unknown, { ok: false, error: "Channel 987654 is closed" });
    assert.deepEqual(result.value.none, { ok: true, value: 0 });
  });

  it("answers the window operations the page wraps and tells it of resizes", async () => {
    const result = await inPage(driver, async () => {
      const ipc = window.__MIREL_IPC__;
      const resized = new Promise((resolve) => {
        const off = ipc.listen("mirel://window-resized", (event) => {
          if (event.payload.width === 1100) {
            off();
            resolve(event.payload);
          }
        });
      });
      await ipc.invoke("plugin:window|set_size", { width: 1100, height: 700 });
      const event = await resized;
      return {
        event,
        size: await ipc.invoke("plugin:window|outer_size"),
        minimized: await ipc.invoke("plugin:window|is_minimized"),
        fullscreen: await ipc.invoke("plugin:window|is_fullscreen"),
        monitors: await ipc.invoke("plugin:window|available_monitors"),
        refused: await ipc.invoke("plugin:window|set_fullscreen", {}).catch((error) => error),
      };
    });
    assert.equal(result.ok, true, result.error);
    assert.deepEqual(result.value.event, { width: 1100, height: 700 });
    assert.deepEqual(result.value.size, { width: 1100, height: 700 });
    assert.equal(result.value.minimized, false);
    assert.equal(result.value.fullscreen, false);
    assert.equal(result.value.monitors.length, 1);
    assert.deepEqual(result.value.monitors[0].size, { width: 1400, height: 900 });
    assert.deepEqual(Object.keys(result.value.monitors[0].workArea).sort(), ["position", "size"]);
    assert.equal(result.value.refused, "Command plugin:window|set_fullscreen not allowed by ACL");
  });

  it("takes a second launch's paths and lets the second process end with 0", async () => {
    await inPage(driver, () => {
      window.__e2eSecondLaunch = 0;
      window.__MIREL_IPC__.listen("mirel_ai_second_instance_launch", (event) => {
        window.__e2eSecondLaunch += 1;
        window.__e2eSecondPayload = event.payload;
      });
    });
    // Relative paths resolve against the second launch's own working folder.
    // As a desktop launcher starts it: with a startup-notification id carrying the event time.
    const second = await runProgram(["src/uart.c", "src/uart.h", ".", "does-not-exist"], {
      env: { ...fixture.env, DESKTOP_STARTUP_ID: "e2e-launcher-1-host-mirel_ai-0_TIME4242" },
      cwd: fixture.other,
    });
    assert.equal(second.code, 0, second.stderr);
    // Before handing over, the second process gave the running one the foreground.
    const handoffs = runtimeLogLines(fixture).filter((line) => line.includes("Second instance foreground handoff"));
    assert.equal(handoffs.length, 1, handoffs.join("\n"));
    const [, target] = handoffs[0].match(/^\[INFO\] .* Second instance foreground handoff target=(\d+) granted=true$/) ?? [];
    assert.ok(target, handoffs[0]);
    assert.notEqual(Number(target), second.pid);
    await driver.wait(async () => (await driver.executeScript("return window.__e2eSecondLaunch")) >= 1, 10000);
    assert.equal(await driver.executeScript("return window.__e2eSecondPayload"), null);
    const taken = await inPage(driver, async () => ({
      workspace: await window.__MIREL_IPC__.invoke("take_pending_secondary_workspace_path"),
      files: await window.__MIREL_IPC__.invoke("take_pending_secondary_file_paths"),
      again: await window.__MIREL_IPC__.invoke("take_pending_secondary_file_paths"),
    }));
    // The page's own hand-off may have taken them first (it switches to the folder; files wait
    // for the editor); either way they arrived exactly once.
    assert.ok(taken.value.files.length === 0 || JSON.stringify(taken.value.files) === JSON.stringify(fixture.otherFiles),
      JSON.stringify(taken.value.files));
    assert.deepEqual(taken.value.again, []);
    if (taken.value.workspace !== fixture.other) {
      await driver.wait(async () => (await driver.executeScript(
        "return document.querySelector('[data-testid=workspace-switcher]').textContent")) === "other-project", 10000);
    }
  });

  it("keeps the bridge out of frames and pages that are not the app's own top frame", async () => {
    const framed = await inPage(driver, () => new Promise((resolve) => {
      const frame = document.createElement("iframe");
      document.body.appendChild(frame);
      const child = frame.contentWindow;
      const port = child.webkit && child.webkit.messageHandlers && child.webkit.messageHandlers.mirelIpc;
      const forged = port
        ? port.postMessage({ token: "guess", cmd: "startup_workspace_path", args: {} }).then((text) => JSON.parse(text))
        : Promise.resolve({ ok: false, error: "no handler" });
      forged.then((answer) => {
        resolve({ bridge: typeof child.__MIREL_IPC__, marker: typeof child.__MIREL_AI_DESKTOP__, answer });
        frame.remove();
      });
    }));
    assert.equal(framed.ok, true);
    assert.equal(framed.value.bridge, "undefined");
    assert.equal(framed.value.marker, "undefined");
    assert.equal(framed.value.answer.ok, false);

    const server = createServer((_, response) => {
      response.writeHead(200, { "content-type": "text/html" });
      response.end("<!doctype html><title>remote</title><p>remote page</p>");
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    try {
      const appUrl = await driver.getCurrentUrl();
      await driver.get(`http://127.0.0.1:${server.address().port}/`);
      const remote = await inPage(driver, async () => {
        const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mirelIpc;
        const answer = port
          ? JSON.parse(await port.postMessage({ token: "", cmd: "startup_workspace_path", args: {} }))
          : { ok: false, error: "no handler" };
        return { bridge: typeof window.__MIREL_IPC__, marker: typeof window.__MIREL_AI_DESKTOP__, answer };
      });
      assert.equal(remote.value.bridge, "undefined");
      assert.equal(remote.value.marker, "undefined");
      assert.equal(remote.value.answer.ok, false);
      await driver.get(appUrl);
      await driver.wait(
        async () => (await driver.executeScript("return document.documentElement.dataset.mirelReady || null")) === "true",
        15000);
    } finally {
      server.close();
    }
  });

  it("enforces the content security policy on the app's pages", async () => {
    const result = await inPage(driver, () => new Promise((resolve) => {
      const violations = [];
      document.addEventListener("securitypolicyviolation", (event) => violations.push(event.violatedDirective));
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.body.appendChild(script);
      const image = new Image();
      image.onload = () => finish("loaded");
      image.onerror = () => finish("blocked");
      image.src = "http://127.0.0.1:9/remote.png";
      function finish(imageState) {
        setTimeout(() => resolve({ inlineRan: window.__inlineRan === true, imageState, violations }), 100);
      }
    }));
    assert.equal(result.value.inlineRan, false);
    assert.equal(result.value.imageState, "blocked");
    assert.ok(result.value.violations.some((d) => d.startsWith("script-src")), JSON.stringify(result.value.violations));
    assert.ok(result.value.violations.some((d) => d.startsWith("img-src")), JSON.stringify(result.value.violations));
  });

  // Drags the fixture's files onto the window at (640, 380) (a window without a window
  // manager sits at the screen's origin) and answers the helper's result and the
  // drag-and-drop notifications the page saw.
  async function dragOntoWindow(helperArgs) {
    await inPage(driver, () => {
      window.__e2eDrag = [];
      if (window.__e2eDragListening) return;
      window.__e2eDragListening = true;
      for (const type of ["enter", "over", "drop", "leave"]) {
        window.__MIREL_IPC__.listen(`mirel://drag-${type}`, (event) => window.__e2eDrag.push({ type, payload: event.payload }));
      }
    });
    // The helper is a plain GTK program; what GTK keeps until exit is not its leak.
    const drag = await runProgram([...helperArgs, "640", "380", fixture.mainFile, fixture.workspace], {
      env: { ...fixture.env, ASAN_OPTIONS: "detect_leaks=0" },
      cwd: fixture.root,
      program: dragHelperPath,
    });
    const seen = await driver.wait(async () => {
      const events = await driver.executeScript("return window.__e2eDrag");
      return events.some((e) => e.type === "drop" || e.type === "leave") ? events : null;
    }, 5000);
    return { drag, seen, types: seen.map((e) => e.type) };
  }

  it("hands files dropped on the window to the page as enter, over and drop with their paths", async () => {
    const { drag, seen, types } = await dragOntoWindow([]);
    assert.equal(drag.code, 0, `the drop was not taken: ${drag.stderr}`);
    const dragged = [fixture.mainFile, fixture.workspace];
    assert.equal(types[0], "enter");
    assert.equal(types.at(-1), "drop");
    assert.ok(types.includes("over"), types.join(","));
    assert.ok(!types.includes("leave"), types.join(","));
    assert.deepEqual(seen[0].payload.paths, dragged);
    assert.deepEqual(seen.at(-1).payload.paths, dragged);
    for (const event of seen) {
      assert.equal(typeof event.payload.position.x, "number");
      assert.equal(typeof event.payload.position.y, "number");
    }
    const { x, y } = seen.at(-1).payload.position;
    assert.ok(Math.abs(x - 640) <= 2 && Math.abs(y - 380) <= 2, JSON.stringify({ x, y }));
    // The page was not navigated away to the dropped file.
    assert.match(await driver.getCurrentUrl(), /^mirel:\/\/app\//);
  });

  it("tells the page when dragged files leave the window without a drop", async () => {
    const { seen, types } = await dragOntoWindow(["--leave"]);
    assert.equal(types[0], "enter");
    assert.equal(types.at(-1), "leave");
    assert.ok(!types.includes("drop"), types.join(","));
    assert.equal(seen.at(-1).payload, null);
  });

  it("takes a screenshot of the window", async () => {
    const png = Buffer.from(await driver.takeScreenshot(), "base64");
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, "main-window.png"), png);
  });
});
