// The web page in Debian's headless Chromium, driven through
// puppeteer-core: the page loads, the main menu appears (the text page read
// back from the virtual PC, the canvas compared with the native headless
// frame), keys open an article and scroll it, F1 opens the options and a
// change survives a reload, sound frames flow.
//   node web_test.mjs PAGE_DIR OUT_DIR
// OUT_DIR holds the native reference (native-menu.png, native-menu.txt)
// and receives the page's screenshots.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { launchChromium, serveStatic } from "./browser.mjs";

const [pageDir, outDir] = process.argv.slice(2);
if (!pageDir || !outDir) {
  console.error("usage: node web_test.mjs PAGE_DIR OUT_DIR");
  process.exit(2);
}
// The canvas against the native frame drawn through the same scaler: the
// mean difference of a colour channel at most 1 (of 255), and at most 0.5%
// of the pixels off by more than 48 in any channel. The frame itself (the
// renderer's pixels before scaling) must equal the native frame exactly.
const kMeanTolerance = 1.0;
const kOffTolerance = 0.005;

let passed = 0, failed = 0;
function check(name, ok, detail = "") {
  if (ok) ++passed;
  else ++failed;
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${detail ? ": " + detail : ""}`);
  return ok;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const textRows = (page) => page.evaluate(() => (Module._ztg_text_rows ? UTF8ToString(Module._ztg_text_rows()) : ""));
async function until(page, what, test, seconds) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const text = await textRows(page);
    if (test(text)) return text;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; the screen:\n${text}`);
    await sleep(100);
  }
}
async function key(page, code, holdMs = 80) {
  await page.keyboard.down(code);
  await sleep(holdMs);
  await page.keyboard.up(code);
  await sleep(120);
}

const isMenu = (t) => t.includes("Z Y M A R A") && t.includes("Leave the Gazette");
// The start up to the main menu, as the native reference run does
// it: the entry that opens by itself is left with Esc.
async function toMainMenu(page) {
  await page.waitForFunction(() => typeof Module !== "undefined" && Module.calledRun, { timeout: 30000 });
  await until(page, "the editorial", (t) => t.includes("Editorial: Twenty-Five"), 30);
  await sleep(2000);  // its fade in over
  await key(page, "Escape");
  return until(page, "the main menu", isMenu, 20);
}

// The canvas and the frame canvas against the native frame.
async function compareWithNative(page) {
  return page.evaluate(async (meanTol, offTol) => {
    const img = new Image();
    img.src = "/ref/native-menu.png";
    await img.decode();
    const pixels = (c) => c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    // The frame as rendered.
    const frame = ZtgPage.frameCanvas;
    const ref = document.createElement("canvas");
    ref.width = img.width;
    ref.height = img.height;
    ref.getContext("2d").drawImage(img, 0, 0);
    let frameDiff = -1;
    if (frame.width === img.width && frame.height === img.height) {
      const a = pixels(frame), b = pixels(ref);
      frameDiff = 0;
      for (let i = 0; i < a.length; i += 4)
        if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) ++frameDiff;
    }
    // The canvas as shown against the native frame through the same scaler.
    const shown = document.getElementById("screen");
    const want = document.createElement("canvas");
    want.width = shown.width;
    want.height = shown.height;
    const mid = document.createElement("canvas");
    mid.width = Math.ceil(shown.width / img.width) * img.width;
    mid.height = Math.ceil(shown.height / img.height) * img.height;
    const mctx = mid.getContext("2d");
    mctx.imageSmoothingEnabled = false;
    mctx.drawImage(img, 0, 0, mid.width, mid.height);
    const wctx = want.getContext("2d");
    wctx.imageSmoothingEnabled = true;
    wctx.imageSmoothingQuality = "low";
    wctx.drawImage(mid, 0, 0, want.width, want.height);
    const a = pixels(shown), b = pixels(want);
    let sum = 0, off = 0;
    for (let i = 0; i < a.length; i += 4) {
      let worst = 0;
      for (let c = 0; c < 3; ++c) {
        const d = Math.abs(a[i + c] - b[i + c]);
        sum += d;
        worst = Math.max(worst, d);
      }
      if (worst > 48) ++off;
    }
    const n = a.length / 4;
    return { frame: [frame.width, frame.height], native: [img.width, img.height], frameDiff,
             canvas: [shown.width, shown.height], mean: sum / (n * 3), off: off / n, meanTol, offTol };
  }, kMeanTolerance, kOffTolerance);
}

