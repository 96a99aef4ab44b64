// The sound worklet on its own, in node: what it plays and what it counts
// as running dry, with and without the page's pause in a silence.
//   node worklet_test.mjs WORKLET.js
import { readFileSync } from "node:fs";
import vm from "node:vm";

const [file] = process.argv.slice(2);
const kQuantum = 128;
let failed = 0;
function check(name, ok, detail = "") {
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${detail ? ": " + detail : ""}`);
  if (!ok) ++failed;
}

// The worklet's global scope, as the browser's audio thread gives it.
function load() {
  let Processor = null;
  const scope = {
    sampleRate: 48000,
    currentTime: 0,
    AudioWorkletProcessor: class {
      constructor() {
        this.port = { postMessage() {}, onmessage: null };
      }
    },
    registerProcessor: (name, cls) => {
      Processor = cls;
    },
  };
  vm.runInNewContext(readFileSync(file, "utf8"), scope);
  const w = new Processor();
  const send = (data) => w.port.onmessage({ data });
  const push = (frames) => send({ frames: new Float32Array(frames * 2).fill(0.25), mixed: Date.now() });
  // Renders quanta; returns the frames of sound (non-zero) in them.
  const play = (quanta) => {
    let sound = 0;
    for (let q = 0; q < quanta; ++q) {
      const left = new Float32Array(kQuantum), right = new Float32Array(kQuantum);
      w.process([], [[left, right]]);
      sound += left.filter((v) => v !== 0).length;
    }
    return sound;
  };
  return { w, send, push, play };
}

const cases = [
  { name: "sound that stops without a word has run dry", pause: false, underruns: 1 },
  { name: "sound paused in a silence plays out and has not run dry", pause: true, underruns: 0 },
];
for (const c of cases) {
  const { w, send, push, play } = load();
  push(2400);
  if (c.pause) send("pause");
  const heard = play(40);  // 5120 frames: everything, then dry
  check(c.name, heard === 2400 && w.underruns === c.underruns, `${heard} frames heard, ${w.underruns} underruns`);
  // The next sound plays at once: one retrace's worth (686 frames) starts it.
  push(686);
  const next = play(6);
  check(`  and the next retrace's sound plays at once`, next === 686, `${next} of 686 frames in 6 quanta`);
}
process.exit(failed ? 1 : 0);
