// The page's side of the web front-end (src/host/web): draws the
// frames the virtual PC's renderer gives, queues the reader's input for the
// program to take at its next retrace, plays the sound through an
// AudioWorklet, keeps the options in localStorage and shows the console.
"use strict";

const ZtgPage = (() => {
  const canvas = document.getElementById("screen");
  const status = document.getElementById("status");
  const consoleBox = document.getElementById("console");
  const ctx = canvas.getContext("2d");
  // The frame at its own size, and the whole multiple of it the sharp
  // scaler goes through.
  const frame = document.createElement("canvas");
  const frameCtx = frame.getContext("2d");
  const mid = document.createElement("canvas");
  const midCtx = mid.getContext("2d");
  let haveFrame = false;
  let presented = 0;
  let drawPending = false;
  const events = [];

  // The canvas fills the window at 4:3, the console below it.
  function layout() {
    const room = Math.max(120, window.innerHeight - 120);
    const cssW = Math.floor(Math.min(window.innerWidth, (room * 4) / 3));
    const cssH = Math.floor((cssW * 3) / 4);
    const dpr = window.devicePixelRatio || 1;
    canvas.style.width = cssW + "px";
    canvas.style.height = cssH + "px";
    canvas.width = Math.round(cssW * dpr);
    canvas.height = Math.round(cssH * dpr);
    draw();
  }

  // The sharp scaler, as the window's: nearest neighbour up to the next
  // whole multiple of the frame, then bilinear down to the canvas.
  function draw() {
    if (!haveFrame) return;
    const w = frame.width, h = frame.height, W = canvas.width, H = canvas.height;
    if (W % w === 0 && H % h === 0) {
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(frame, 0, 0, W, H);
      return;
    }
    const kx = Math.ceil(W / w), ky = Math.ceil(H / h);
    if (mid.width !== kx * w || mid.height !== ky * h) {
      mid.width = kx * w;
      mid.height = ky * h;
    }
    midCtx.imageSmoothingEnabled = false;
    midCtx.drawImage(frame, 0, 0, mid.width, mid.height);
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = "low";
    ctx.drawImage(mid, 0, 0, W, H);
  }

  // rgba: the frame's bytes (red, green, blue, alpha), valid for the call.
  function present(rgba, w, h) {
    if (frame.width !== w || frame.height !== h) {
      frame.width = w;
      frame.height = h;
    }
    frameCtx.putImageData(new ImageData(rgba, w, h), 0, 0);
    haveFrame = true;
    ++presented;
    // Scaled at the browser's next frame, once however many came before it.
    if (!drawPending) {
      drawPending = true;
      requestAnimationFrame(() => {
        drawPending = false;
        draw();
      });
    }
  }

  // The program's wait for its next retrace: a timer, or for 0 only what
  // is already waiting (a message to itself, which no timer clamp delays).
  const wake = new MessageChannel();
  const woken = [];
  wake.port1.onmessage = () => woken.shift()();
  // With cut, the reader's input ends the wait early (resolving to 1).
  let cutWait = null;
  function wait(ms, cut) {
    return new Promise((resolve) => {
      if (ms > 0) {
        const timer = setTimeout(() => {
          cutWait = null;
          resolve(0);
        }, ms);
        if (cut) {
          cutWait = () => {
            clearTimeout(timer);
            cutWait = null;
            resolve(1);
          };
        }
      } else {
        woken.push(() => resolve(0));
        wake.port2.postMessage(0);
      }
    });
  }

  // Input, taken by the program at its next retrace.
  const kKeyDown = 1, kKeyUp = 2, kMotion = 3, kButton = 4, kReleaseAll = 5;
  function push(e) {
    if (events.length < 4096) events.push(e);
    if (cutWait) cutWait();
  }
  function keyEvent(e, kind) {
    startSound();
    // The browser keeps its own combinations (reload, close, copy).
    if (!e.ctrlKey && !e.metaKey) e.preventDefault();
    if (e.repeat) return;  // the virtual keyboard repeats by itself
    push({ kind, code: e.code });
  }
  document.addEventListener("keydown", (e) => keyEvent(e, kKeyDown));
  document.addEventListener("keyup", (e) => keyEvent(e, kKeyUp));
  window.addEventListener("blur", () => push({ kind: kReleaseAll }));

  // The mouse: a click on the canvas takes it (pointer lock); Esc or the
  // browser gives it back.
  const locked = () => document.pointerLockElement === canvas;
  const buttonOf = (b) => (b === 0 ? 0 : b === 2 ? 1 : b === 1 ? 2 : -1);
  canvas.addEventListener("mousedown", (e) => {
    startSound();
    if (!locked()) {
      canvas.requestPointerLock();
      return;  // the click that takes the mouse is the page's
    }
    push({ kind: kButton, a: buttonOf(e.button), b: 1 });
  });
  document.addEventListener("mouseup", (e) => {
    if (locked()) push({ kind: kButton, a: buttonOf(e.button), b: 0 });
  });
  document.addEventListener("mousemove", (e) => {
    if (!locked()) return;
    const w = canvas.clientWidth, h = canvas.clientHeight;
    if (w > 0 && h > 0) {
      push({ kind: kMotion, a: Math.round((e.movementX * 1000) / w), b: Math.round((e.movementY * 1000) / h) });
    }
  });
  canvas.addEventListener("contextmenu", (e) => e.preventDefault());
  document.addEventListener("pointerlockchange", () => {
    if (!locked()) push({ kind: kReleaseAll });
  });

  // Sound: 48 kHz stereo into the worklet. The browser lets it start on
  // the reader's first key or click.
  let audio = null, node = null, pushed = 0;
  let report = { queued: 0, played: 0, underruns: 0, time: 0, worstQueued: 0, worstMs: 0 };
  function soundOpen() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try {
      audio = new Context({ sampleRate: 48000, latencyHint: "interactive" });
    } catch (e) {
      return;
    }
    if (!audio.audioWorklet) return;
    audio.audioWorklet.addModule("sound-worklet.js").then(() => {
      node = new AudioWorkletNode(audio, "ztg-sound", { numberOfInputs: 0, outputChannelCount: [2] });
      node.port.onmessage = (m) => {
        report = m.data;
      };
      node.connect(audio.destination);
    }, (e) => consoleLine("no sound: " + e));
  }
  function startSound() {
    if (audio && audio.state === "suspended") audio.resume();
  }
  function soundQueued() {
    if (!node || audio.state !== "running") return -1;
    // What the worklet last said, less what it has played since (while it
    // plays: one frame per frame of the context's clock).
    const since = report.queued > 0 ? Math.min(report.queued, (audio.currentTime - report.time) * 48000) : 0;
    return Math.max(0, Math.round(pushed - report.played - Math.max(0, since)));
  }
  // f: interleaved left and right, a copy the worklet is given.
  function soundPush(f) {
    if (!node || f.length === 0) return;
    pushed += f.length / 2;
    node.port.postMessage({ frames: f, mixed: Date.now() }, [f.buffer]);
  }
  function soundPause() {
    if (node) node.port.postMessage("pause");
  }
  // Since soundWorstReset: worstMs, the longest a push's last frame waited
  // from the mix to the worklet playing it; worstQueued, the most frames
  // the worklet held when a push reached it.
  function soundStats() {
    return {
      running: !!node && audio.state === "running",
      pushed,
      played: report.played,
      underruns: report.underruns,
      queued: soundQueued(),
      worstQueued: report.worstQueued,
      worstMs: report.worstMs,
      baseLatency: audio ? audio.baseLatency || 0 : 0,
      outputLatency: audio ? audio.outputLatency || 0 : 0,
    };
  }
  function soundWorstReset() {
    if (node) node.port.postMessage("reset-worst");
  }

  // The options record's overlay, kept by path in localStorage.
  const storeKey = (path) => "ztg:" + path;
  function storageGet(path) {
    let v = null;
    try {
      v = localStorage.getItem(storeKey(path));
    } catch (e) {
      return null;
    }
    if (v === null) return null;
    const s = atob(v);
    const bytes = new Uint8Array(s.length);
    for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
    return bytes;
  }
  function storageSet(path, bytes) {
    let s = "";
    for (let i = 0; i < bytes.length; ++i) s += String.fromCharCode(bytes[i]);
    try {
      localStorage.setItem(storeKey(path), btoa(s));
      return true;
    } catch (e) {
      return false;  // storage full or refused: the save fails as a write would
    }
  }

  function consoleLine(text) {
    consoleBox.textContent += text + "\n";
    const lines = consoleBox.textContent.split("\n");
    if (lines.length > 500) consoleBox.textContent = lines.slice(-500).join("\n");
    consoleBox.scrollTop = consoleBox.scrollHeight;
  }

  function ended(code) {
    status.textContent = "The issue has ended (exit code " + code + "). Reload the page to read it again.";
    if (audio) audio.close();
    node = null;
  }

  window.addEventListener("resize", layout);
  layout();

  return {
    present, wait, nextEvent: () => events.shift(), consoleLine, soundOpen, soundQueued, soundPush, soundPause, soundStats,
    soundWorstReset,
    storageGet, storageSet, ended,
    presented: () => presented,
    // The frame as the renderer gave it (for the test).
    frameCanvas: frame,
    setStatus: (t) => { status.textContent = t; },
  };
})();

// The program's start: its name is the archive's path, its switches come
// from the address (?args=/nogif+/nointro).
var Module = {
  thisProgram: "/issue/ztg-25",
  arguments: (new URLSearchParams(location.search).get("args") || "").split(/[\s+]+/).filter((a) => a),
  print: (t) => console.log(t),
  printErr: (t) => console.warn(t),
  onRuntimeInitialized: () => ZtgPage.setStatus("Click the picture to give it the mouse; keys go to the issue."),
  onAbort: (what) => ZtgPage.setStatus("The issue stopped: " + what),
};
