import assert from "node:assert/strict";
import { after, describe, it } from "node:test";
import { inPage, keepScreenshot, makeFixture, startPeer, startSession, waitForReady, waitForText } from "./harness.mjs";

// Downloadable fonts in the real program, fetched from the loopback font site stand-in: a verified
// download is used and cached, a restart loads it from the cache with the site gone, and a file one
// byte short fails verification and leaves the cache empty.

const FONT = "sarasa-fixed-sc";
const FONT_URL_PATH = "/updates/fonts/v1/NotoMono-Regular.ttf";

async function chooseEditorFont(driver, id) {
  await driver.executeScript("localStorage.setItem('mirel_ai.locale', 'en-US'); document.documentElement.dataset.mirelReady = ''; location.reload();");
  await waitForReady(driver);
  await openFonts(driver);
  const select = await driver.findElement({ css: "[data-testid=font-select-editor]" });
  await select.findElement({ css: `option[value=${id}]` }).click();
}

async function openFonts(driver) {
  await driver.findElement({ css: "[data-testid=topbar-settings]" }).click();
  await driver.wait(async () => (await driver.findElements({ css: "[data-testid=settings-fonts]" })).length === 1, 5000);
  await driver.findElement({ css: "[data-testid=settings-fonts] .settings__collapse" }).click();
}

const editorFont = (driver) => driver.executeScript("return document.documentElement.style.getPropertyValue('--editor-font')");

const cachedUrls = (driver) =>
  inPage(driver, async () => {
    const cache = await caches.open("mirel_ai.fonts.v1");
    return (await cache.keys()).map((request) => new URL(request.url).pathname);
  });

async function fontRequests(port) {
  const answer = await fetch(`http://127.0.0.1:${port}/requests`);
  return (await answer.json()).fonts;
}

describe("mirel_ai downloadable fonts", () => {
  let session = null;
  const peers = [];

  after(async () => {
    await session?.stop();
    for (const peer of peers) peer.stop();
  });

  it("downloads, verifies and caches a font, then loads it from the cache after a restart", async () => {
    const fixture = makeFixture();
    const site = await startPeer("font_site.py");
    peers.push(site);
    fixture.env.MIREL_AI_WEBSITE_URL = `http://127.0.0.1:${site.port}`;
    session = await startSession(fixture, { args: [] });
    let driver = session.driver;
    await chooseEditorFont(driver, FONT);
    await waitForText(driver, "[data-testid=font-status-editor]", "Downloaded and cached; available offline");
    assert.match(await editorFont(driver), new RegExp(`^"Mirel AI ${FONT}"`));
    assert.equal(await fontRequests(site.port), 1);
    const cached = await cachedUrls(driver);
    assert.ok(cached.ok, cached.error);
    assert.deepEqual(cached.value, [FONT_URL_PATH]);
    await keepScreenshot(driver, "settings-fonts.png");

    // With the site gone, only the cache can supply the font.
    site.stop();
    await session.stop();
    session = await startSession(fixture, { args: [] });
    driver = session.driver;
    await waitForReady(driver);
    await openFonts(driver);
    await waitForText(driver, "[data-testid=font-status-editor]", "Using a cached font; available offline");
    assert.match(await editorFont(driver), new RegExp(`^"Mirel AI ${FONT}"`));
  });

  it("refuses a font one byte short and caches nothing", async () => {
    await session?.stop();
    session = null;
    const fixture = makeFixture();
    const site = await startPeer("font_site.py", ["--trim", "1"]);
    peers.push(site);
    fixture.env.MIREL_AI_WEBSITE_URL = `http://127.0.0.1:${site.port}`;
    session = await startSession(fixture, { args: [] });
    const driver = session.driver;
    await chooseEditorFont(driver, FONT);
    await waitForText(driver, "[data-testid=font-status-editor]", /^Unable to load the font/);
    assert.equal(await fontRequests(site.port), 1);
    assert.doesNotMatch(await editorFont(driver), /Mirel AI/);
    const cached = await cachedUrls(driver);
    assert.ok(cached.ok, cached.error);
    assert.deepEqual(cached.value, []);
  });
});