// The frame during Candleflame against the native one: the rows of the
// candle (below the flame's field, the last 30% of the screen) pixel by
// pixel; in the field above, how many pixels are lit and a digest of them.
async function compareCandle(page) {
  return page.evaluate(async () => {
    const img = new Image();
    img.src = "/ref/native-candle.png";
    await img.decode();
    const frame = ZtgPage.frameCanvas;
    if (frame.width !== img.width || frame.height !== img.height)
      return { size: false, frame: [frame.width, frame.height], native: [img.width, img.height] };
    const ref = document.createElement("canvas");
    ref.width = img.width;
    ref.height = img.height;
    ref.getContext("2d").drawImage(img, 0, 0);
    const a = frame.getContext("2d").getImageData(0, 0, frame.width, frame.height).data;
    const b = ref.getContext("2d").getImageData(0, 0, ref.width, ref.height).data;
    const w = frame.width, h = frame.height;
    const candleFrom = Math.ceil(h * 0.7), fieldFrom = Math.floor(h * 0.2);
    let candleDiff = 0, lit = 0, flame = 0;
    for (let y = 0; y < h; ++y) {
      for (let x = 0; x < w; ++x) {
        const i = (y * w + x) * 4;
        if (y >= candleFrom) {
          if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) ++candleDiff;
        } else if (y >= fieldFrom) {
          if (a[i] | a[i + 1] | a[i + 2]) ++lit;
          flame = (flame * 31 + a[i] + 7 * a[i + 1] + 13 * a[i + 2]) >>> 0;
        }
      }
    }
    return { size: true, frame: [w, h], candleDiff, lit, flame };
  });
}

async function shot(page, name) {
  const el = await page.$("#screen");
  await el.screenshot({ path: join(outDir, name) });
}

