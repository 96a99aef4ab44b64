// Where the page's main thread spends its time: the DevTools sampling
// profiler over SECONDS waiting at the main menu or scrolling the
// editorial, self time by function, the heaviest first. WebAssembly
// functions have names only in a page linked with --profiling-funcs
// (page_profile.sh builds one).
//   node page_profile.mjs PAGE_DIR wait|scroll SECONDS
import { launchChromium, serveStatic } from "./browser.mjs";

const [dir, mode = "wait", secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 8);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const server = await serveStatic({ "/": dir });
const browser = await launchChromium();
try {
  const tab = await browser.newPage();
  const cdp = await tab.createCDPSession();
  await tab.goto(`http://127.0.0.1:${server.address().port}/?args=/nogif`);
  await sleep(4000);
  await tab.keyboard.press("Escape");
  await sleep(3000);
  if (mode === "scroll") {
    await tab.keyboard.press("Digit1");
    await tab.keyboard.press("Enter");
    await sleep(3000);
  }
  await cdp.send("Performance.enable");
  const task = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  const t0 = await task();
  await cdp.send("Profiler.start");
  const end = Date.now() + seconds * 1000;
  if (mode === "scroll") {
    for (let i = 0; Date.now() < end; ++i) {
      await tab.keyboard.press(Math.floor(i / 8) % 2 === 0 ? "ArrowDown" : "ArrowUp");
      await sleep(140);
    }
  } else {
    await sleep(seconds * 1000);
  }
  const { profile } = await cdp.send("Profiler.stop");
  const busy = (await task()) - t0;
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  profile.samples.forEach((id, i) => {
    const f = nodes.get(id).callFrame;
    const name = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}`.trim();
    self.set(name, (self.get(name) || 0) + (profile.timeDeltas[i] || 0));
  });
  self.delete("(idle)");
  console.log(`${mode}, ${seconds} s: task time ${((100 * busy) / seconds).toFixed(1)}% of one core; self time:`);
  for (const [name, us] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 20))
    console.log(`${(us / 1000).toFixed(1).padStart(8)} ms  ${name}`);
} finally {
  await browser.closeAll();
  server.close();
}
