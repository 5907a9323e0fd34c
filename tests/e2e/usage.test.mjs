import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { inPage, keepScreenshot, makeFixture, startPeer, startSession, waitForReady, textOf, waitForText } from "./harness.mjs";

// The usage view in the real program over a usage store this test fills, with costs converted at
// the rate of the loopback exchange-rate stand-in.

const text = textOf;

// Writes request rows the way the store keeps them; the store derives its summaries from them.
function fillUsageStore(database, rows) {
  const script = `
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS usage_requests (id TEXT PRIMARY KEY, account_key TEXT NOT NULL, provider_key TEXT NOT NULL, provider_label TEXT NOT NULL, model TEXT NOT NULL, started_at_ms INTEGER NOT NULL, status TEXT NOT NULL, record_json TEXT NOT NULL)")
for r in json.loads(sys.argv[2]):
    db.execute("INSERT INTO usage_requests VALUES(?,?,?,?,?,?,?,?)", (r["id"], r["accountKey"], r["providerKey"], r["providerLabel"], r["model"], r["startedAtMs"], r["status"], json.dumps(r)))
db.commit()
`;
  const run = spawnSync("python3", ["-c", script, database, JSON.stringify(rows)], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
}

describe("mirel_ai usage statistics", () => {
  let fixture;
  let session = null;
  let rate = null;

  before(async () => {
    fixture = makeFixture();
    rate = await startPeer("exchange_rate.py", ["--rate", "7.2"]);
    fixture.env.MIREL_AI_EXCHANGE_RATE_URL = `http://127.0.0.1:${rate.port}`;
  });

  after(async () => {
    await session?.stop();
    rate?.stop();
  });

  it("shows 14 daily buckets, the totals and a tiny cost in yuan", async () => {
    session = await startSession(fixture, { args: [] });
    const driver = session.driver;
    await driver.executeScript("localStorage.setItem('mirel_ai.locale', 'en-US'); document.documentElement.dataset.mirelReady = ''; location.reload();");
    await waitForReady(driver);
    const bound = await inPage(driver, async () => {
      await window.__MIREL_IPC__.invoke("usage_statistics_set_account", { serverUrl: "wss://account.example.test/ws", username: "e2e" });
      return window.__MIREL_IPC__.invoke("usage_statistics_overview", {});
    });
    assert.ok(bound.ok, bound.error);
    const accountKey = bound.value.accountKey;
    const now = Date.now();
    const row = (id, extra) => ({
      id, accountKey, providerKey: "f".repeat(64), providerLabel: "Stand-in", model: "stand-in-model", apiKind: "chat",
      sessionId: "s1", messageId: id, attempt: 1, startedAtMs: now - 3_600_000, completedAtMs: now - 3_590_000, status: "succeeded",
      counts: { inputTokens: 1200, outputTokens: 300, uncachedInputTokens: 1000, cacheReadTokens: 200, unsupportedCacheTtl: false }, ...extra,
    });
    fillUsageStore(join(fixture.env.MIREL_AI_HOME, "statistics", "usage-v1.sqlite"), [row("r1", { costNanos: 50 }), row("r2", {})]);

    await driver.findElement({ css: "[data-testid=topbar-settings]" }).click();
    await driver.findElement({ css: ".settings__nav [data-section=network]" }).click();
    await waitForText(driver, "[data-figure=requests] strong", "2");
    assert.equal(await driver.findElement({ css: "[data-testid=usage-trend]" }).getAttribute("data-buckets"), "14");
    assert.equal(await text(driver, "[data-figure=input] strong"), "2.4K");
    assert.equal(await text(driver, "[data-figure=output] strong"), "600");
    await waitForText(driver, "[data-testid=usage-rate]", /^Estimated CNY cost at 1 USD = 7\.2 CNY · Rate date \d{4}-\d\d-\d\d/);
    await waitForText(driver, "[data-testid=usage-cost]", "< ¥0.0001");
    assert.match(await text(driver, "[data-figure=cost] small"), /Priced 1 \/ 2 requests/);
    await keepScreenshot(driver, "settings-usage.png");
  });
});
