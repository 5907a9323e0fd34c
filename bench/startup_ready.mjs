// Start-up speed of the desktop program's page, under Xvfb through WebKitWebDriver:
//  - cold start: from asking the driver for a session (the program is spawned) until the
//    workbench reports itself ready (`data-mirel-ready`), with a start-up folder;
//  - page start: from navigation to ready, for the workbench and, as the peer, the completion-toast
//    page of the same bundle (which renders no workbench), measured alternately in the same run.
// Run on a Release build:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/release --target mirel_ai
//   MIREL_AI_BINARY=build/release/src/mirel_ai xvfb-run -a -s "-screen 0 1400x900x24" node bench/startup_ready.mjs [runs]
import { makeFixture, startSession, waitForReady } from "../tests/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function pageReady(driver, url) {
  await driver.executeScript("document.documentElement.dataset.mirelReady = ''");
  await driver.get(url);
  await waitForReady(driver);
  return driver.executeScript("return performance.getEntriesByName('mirel-ready')[0]?.startTime ?? null");
}

const cold = [];
const workbench = [];
const toast = [];
for (let run = 0; run < runs; run += 1) {
  const fixture = makeFixture();
  const started = performance.now();
  const session = await startSession(fixture, { args: [fixture.workspace] });
  cold.push(performance.now() - started);
  try {
    const base = (await session.driver.getCurrentUrl()).split("?")[0];
    for (let i = 0; i < 3; i += 1) {
      workbench.push(await pageReady(session.driver, base));
      toast.push(await pageReady(session.driver, `${base}?mirel_aiWindow=completion-toast`));
    }
  } finally {
    await session.stop();
  }
}
const ms = (value) => `${value.toFixed(1)} ms`;
console.log(`cold start to workbench ready (session + program + page), median of ${cold.length}: ${ms(median(cold))}`);
console.log(`page start to ready, median of ${workbench.length}: workbench ${ms(median(workbench))}, completion-toast page ${ms(median(toast))}`);
console.log(`workbench over toast page: +${ms(median(workbench) - median(toast))}`);
