import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { readdirSync, readFileSync, statSync, lstatSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { freePort, inPage, keepScreenshot, makeFixture, startPeer, startSession, textOf, waitForText } from "./harness.mjs";

// The account gate in the real program: local mode without an account host; with the account
// service stand-in, sign-up, sign-in, new-device verification, the offline access record, the
// managed credential, maintenance, and where the secrets end up.

const GATE = "[data-testid=account-gate]";
// Managed access tokens have the three-part shape the back end checks.
const GATEWAY_TOKEN = "header.payload-part.signature";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Asked in the page: a find through the driver can trip over the gate as it goes away.
const gateShown = (driver) => driver.executeScript(`return document.querySelector(${JSON.stringify(GATE)}) !== null`);
const shellInert = (driver) => driver.executeScript("return document.querySelector('.app-shell')?.inert ?? null");

function accountFixture(port) {
  const fixture = makeFixture();
  delete fixture.env.MIREL_AI_WEB_HOST;
  delete fixture.env.MIREL_AI_ACCOUNT_SERVICE_URL;
  // No session bus unless a test starts one: the secrets go to the profile's file.
  delete fixture.env.DBUS_SESSION_BUS_ADDRESS;
  if (port) fixture.env.MIREL_AI_ACCOUNT_SERVICE_URL = `ws://127.0.0.1:${port}/account`;
  fixture.log = join(fixture.root, "account-service.log");
  return fixture;
}

async function english(driver) {
  await driver.executeScript("localStorage.setItem('mirel_ai.locale', 'en-US'); document.documentElement.dataset.mirelReady = ''; location.reload();");
  await driver.wait(async () => (await driver.executeScript("return document.documentElement.dataset.mirelReady || null")) === "true", 15000);
}

async function type(driver, name, text) {
  const field = await driver.findElement({ css: `${GATE} [name=${name}]` });
  await field.clear();
  await field.sendKeys(text);
}

const click = (driver, css) => driver.findElement({ css }).click();

function loggedMessages(fixture) {
  let text = "";
  try {
    text = readFileSync(fixture.log, "utf8");
  } catch {
    return [];
  }
  return text.split("\n").filter(Boolean).map((line) => JSON.parse(line));
}

async function waitFor(condition, timeout, message) {
  const until = Date.now() + timeout;
  while (Date.now() < until) {
    const value = await condition();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(message);
}

// Every regular file under `folder` whose bytes contain `needle`.
function filesHolding(folder, needle) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile() && readFileSync(path).includes(needle)) found.push(path);
    }
  };
  walk(folder);
  return found;
}

async function signIn(driver, username, password) {
  await type(driver, "username", username);
  await type(driver, "password", password);
  await click(driver, "[data-testid=login-submit]");
}