const server = await serveStatic({ "/": pageDir, "/ref/": outDir });
const base = `http://127.0.0.1:${server.address().port}/?args=/nogif`;
const browser = await launchChromium(["--window-size=1000,900"]);
let code = 0;
try {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("requestfailed", (r) => errors.push("request failed: " + r.url()));
  page.on("response", (r) => { if (r.status() >= 400) errors.push(r.status() + " " + r.url()); });
  const response = await page.goto(base, { waitUntil: "load" });
  check("the page loads", response && response.ok(), response ? String(response.status()) : "no response");

  // The main menu.
  const menu = await toMainMenu(page);
  await sleep(2000);  // the fade in over, as in the native run
  const nativeText = readFileSync(join(outDir, "native-menu.txt"), "utf8");
  const menuNow = await textRows(page);
  check("the main menu's text page equals the native run's", menuNow.trimEnd() === nativeText.trimEnd(),
        menuNow === nativeText ? "" : "\n" + menuNow);
  const cmp = await compareWithNative(page);
  check("the frame equals the native headless frame", cmp.frameDiff === 0, JSON.stringify(cmp));
  check(`the canvas shows it at 4:3 within the tolerance (mean <= ${kMeanTolerance}, off <= ${kOffTolerance * 100}%)`,
        Math.abs(cmp.canvas[0] * 3 - cmp.canvas[1] * 4) <= 4 && cmp.mean <= kMeanTolerance && cmp.off <= kOffTolerance,
        `mean ${cmp.mean.toFixed(3)}, off ${(cmp.off * 100).toFixed(3)}%, canvas ${cmp.canvas}`);
  await shot(page, "main-menu.png");

  // Sound: frames go to the worklet and it plays them, with a short delay,
  // over 12 s of the menu's music. The delay counted: from the virtual PC's
  // mix to the worklet playing the frame (the page posts each mix at once,
  // holding none; the worklet times each push's last frame by the wall
  // clock, to the millisecond, and keeps the longest), plus the browser's
  // processing latency after the worklet (baseLatency), as the window
  // counts its queue and SDL's buffer. The device's output latency
  // (outputLatency) is the system's and printed apart. Also printed: the
  // most the worklet held as a push came in, the bound a frame waits
  // behind were the audio thread to take it smoothly; and the mean of the
  // page's own estimate of the queue, sampled every 250 ms.
  // One 12 s window; a second one only if the first missed: a single stall
  // of the browser's audio thread on a busy machine is not the page's
  // steady state. Both windows are printed; the checks take the last.
  const measureSound = async () => {
    await page.evaluate(() => ZtgPage.soundWorstReset());
    await sleep(200);
    const s0 = await page.evaluate(() => ZtgPage.soundStats());
    const delays = [];
    const soundFrom = Date.now();
    let s1 = s0;
    while (Date.now() - soundFrom < 12000) {
      await sleep(250);
      s1 = await page.evaluate(() => ZtgPage.soundStats());
      delays.push(s1.queued / 48 + s1.baseLatency * 1000);
    }
    await sleep(100);  // the worklet's last report
    s1 = await page.evaluate(() => ZtgPage.soundStats());
    const m = { s0, s1, seconds: (Date.now() - soundFrom) / 1000 };
    m.played = s1.played - s0.played;
    m.underruns = s1.underruns - s0.underruns;
    m.mean = delays.reduce((a, b) => a + b, 0) / delays.length;
    m.browserMs = s1.baseLatency * 1000;
    m.worst = s1.worstMs + m.browserMs;
    m.inTime = m.underruns === 0 && m.worst < 50 && m.mean < 50;
    return m;
  };
  let sound = await measureSound();
  if (!sound.inTime) {
    console.log(`note the first 12 s missed (worst ${sound.worst.toFixed(1)} ms, mean ${sound.mean.toFixed(1)} ms, ` +
                `${sound.underruns} underruns): measuring once more`);
    sound = await measureSound();
  }
  const { s0, s1, played, underruns, mean, browserMs, worst } = sound;
  const soundSeconds = sound.seconds;
  check("sound frames flow to the AudioWorklet", s1.running && played > 48000 * soundSeconds * 0.9 && s1.pushed > s0.pushed,
        `${played} frames played in ${soundSeconds.toFixed(2)} s`);
  check("no underruns while it plays", underruns === 0,
        `${underruns} underruns in ${soundSeconds.toFixed(1)} s (${s1.underruns} since the sound started)`);
  check("the sound's delay stays under 50 ms", worst < 50 && mean < 50,
        `worst ${worst.toFixed(1)} ms (mix to worklet ${s1.worstMs} ms + browser ${browserMs.toFixed(1)} ms; ` +
        `the worklet held at most ${(s1.worstQueued / 48).toFixed(1)} ms as a push came in), mean ${mean.toFixed(1)} ms; ` +
        `the device's output latency ${(s1.outputLatency * 1000).toFixed(1)} ms more`);

  // An article opened by keys, then scrolled.
  await key(page, "Digit1");
  await key(page, "Enter");
  const article = await until(page, "the editorial", (t) => t.includes("Editorial: Twenty-Five"), 10);
  await sleep(1000);
  const before = (await textRows(page)).split("\n");
  for (let i = 0; i < 3; ++i) await key(page, "ArrowDown");
  await sleep(800);
  const after = (await textRows(page)).split("\n");
  const at = (rows) => rows.findIndex((r) => r.includes("Welcome, reader"));
  check("keys open an article", article.includes("Editorial: Twenty-Five"));
  check("the arrow keys scroll it", at(before) > 0 && at(after) < at(before),
        `"Welcome, reader" on row ${at(before)} before, ${at(after)} after`);
  await key(page, "Escape");
  await until(page, "the main menu again", isMenu, 10);

  // The embedded program: Candleflame runs in the page on the virtual PC's
  // own processor. Its candle (the rows below the flame's field) is drawn
  // once and must equal the native headless frame's; the flame above it
  // burns (lit pixels) and moves; a key puts it out and the menu it was
  // started from comes back.
  await key(page, "Digit9");
  await key(page, "Enter");
  const isFun = (t) => t.includes("F U N   A N D   G A M E S") && t.includes("Candleflame");
  await until(page, "the Fun and Games menu", isFun, 10);
  await sleep(500);
  await key(page, "Digit4");
  await key(page, "Enter");
  await sleep(3000);
  const candle1 = await compareCandle(page);
  await sleep(500);
  const candle2 = await compareCandle(page);
  await shot(page, "candle.png");
  check("Candleflame runs in the page: its candle equals the native headless frame's",
        candle1.size && candle1.candleDiff === 0 && candle2.candleDiff === 0, JSON.stringify(candle1));
  check("and its flame burns and moves", candle1.lit > 500 && candle2.lit > 500 && candle1.flame !== candle2.flame,
        `${candle1.lit} and ${candle2.lit} lit pixels, field ${candle1.flame} then ${candle2.flame}`);
  check("no program failed on the console",
        !(await page.$eval("#console", (e) => e.textContent.includes("Program"))),
        await page.$eval("#console", (e) => JSON.stringify(e.textContent)));
  await key(page, "Space");
  check("a key puts it out and the menu it was started from comes back",
        isFun(await until(page, "the menu again", isFun, 10)));
  await key(page, "Escape");
  await until(page, "the main menu again", isMenu, 10);

  // The mouse: a click on the canvas takes it (pointer lock), and motion
  // then moves the virtual driver's pointer: right and down.
  const box = await (await page.$("#screen")).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  await sleep(300);
  const lockedNow = await page.evaluate(() => document.pointerLockElement === document.getElementById("screen"));
  const where = async () => {
    const p = await page.evaluate(() => Module._ztg_mouse_position());
    return [Math.floor(p / 65536), p % 65536];
  };
  const m0 = await where();
  for (let i = 1; i <= 10; ++i) {
    await page.mouse.move(box.x + box.width / 2 + i * 10, box.y + box.height / 2 + i * 5);
    await sleep(30);
  }
  await sleep(300);
  const m1 = await where();
  check("a click takes the mouse and its motion moves the pointer", lockedNow && m1[0] > m0[0] && m1[1] > m0[1],
        `pointer lock ${lockedNow}, pointer ${m0} -> ${m1}`);
  await page.evaluate(() => document.exitPointerLock());
  await sleep(300);

  // The options: a change, kept in the browser's storage, survives a reload.
  await sleep(500);
  await key(page, "F1");
  const opts = await until(page, "the options", (t) => t.includes("OPTIONS"), 10);
  await sleep(800);
  const fontOf = (t) => (t.match(/Text Font\s+\[([^\]]*)\]/) || [])[1] || "";
  const font0 = fontOf(opts);
  await key(page, "Digit8");
  await key(page, "ArrowRight");
  await sleep(500);
  const font1 = fontOf(await textRows(page));
  check("F1 opens the options and Right changes the text font", font0 !== "" && font1 !== "" && font1 !== font0,
        `${font0} -> ${font1}`);
  await key(page, "Escape");  // closing the options saves them
  await sleep(1500);
  const stored = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("ztg:")).length);
  check("the options are kept in localStorage", stored === 1, `${stored} entries`);
  await page.reload({ waitUntil: "load" });
  await toMainMenu(page);
  await sleep(500);
  await key(page, "F1");
  const opts2 = await until(page, "the options after the reload", (t) => t.includes("OPTIONS"), 10);
  await sleep(1000);
  check("the changed option survives a reload", fontOf(opts2) === font1, `${fontOf(opts2)} (wanted ${font1})`);
  await shot(page, "options-after-reload.png");

  // A file the magazine writes through DOS (the readers' vote) survives a
  // reload: saving it again asks to overwrite it.
  const isCharts = (t) => t.includes("C H A R T S");
  async function voteAndSave() {
    await key(page, "Escape");  // out of the options
    await until(page, "the main menu", isMenu, 10);
    await key(page, "Digit7");
    await key(page, "Enter");
    await until(page, "the Charts menu", isCharts, 10);
    await sleep(500);
    await key(page, "Digit3");
    await key(page, "Enter");
    await until(page, "the vote", (t) => t.includes("Vote for the Charts"), 10);
    await sleep(800);
    // A box in each of the eight groups: Enter marks the first and moves on;
    // after the last group the save dialog opens.
    const dialog = (t) => t.includes("F8-Save");
    for (let i = 0; i < 12 && !dialog(await textRows(page)); ++i) {
      await key(page, "Enter");
      await sleep(400);
    }
    await until(page, "the vote's save dialog", dialog, 10);
    await key(page, "F8");
    await until(page, "the file name", (t) => t.includes("(Enter a file name)") && t.includes("VOTING.ZTG"), 10);
    await key(page, "Enter");
  }
  await voteAndSave();
  await until(page, "the Charts menu after saving", isCharts, 10);
  const kept = Date.now() + 5000;
  while (!(await page.evaluate(() => Module.ztgFilesKept > 0)) && Date.now() < kept) await sleep(100);
  // IDBFS keeps a folder as a database of its path, a record a file.
  const inStorage = await page.evaluate(() => new Promise((resolve) => {
    const open = indexedDB.open("/dos");
    open.onerror = () => resolve(false);
    open.onsuccess = () => {
      try {
        const get = open.result.transaction("FILE_DATA").objectStore("FILE_DATA").get("/dos/VOTING.ZTG");
        get.onsuccess = () => resolve(!!get.result && get.result.contents && get.result.contents.length > 0);
        get.onerror = () => resolve(false);
      } catch (e) {
        resolve(false);
      }
    };
  }));
  check("the vote is saved and kept in the browser's storage (IndexedDB)", inStorage);
  await page.reload({ waitUntil: "load" });
  await toMainMenu(page);
  await sleep(500);
  await key(page, "F1");
  await until(page, "the options", (t) => t.includes("OPTIONS"), 10);
  await sleep(500);
  await voteAndSave();
  const asked = await until(page, "the question", (t) => t.includes("Overwrite VOTING.ZTG?") || isCharts(t), 10);
  check("the saved vote survives a reload", asked.includes("Overwrite VOTING.ZTG?"), asked.includes("Overwrite") ? "" : "\n" + asked);
  await key(page, "KeyA");
  check("no script errors on the page", errors.length === 0, errors.join(" | "));
} catch (e) {
  check("the run", false, String(e && e.stack ? e.stack : e));
} finally {
  await browser.closeAll();
  server.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed || !passed ? 1 : code);
