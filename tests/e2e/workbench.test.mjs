import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { artifactsDir, inPage, makeFixture, runProgram, startSession, waitForReady } from "./harness.mjs";

// The workbench frame in the real program: languages, stored preferences, workspace opening, the
// workspace watcher, window state and the chrome context menu. Every restart keeps the profile.

const text = (driver, selector) =>
  driver.executeScript(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);

async function waitForText(driver, selector, expected, what = selector) {
  let last = null;
  try {
    await driver.wait(async () => {
      last = await text(driver, selector);
      return expected instanceof RegExp ? expected.test(last ?? "") : last === expected;
    }, 10000);
  } catch {
    assert.fail(`${what}: expected ${expected}, saw ${JSON.stringify(last)}`);
  }
}

const invoke = (driver, command, args = {}) =>
  inPage(driver, (name, value) => window.__MIREL_IPC__.invoke(name, value), command, args);

async function setStorage(driver, entries) {
  await driver.executeScript(
    "for (const [key, value] of Object.entries(arguments[0])) { if (value === null) localStorage.removeItem(key); else localStorage.setItem(key, value); }",
    entries,
  );
}

async function reload(driver) {
  await driver.executeScript("document.documentElement.dataset.mirelReady = ''; location.reload();");
  await waitForReady(driver);
}

