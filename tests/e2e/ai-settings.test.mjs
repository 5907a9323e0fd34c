import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { makeFixture, startPeer, startSession, waitForReady, textOf, waitForText } from "./harness.mjs";

// The AI settings in the real program against the loopback provider stand-in: a provider and a
// model are added and saved, the model is tested and the provider's model list is imported.

const text = textOf;

async function type(driver, selector, value) {
  const field = await driver.findElement({ css: selector });
  await field.sendKeys(Key.chord(Key.CONTROL, "a"));
  await field.sendKeys(Key.BACK_SPACE);
  await field.sendKeys(value);
}

describe("mirel_ai AI settings", () => {
  let fixture;
  let session = null;
  let peer = null;
  // The provider card the first case adds.
  let card = null;
  const configPath = () => join(fixture.env.MIREL_AI_HOME, "config", "providers.json");

  before(async () => {
    fixture = makeFixture();
    const script = join(fixture.root, "provider-script.json");
    writeFileSync(script, JSON.stringify({
      responses: [
        { style: "openai_chat", events: [{ text: "pong" }, { finish: "stop" }] },
        { body: { object: "list", data: [{ id: "vendor/claude-sonnet-4-5-20250929" }, { id: "gpt-5" }, { id: "mystery-model" }] } },
      ],
    }));
    peer = await startPeer("sse_provider.py", ["--script", script]);
    mkdirSync(join(fixture.env.MIREL_AI_HOME, "config"), { recursive: true });
    writeFileSync(configPath(), `${JSON.stringify({
      $schemaVersion: 1,
      $bundledPresetVersion: 9,
      teamNote: { keep: true },
      mode: "account",
      providers: [{ id: "provider-default", name: "DeepSeek", type: "openai-chat", baseUrl: "https://www.mirel.invalid/v1", managed: true, authMode: "mirel-account", models: [{ id: "model-default-flash-v4-1", apiModel: "deepseek-flash" }] }],
    }, null, 2)}\n`);
    session = await startSession(fixture, { args: [] });
    await session.driver.executeScript("localStorage.setItem('mirel_ai.locale', 'en-US'); document.documentElement.dataset.mirelReady = ''; location.reload();");
    await waitForReady(session.driver);
  });

  after(async () => {
    await session?.stop();
    peer?.stop();
  });

  it("adds a provider and a model, saves them and tests the model", async () => {
    const driver = session.driver;
    await driver.wait(async () => (await text(driver, "[data-testid=status-message]")) === "Ready", 15000);
    await driver.findElement({ css: "[data-testid=topbar-settings]" }).click();
    await driver.findElement({ css: ".settings__nav [data-section=ai]" }).click();
    await driver.wait(async () => (await driver.findElements({ css: "[data-action=add-provider]" })).length === 1, 15000);
    await driver.findElement({ css: "[data-action=add-provider]" }).click();
    const id = await driver.executeScript("const all = document.querySelectorAll('[data-provider-id]'); return all[all.length - 1].dataset.providerId;");
    card = `[data-provider-id="${id}"]`;
    await type(driver, `${card} [data-field=baseUrl]`, `http://127.0.0.1:${peer.port}/v1`);
    await type(driver, `${card} [data-field=apiKey]`, "sk-loopback");
    await type(driver, `${card} [data-field=apiModel]`, "stand-in-model");
    assert.equal(await driver.findElement({ css: `${card} [data-field=apiKey]` }).getAttribute("type"), "password");
    await driver.findElement({ css: "[data-action=save-config]" }).click();
    await waitForText(driver, "[data-testid=ai-settings-status]", "Model config saved");
    const written = JSON.parse(readFileSync(configPath(), "utf8"));
    assert.equal(written.$schemaVersion, 1);
    assert.deepEqual(written.teamNote, { keep: true });
    const added = written.providers.at(-1);
    assert.equal(added.baseUrl, `http://127.0.0.1:${peer.port}/v1`);
    assert.equal(added.type, "openai-chat");
    assert.equal(added.models[0].apiModel, "stand-in-model");

    await driver.findElement({ css: `${card} [data-action=test-model]` }).click();
    await waitForText(driver, "[data-testid=ai-settings-status]", /^Model .+ OK: /);
    assert.doesNotMatch(await text(driver, "[data-testid=status-message]"), /sk-loopback/);
  });

  it("fetches the provider's models, marks the fuzzy catalog match and imports its limits", async () => {
    const driver = session.driver;
    await driver.findElement({ css: `${card} [data-action=fetch-models]` }).click();
    const row = `[data-import-id="vendor/claude-sonnet-4-5-20250929"]`;
    await driver.wait(async () => (await driver.findElements({ css: row })).length === 1, 40000);
    assert.equal(await driver.findElement({ css: row }).getAttribute("data-match"), "fuzzy");
    assert.match(await text(driver, row), /Fuzzy match: anthropic\/claude-sonnet-4-5/);
    assert.equal(await driver.findElement({ css: `[data-import-id="gpt-5"]` }).getAttribute("data-match"), "exact");
    // Only the fuzzy match is imported.
    for (const target of ["[data-action=import-clear]", `${row} input`, "[data-action=import-confirm]"]) {
      const element = await driver.findElement({ css: target });
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", element);
      await element.click();
    }
    await waitForText(driver, "[data-testid=ai-settings-status]", "Added 1 models");
    const save = await driver.findElement({ css: "[data-action=save-config]" });
    await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", save);
    await save.click();
    await waitForText(driver, "[data-testid=ai-settings-status]", "Model config saved");
    const written = JSON.parse(readFileSync(configPath(), "utf8"));
    const imported = written.providers.at(-1).models.find((model) => model.apiModel === "vendor/claude-sonnet-4-5-20250929");
    assert.ok(imported, "the imported model is saved");
    assert.equal(imported.contextTokenLimit, 200000);
    assert.equal(imported.maxOutputTokens, 64000);
    assert.equal(written.selectedModelId, imported.id);
  });

  it("closes and opens a whole provider card and reorders providers by dragging the handle", async () => {
    const driver = session.driver;
    const first = '[data-provider-id="provider-default"]';
    const order = () => driver.executeScript("return [...document.querySelectorAll('[data-provider-id]')].map((card) => card.dataset.providerId)");
    const addedId = /data-provider-id="(.*)"/.exec(card)[1];
    assert.deepEqual(await order(), ["provider-default", addedId]);

    const toggle = await driver.findElement({ css: `${first} [data-action=toggle-provider]` });
    await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", toggle);
    await toggle.click();
    assert.equal(await driver.findElement({ css: first }).getAttribute("data-expanded"), "false");
    assert.equal((await driver.findElements({ css: `${first} [data-field=name]` })).length, 0);
    await toggle.click();
    assert.equal((await driver.findElements({ css: `${first} [data-field=name]` })).length, 1);

    // WebDriver cannot drive native drag and drop here, so the page dispatches the drag's events.
    await driver.executeScript(`
      const handle = document.querySelector(arguments[0] + ' [data-action=drag-provider]');
      const target = document.querySelector(arguments[1]);
      const data = new DataTransfer();
      for (const [node, name] of [[handle, 'dragstart'], [target, 'dragenter'], [target, 'dragover'], [target, 'drop'], [handle, 'dragend']]) {
        node.dispatchEvent(new DragEvent(name, { bubbles: true, cancelable: true, dataTransfer: data }));
      }`, card, first);
    await driver.wait(async () => (await order())[0] === addedId, 5000);
    const save = await driver.findElement({ css: "[data-action=save-config]" });
    await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", save);
    await save.click();
    // The status already read "saved" before this save, so the file itself is awaited.
    const savedOrder = () => JSON.parse(readFileSync(configPath(), "utf8")).providers.map((provider) => provider.id);
    await driver.wait(async () => savedOrder()[0] === addedId, 10000).catch(() => {});
    assert.deepEqual(savedOrder(), [addedId, "provider-default"]);
  });
});