describe("mirel_ai account gate", () => {
  const cleanups = [];
  after(async () => {
    for (const cleanup of cleanups.reverse()) {
      try {
        await cleanup();
      } catch {
        // stopped already
      }
    }
  });

  async function session(fixture, options) {
    const started = await startSession(fixture, options);
    cleanups.push(() => started.stop());
    return started;
  }

  // The stand-in on a fixed port, so that it can come back where the program looks for it; a
  // restart waits for the previous one to let go of the port.
  async function peer(fixture, port, extra = []) {
    for (let attempt = 1; ; attempt++) {
      try {
        const started = await startPeer("account_service.py", ["--port", String(port), "--log", fixture.log, ...extra]);
        cleanups.push(() => started.stop());
        return started;
      } catch (error) {
        if (attempt === 3) throw error;
        await sleep(500);
      }
    }
  }

  it("opens the workbench at once without an account host", async () => {
    const fixture = accountFixture(null);
    const { driver, stop } = await session(fixture);
    assert.equal(await gateShown(driver), false);
    assert.equal(await shellInert(driver), false);
    await stop();
  });

  it("signs up, signs in, and opens from the offline access record after a restart", async () => {
    const port = await freePort();
    const fixture = accountFixture(port);
    let service = await peer(fixture, port);
    let { driver, stop } = await session(fixture, { args: [fixture.workspace] });
    assert.equal(await gateShown(driver), true);
    assert.equal(await shellInert(driver), true);
    await english(driver);
    await waitForText(driver, `${GATE} .auth-gate__title`, "Welcome back");
    await keepScreenshot(driver, "account-gate.png");

    await click(driver, `${GATE} [data-tab=register]`);
    await click(driver, `${GATE} [data-account-type=personal]`);
    await type(driver, "registerUsername", "bob");
    await type(driver, "phone", "12345");
    await click(driver, "[data-testid=register-submit]");
    await waitForText(driver, "[data-testid=gate-status]", "Mainland China phone numbers must contain 11 digits after +86");

    await type(driver, "phone", "13800138000");
    await click(driver, "[data-testid=send-sms]");
    await waitForText(driver, "[data-testid=sms-status]", "SMS code sent. It is valid for approximately 5 minutes.");
    await type(driver, "smsCode", "654321");
    await type(driver, "email", "bob@example.test");
    await click(driver, "[data-testid=send-email-code]");
    await waitForText(driver, "[data-testid=gate-status]", "Code sent. It expires in 10 min");
    await type(driver, "emailCode", "123456");
    await type(driver, "registerPassword", "bob-pass-1");
    await type(driver, "confirmPassword", "bob-pass-1");
    await click(driver, "[data-testid=register-submit]");
    await waitForText(driver, "[data-testid=registration-complete] h2", "Registration complete");
    await click(driver, "[data-testid=registration-complete] .dialog__actions button");

    await click(driver, "[data-testid=login-submit]");
    await driver.wait(async () => !(await gateShown(driver)), 15000, "the gate stayed after signing in");
    assert.equal(await shellInert(driver), false);
    const auth = loggedMessages(fixture).filter((message) => message.type === "auth");
    assert.ok(auth.length >= 1);
    assert.equal(auth.at(-1).client.platform, "linux");
    assert.equal(auth.at(-1).username, "bob");
    const register = loggedMessages(fixture).find((message) => message.type === "auth.register");
    assert.equal(register.smsCode, "654321");
    assert.equal(register.phone, "+8613800138000");

    // Without a Secret Service the secrets are in the profile's private file, and nowhere else.
    const profile = fixture.env.MIREL_AI_HOME;
    const file = join(profile, "credentials", "account.json");
    await waitFor(() => {
      try {
        return JSON.parse(readFileSync(file, "utf8")).credentials.length === 2;
      } catch {
        return false;
      }
    }, 10000, "the credential file never held password and trust token");
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.equal(lstatSync(join(profile, "credentials")).mode & 0o777, 0o700);
    const stored = JSON.parse(readFileSync(file, "utf8")).credentials;
    const token = stored.find((entry) => entry.kind === "deviceTrustToken").secret;
    assert.equal(stored.find((entry) => entry.kind === "password").secret, "bob-pass-1");
    assert.deepEqual(filesHolding(profile, "bob-pass-1"), [file]);
    assert.deepEqual(filesHolding(profile, token), [file]);

    // A restart with the service gone opens the workspace from the offline access record.
    await stop();
    service.stop();
    ({ driver, stop } = await session(fixture, { args: [fixture.workspace] }));
    assert.equal(await gateShown(driver), false);
    assert.equal(await shellInert(driver), false);
    // Once the service is back the device signs in again with its trust token.
    service = await peer(fixture, port);
    await waitFor(() => loggedMessages(fixture).some((message) => message.type === "auth" && message.deviceTrustToken === token), 20000, "no sign-in with the trust token");
    await stop();
  });

  it("asks a new device for the e-mail code and refuses a wrong one", async () => {
    const port = await freePort();
    const fixture = accountFixture(port);
    await peer(fixture, port, ["--account", "alice:alice-pass", "--new-device-code"]);
    const { driver, stop } = await session(fixture, { args: [fixture.workspace] });
    await english(driver);
    await signIn(driver, "alice", "alice-pass");
    await driver.wait(async () => (await driver.findElements({ css: `${GATE} [name=loginEmailCode]` })).length === 1, 15000, "no code field");
    assert.equal(await textOf(driver, "[data-testid=login-submit]"), "Verify and sign in");
    await type(driver, "loginEmailCode", "000000");
    await click(driver, "[data-testid=login-submit]");
    await waitForText(driver, "[data-testid=gate-status]", "Verification code is incorrect");
    await type(driver, "loginEmailCode", "123456");
    await click(driver, "[data-testid=login-submit]");
    await driver.wait(async () => !(await gateShown(driver)), 15000, "the right code did not sign in");
    await stop();
  });

  it("hands the managed credential to the back end and rides out a maintenance close", async () => {
    const port = await freePort();
    const fixture = accountFixture(port);
    // The managed gateway stand-in over TLS with a certificate of this run.
    const certs = join(fixture.root, "certs");
    mkdirSync(certs);
    assert.equal(spawnSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", join(certs, "key.pem"), "-out", join(certs, "cert.pem")], { stdio: "ignore" }).status, 0);
    const gateway = await startPeer("managed_gateway.py", ["--token", GATEWAY_TOKEN, "--cert", join(certs, "cert.pem"), "--key", join(certs, "key.pem")]);
    cleanups.push(() => gateway.stop());
    const gatewayUrl = `https://127.0.0.1:${gateway.port}/v1`;
    fixture.env.SSL_CERT_FILE = join(certs, "cert.pem");
    await peer(fixture, port, ["--account", "carol:carol-pass", "--managed-gateway", gatewayUrl, "--managed-token", GATEWAY_TOKEN]);
    const { driver, stop } = await session(fixture, { args: [fixture.workspace] });
    await english(driver);
    await signIn(driver, "carol", "carol-pass");
    await driver.wait(async () => !(await gateShown(driver)), 15000, "sign-in failed");
    const status = await waitFor(async () => {
      const answer = await inPage(driver, () => window.__MIREL_IPC__.invoke("ai_managed_credential_status"));
      return answer.ok && answer.value.available ? answer.value : null;
    }, 10000, "the managed credential never reached the back end");
    assert.equal(status.gatewayBaseUrl, gatewayUrl);
    // A request with the default account model goes through the gateway with the managed credential.
    const config = {
      mode: "account",
      model: "deepseek-flash",
      selectedProviderId: "provider-default",
      selectedModelId: "model-default",
      providers: [{ id: "provider-default", name: "DeepSeek", type: "openai-chat", baseUrl: gatewayUrl, managed: true, authMode: "mirel-account", models: [{ id: "model-default", apiModel: "deepseek-flash" }] }],
    };
    const tested = await inPage(driver, (value) => window.__MIREL_IPC__.invoke("ai_test_model", { config: value }), config);
    assert.equal(tested.ok, true, tested.error);
    assert.equal(tested.value.ok, true, tested.value.message);

    const before = loggedMessages(fixture).filter((message) => message.type === "auth").length;
    const closedAt = Date.now();
    await fetch(`http://127.0.0.1:${port}/control?action=restart`);
    await driver.wait(async () => (await driver.findElements({ css: "[data-testid=maintenance-indicator]" })).length === 1, 5000, "no maintenance indicator");
    await waitFor(() => loggedMessages(fixture).filter((message) => message.type === "auth").length > before, 15000, "no reconnect");
    assert.ok(Date.now() - closedAt >= 3000, "reconnected before 3 s");
    const again = loggedMessages(fixture).filter((message) => message.type === "auth").at(-1);
    assert.equal(again.connectionReason, "autoReconnect");
    assert.equal(await gateShown(driver), false);
    await stop();
  });

  it("keeps the secrets in the Secret Service of the session when one answers", async (t) => {
    if (spawnSync("sh", ["-c", "command -v dbus-daemon && command -v gnome-keyring-daemon && command -v secret-tool"]).status !== 0) {
      t.skip("no dbus-daemon, gnome-keyring-daemon or secret-tool");
      return;
    }
    const port = await freePort();
    const fixture = accountFixture(port);
    const keyringHome = join(fixture.root, "keyring");
    mkdirSync(keyringHome, { recursive: true });
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
    cleanups.push(() => bus.kill("SIGTERM"));
    const address = await new Promise((resolve) => bus.stdout.once("data", (chunk) => resolve(String(chunk).trim())));
    const keyringEnv = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, HOME: keyringHome, XDG_DATA_HOME: join(keyringHome, "data"), XDG_RUNTIME_DIR: keyringHome };
    assert.equal(spawnSync("sh", ["-c", "printf pw | gnome-keyring-daemon --unlock --components=secrets"], { env: keyringEnv }).status, 0);
    fixture.env.DBUS_SESSION_BUS_ADDRESS = address;

    await peer(fixture, port, ["--account", "dave:dave-pass"]);
    const { driver, stop } = await session(fixture, { args: [fixture.workspace] });
    await signIn(driver, "dave", "dave-pass");
    await driver.wait(async () => !(await gateShown(driver)), 15000, "sign-in failed");
    const search = (kind) => spawnSync("secret-tool", ["search", "kind", kind], { env: keyringEnv, encoding: "utf8" }).stdout;
    await waitFor(() => search("password").includes("secret = dave-pass") && search("deviceTrustToken").includes("secret = "), 10000, "the keyring never held both secrets");
    assert.deepEqual(filesHolding(fixture.env.MIREL_AI_HOME, "dave-pass"), []);
    await stop();
  });
});