describe("mirel_ai workbench", () => {
  let fixture;
  let session = null;
  const doomed = () => join(fixture.root, "doomed-project");

  async function restart(args = []) {
    await session?.stop();
    session = await startSession(fixture, { args });
    return session.driver;
  }

  before(() => {
    fixture = makeFixture();
    mkdirSync(join(fixture.workspace, "node_modules", "pkg"), { recursive: true });
    mkdirSync(doomed());
  });

  after(async () => {
    await session?.stop();
  });

  it("starts in Chinese with side panels, and in the stored language", async () => {
    const driver = await restart();
    await waitForText(driver, "[data-testid=status-message]", "就绪");
    assert.equal(await driver.executeScript("return document.querySelector('.app-shell').dataset.panelMode"), "side-panels");
    assert.equal(await text(driver, "[data-testid=workspace-switcher]"), "未打开工作区");
    // Dragging the file tree's edge resizes it and stores the width.
    const resizer = await driver.findElement({ css: ".side-pane + .pane-resizer" });
    await driver.actions().move({ origin: resizer }).press().move({ origin: resizer, x: 100, y: 0 }).release().perform();
    let stored = null;
    try {
      await driver.wait(async () => {
        stored = JSON.parse((await driver.executeScript("return localStorage.getItem('mirel_ai.appLayoutState')")) ?? "null");
        return Math.abs((stored?.leftPaneWidth ?? 0) - 360) <= 1 && stored?.version === 2;
      }, 5000);
    } catch {
      assert.fail(`the new file tree width was not stored: ${JSON.stringify(stored)}`);
    }
    await setStorage(driver, { "mirel_ai.locale": "en-US" });
    await reload(driver);
    await waitForText(driver, "[data-testid=status-message]", "Ready");
    await setStorage(driver, { "mirel_ai.locale": "tlh-KL" });
    await reload(driver);
    await waitForText(driver, "[data-testid=status-message]", "就绪");
    await setStorage(driver, { "mirel_ai.locale": "en-US" });
  });

  it("opens the start-up folder and reports its file changes, never those below node_modules", async () => {
    const driver = await restart([fixture.workspace]);
    await waitForText(driver, "[data-testid=status-message]", "Restored previous session: 0 tabs");
    assert.equal(await text(driver, "[data-testid=workspace-switcher]"), "firmware");
    await driver.wait(async () => (await text(driver, "[data-testid=file-tree]"))?.includes("src"), 5000);
    await inPage(driver, () => {
      window.__e2eChanges = [];
      window.__MIREL_IPC__.listen("mirel_ai_workspace_files_changed", (event) => window.__e2eChanges.push(event.payload));
    });
    writeFileSync(join(fixture.workspace, "node_modules", "pkg", "index.js"), "module.exports = 1;\n");
    const written = join(fixture.workspace, "src", "added.c");
    writeFileSync(written, "int added;\n");
    const changes = await driver.wait(async () => {
      const seen = await driver.executeScript("return window.__e2eChanges");
      return seen.some((change) => change.paths.includes(written)) ? seen : null;
    }, 10000, "the written file was never reported");
    for (const change of changes) {
      assert.equal(change.root, fixture.workspace);
      assert.equal(change.overflow, false);
      assert.ok(!change.paths.some((path) => path.includes("node_modules")), JSON.stringify(change));
    }
  });

  it("switches to the folder of a second launch and reopens it after a restart", async () => {
    let driver = session.driver;
    const second = await runProgram([doomed()], { env: fixture.env, cwd: fixture.root });
    assert.equal(second.code, 0, second.stderr);
    await waitForText(driver, "[data-testid=workspace-switcher]", "doomed-project");
    const third = await runProgram([fixture.other], { env: fixture.env, cwd: fixture.root });
    assert.equal(third.code, 0, third.stderr);
    await waitForText(driver, "[data-testid=workspace-switcher]", "other-project");

    driver = await restart();
    await waitForText(driver, "[data-testid=workspace-switcher]", "other-project");
    await driver.findElement({ css: "[data-testid=workspace-switcher]" }).click();
    await driver.wait(async () => (await text(driver, "[data-testid=workspace-menu]")) !== null, 5000);
    const recent = await driver.executeScript(
      "return Array.from(document.querySelectorAll('[data-recent-workspace]')).map((item) => item.dataset.recentWorkspace)");
    assert.deepEqual(recent, [doomed(), fixture.workspace]);
    assert.equal(await text(driver, "[data-testid=workspace-current] small"), fixture.other);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });

  it("shows a folder that can no longer be listed with the error in the user's language", async () => {
    const driver = session.driver;
    rmSync(doomed(), { recursive: true, force: true });
    const openDoomed = async () => {
      await driver.findElement({ css: "[data-testid=workspace-switcher]" }).click();
      await driver.findElement({ css: `[data-recent-workspace="${doomed()}"]` }).click();
    };
    await openDoomed();
    await waitForText(driver, "[data-testid=status-message]", "Unable to list directory: No such file or directory (os error 2)");
    assert.equal(await driver.executeScript("return document.querySelectorAll('[data-testid=file-tree] li').length"), 0);

    await setStorage(driver, { "mirel_ai.locale": "zh-CN" });
    await reload(driver);
    await waitForText(driver, "[data-testid=workspace-switcher]", "doomed-project");
    await driver.findElement({ css: "[data-testid=workspace-switcher]" }).click();
    await driver.findElement({ css: `[data-recent-workspace="${fixture.other}"]` }).click();
    await waitForText(driver, "[data-testid=workspace-switcher]", "other-project");
    await openDoomed();
    await waitForText(driver, "[data-testid=status-message]", "无法列出目录：No such file or directory (os error 2)");
    await setStorage(driver, { "mirel_ai.locale": "en-US" });
  });

  it("closes only the context menu on Escape, then the open menu", async () => {
    const driver = session.driver;
    const fileMenu = await driver.findElement({ css: "[data-menu=file]" });
    await fileMenu.click();
    await driver.wait(async () => (await text(driver, "[data-testid=menu-file]")) !== null, 5000);
    await driver.actions().contextClick(fileMenu).perform();
    await driver.wait(async () => (await text(driver, ".context-menu__title")) !== null, 5000);
    assert.equal(await text(driver, ".context-menu__title"), "Mirel AI");
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, "workbench.png"), Buffer.from(await driver.takeScreenshot(), "base64"));
    // With no item focused, Arrow Up goes to the last enabled item.
    await driver.actions().sendKeys(Key.ARROW_UP).perform();
    assert.equal(await driver.executeScript("return document.activeElement?.dataset.menuItem ?? null"), "close");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.wait(async () => (await text(driver, "[data-testid=context-menu]")) === null, 5000);
    assert.notEqual(await text(driver, "[data-testid=menu-file]"), null, "the File menu stays open");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.wait(async () => (await text(driver, "[data-testid=menu-file]")) === null, 5000);

    // Opened at the window's right edge, the menu moves left to stay 6 px inside.
    await driver.actions().contextClick(await driver.findElement({ css: "[data-testid=maximize-button]" })).perform();
    await driver.wait(async () => (await text(driver, ".context-menu__title")) !== null, 5000);
    const right = await driver.executeScript("return window.innerWidth - document.querySelector('.context-menu').getBoundingClientRect().right");
    assert.ok(Math.abs(right - 6) < 1, `the menu ends ${right} px from the edge`);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });

  it("keeps the window size across restarts and ignores a stored size that is too small", async () => {
    let driver = session.driver;
    const resized = await invoke(driver, "plugin:window|set_size", { width: 1100, height: 700 });
    assert.equal(resized.ok, true, resized.error);
    await driver.wait(async () => {
      const stored = JSON.parse((await driver.executeScript("return localStorage.getItem('mirel_ai.windowState')")) ?? "null");
      return stored?.width === 1100 && stored?.height === 700;
    }, 5000, "the window state was not saved");
    driver = await restart();
    assert.deepEqual((await invoke(driver, "plugin:window|outer_size")).value, { width: 1100, height: 700 });

    await setStorage(driver, {
      "mirel_ai.windowState": JSON.stringify({ version: 1, width: 400, height: 300, x: 0, y: 0, maximized: false, scaleFactor: 1, updatedAt: 1 }),
    });
    driver = await restart();
    assert.deepEqual((await invoke(driver, "plugin:window|outer_size")).value, { width: 1280, height: 760 });

    // A position on a monitor that is gone restores the size only.
    await setStorage(driver, {
      "mirel_ai.windowState": JSON.stringify({ version: 1, width: 1100, height: 700, x: 5000, y: 100, maximized: false, scaleFactor: 1, updatedAt: 1 }),
    });
    driver = await restart();
    assert.deepEqual((await invoke(driver, "plugin:window|outer_size")).value, { width: 1100, height: 700 });
    assert.ok((await invoke(driver, "plugin:window|outer_position")).value.x < 1400);
  });

  it("maximises on a double click of the drag region, not of the icon", async (t) => {
    if (spawnSync("which", ["openbox"]).status !== 0 || spawnSync("which", ["xdotool"]).status !== 0) {
      t.skip("openbox and xdotool are needed for real window-manager clicks");
      return;
    }
    await session?.stop();
    session = null;
    // Maximising is the window manager's work: this test runs under one.
    const manager = spawn("openbox", ["--sm-disable"], { env: fixture.env, stdio: "ignore" });
    try {
      await new Promise((r) => setTimeout(r, 500));
      const driver = await restart();
      const point = async (selector) => {
        const rect = await driver.executeScript(
          `const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
        const origin = (await invoke(driver, "plugin:window|outer_position")).value;
        return [Math.round(origin.x + rect.x), Math.round(origin.y + rect.y)];
      };
      const doubleClick = (x, y) =>
        spawnSync("xdotool", ["mousemove", "--sync", String(x), String(y), "click", "--repeat", "2", "--delay", "120", "1"], { env: fixture.env });
      const maximized = async () => (await invoke(driver, "plugin:window|is_maximized")).value;
      // The page places the window from its stored state right after start-up; wait until it rests.
      let last = null;
      await driver.wait(async () => {
        await new Promise((r) => setTimeout(r, 300));
        const now = JSON.stringify((await invoke(driver, "plugin:window|outer_position")).value);
        const settled = now === last;
        last = now;
        return settled;
      }, 10000);

      doubleClick(...(await point("[data-testid=drag-region]")));
      await driver.wait(maximized, 5000, "a double click on the drag region maximises");
      mkdirSync(artifactsDir, { recursive: true });
      writeFileSync(join(artifactsDir, "workbench-maximized.png"), Buffer.from(await driver.takeScreenshot(), "base64"));
      await driver.findElement({ css: "[data-testid=maximize-button]" }).click();
      await driver.wait(async () => !(await maximized()), 5000, "the window button restores");

      doubleClick(...(await point("[data-testid=app-icon]")));
      await new Promise((r) => setTimeout(r, 800));
      assert.equal(await maximized(), false, "a double click on the icon only drags");
    } finally {
      await session?.stop();
      session = null;
      manager.kill("SIGTERM");
    }
  });
});
