import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { keepScreenshot, makeFixture, startSession, textOf, waitForText } from "./harness.mjs";

// The settings panel in the real program: language, theme and the other IDE preferences survive a
// restart of the program with the same profile.

const text = textOf;


async function openSettings(driver) {
  await driver.findElement({ css: "[data-testid=topbar-settings]" }).click();
  await driver.wait(async () => (await driver.findElements({ css: "[data-testid=settings-panel]" })).length === 1, 5000);
}

const choose = (driver, setting, value) =>
  driver.findElement({ css: `[data-setting=${setting}] [data-value="${value}"]` }).click();

describe("mirel_ai settings panel", () => {
  let fixture;
  let session = null;

  async function restart() {
    await session?.stop();
    session = await startSession(fixture, { args: [] });
    return session.driver;
  }

  before(() => {
    fixture = makeFixture();
  });

  after(async () => {
    await session?.stop();
  });

  it("switches the language at once and keeps it after a restart", async () => {
    let driver = await restart();
    await waitForText(driver, "[data-testid=status-message]", "就绪");
    await openSettings(driver);
    await waitForText(driver, "[data-testid=settings-panel] h2", "Mirel AI / 设置");
    await choose(driver, "language", "en-US");
    // Every visible text follows: the panel, the workbench behind it and the status line.
    await waitForText(driver, "[data-testid=settings-panel] h2", "Mirel AI / Settings");
    await waitForText(driver, "[data-testid=status-message]", "Ready");
    await waitForText(driver, ".settings__heading h3", "Make your workspace feel right");
    assert.equal(await text(driver, "[data-testid=shortcut-conflicts]"), "No shortcut conflicts were detected in this scheme.");
    driver = await restart();
    await waitForText(driver, "[data-testid=status-message]", "Ready");
  });

  it("sets the dark theme, keeps it after a restart, and reads a stored \"sunny\" as classic", async () => {
    let driver = await restart();
    await openSettings(driver);
    await choose(driver, "theme", "dark");
    assert.equal(await driver.executeScript("return document.documentElement.getAttribute('data-theme')"), "dark");
    driver = await restart();
    assert.equal(await driver.executeScript("return document.documentElement.getAttribute('data-theme')"), "dark");
    await driver.executeScript("localStorage.setItem('mirel_ai.theme', 'sunny')");
    driver = await restart();
    assert.equal(await driver.executeScript("return document.documentElement.getAttribute('data-theme')"), null);
    assert.equal(await driver.executeScript("return localStorage.getItem('mirel_ai.theme')"), "classic");
  });

  it("applies motion and code fonts, and closes from its context menu", async () => {
    const driver = await restart();
    await openSettings(driver);
    await choose(driver, "motion", "reduced");
    assert.equal(await driver.executeScript("return document.documentElement.dataset.motion"), "reduced");
    await driver.findElement({ css: "[data-testid=settings-fonts] .settings__collapse" }).click();
    const select = await driver.findElement({ css: "[data-testid=font-select-editor]" });
    await select.findElement({ css: "option[value=courier-new]" }).click();
    await driver.wait(async () => (await driver.executeScript("return document.documentElement.style.getPropertyValue('--editor-font')")).startsWith('"Courier New"'), 10000);
    await waitForText(driver, "[data-testid=completion-status]", /^clangd is/);
    await keepScreenshot(driver, "settings-panel.png");
    await driver.actions().contextClick(await driver.findElement({ css: ".settings__heading" })).perform();
    await driver.findElement({ xpath: "//*[@role='menuitem' and contains(., 'Close settings')]" }).click();
    await driver.wait(async () => (await driver.findElements({ css: "[data-testid=settings-panel]" })).length === 0, 5000);
  });
});
