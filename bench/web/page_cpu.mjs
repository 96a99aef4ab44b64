// The page's CPU against the native window's: waiting at the main menu,
// then scrolling the editorial (Down and Up alternately, a key every
// 140 ms). The page's figure is the tab's task time over the wall time
// (Chromium's Performance.getMetrics TaskDuration: its main thread, where
// the virtual PC runs); the window's is the process's user and system time
// over the wall time (/proc). Both in percent of one core.
// ARGS: the issue's switches for both (default /nogif; /nogif /nomusic
// waits in silence).
//   node page_cpu.mjs BUILD SECONDS
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium, serveStatic } from "./browser.mjs";

const [build, secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 20);
const args = (process.env.ARGS || "/nogif").split(" ").filter((a) => a);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (busy, wall) => ((100 * busy) / wall).toFixed(1) + "%";

async function scrolling(press, ms) {
  const end = Date.now() + ms;
  for (let i = 0; Date.now() < end; ++i) {
    await press(Math.floor(i / 8) % 2 === 0 ? "down" : "up");
    await sleep(140);
  }
}

async function page() {
  const server = await serveStatic({ "/": join(build, "web") });
  const browser = await launchChromium();
  try {
    const tab = await browser.newPage();
    const cdp = await tab.createCDPSession();
    await cdp.send("Performance.enable");
    const task = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
    await tab.goto(`http://127.0.0.1:${server.address().port}/?args=${encodeURIComponent(args.join(" "))}`);
    await sleep(4000);
    await tab.keyboard.press("Escape");
    await sleep(3000);
    const key = { down: "ArrowDown", up: "ArrowUp" };
    let t0 = await task(), w0 = Date.now();
    await sleep(seconds * 1000);
    const waiting = pct(await task() - t0, (Date.now() - w0) / 1000);
    await tab.keyboard.press("Digit1");
    await tab.keyboard.press("Enter");
    await sleep(3000);
    t0 = await task();
    w0 = Date.now();
    await scrolling((d) => tab.keyboard.press(key[d]), seconds * 1000);
    const scroll = pct(await task() - t0, (Date.now() - w0) / 1000);
    return { waiting, scroll };
  } finally {
    await browser.closeAll();
    server.close();
  }
}

// The process's user and system time in seconds.
function cpuOf(pid) {
  const f = readFileSync(`/proc/${pid}/stat`, "utf8");
  const rest = f.slice(f.lastIndexOf(")") + 2).split(" ");
  return (Number(rest[11]) + Number(rest[12])) / 100;  // clock ticks of 1/100 s
}

async function window() {
  const work = mkdtempSync(join(tmpdir(), "ztg-bench-"));
  const xvfb = spawn("Xvfb", [":97", "-screen", "0", "1024x768x24", "-nolisten", "tcp"], { stdio: "ignore" });
  await sleep(1500);
  const env = { ...process.env, DISPLAY: ":97", SDL_AUDIODRIVER: process.env.SDL_AUDIODRIVER || "dummy",
                ZTG_HOST: "sdl", ZTG_STATE_DIR: join(work, "state") };
  const issue = spawn(join(build, "ztg-25"), args, { env, stdio: "ignore", cwd: work });
  const xdo = (k) => execFileSync("xdotool", ["key", k], { env });
  try {
    await sleep(4000);
    xdo("Escape");
    await sleep(3000);
    let c0 = cpuOf(issue.pid), w0 = Date.now();
    await sleep(seconds * 1000);
    const waiting = pct(cpuOf(issue.pid) - c0, (Date.now() - w0) / 1000);
    xdo("1");
    xdo("Return");
    await sleep(3000);
    c0 = cpuOf(issue.pid);
    w0 = Date.now();
    await scrolling((d) => xdo(d === "down" ? "Down" : "Up"), seconds * 1000);
    const scroll = pct(cpuOf(issue.pid) - c0, (Date.now() - w0) / 1000);
    return { waiting, scroll };
  } finally {
    issue.kill("SIGTERM");
    await sleep(500);
    xvfb.kill();
    rmSync(work, { recursive: true, force: true });
  }
}

const web = await page();
const native = await window();
console.log(`CPU over ${seconds} s, percent of one core (${args.join(" ")})`);
console.log("                       waiting   scrolling");
console.log(`page (tab task time)   ${web.waiting.padStart(7)}   ${web.scroll.padStart(9)}`);
console.log(`window (process)       ${native.waiting.padStart(7)}   ${native.scroll.padStart(9)}`);
