// The sound device's end of the page: 48 kHz stereo frames from the
// virtual PC, queued and played a render quantum at a time. It starts
// once a little is queued, and again after running dry.
class ZtgSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];   // Float32Array, interleaved left and right
    this.offset = 0;    // frames of chunks[0] already played
    this.queued = 0;    // frames waiting
    this.played = 0;
    this.underruns = 0;
    this.started = false;
    this.quanta = 0;
    this.port.onmessage = (m) => {
      this.chunks.push(m.data);
      this.queued += m.data.length / 2;
      // A queue this long means the sound was not taken for a while (a
      // hidden tab): keep only the newest so the delay stays short.
      while (this.queued > ZtgSound.kMaxFrames && this.chunks.length > 1) {
        this.queued -= this.chunks[0].length / 2 - this.offset;
        this.chunks.shift();
        this.offset = 0;
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    const n = left.length;
    if (!this.started && this.queued >= ZtgSound.kStartFrames) this.started = true;
    let i = 0;
    if (this.started) {
      while (i < n && this.chunks.length) {
        const c = this.chunks[0];
        const frames = c.length / 2;
        while (i < n && this.offset < frames) {
          left[i] = c[this.offset * 2];
          right[i] = c[this.offset * 2 + 1];
          ++i;
          ++this.offset;
        }
        if (this.offset >= frames) {
          this.chunks.shift();
          this.offset = 0;
        }
      }
      this.queued -= i;
      this.played += i;
      if (i < n) {
        ++this.underruns;
        this.started = false;
      }
    }
    for (; i < n; ++i) left[i] = right[i] = 0;
    if (++this.quanta % 4 === 0) {
      // The moment the count is true of, on the context's clock (the page
      // may read the message much later).
      this.port.postMessage({ queued: this.queued, played: this.played, underruns: this.underruns,
                              time: currentTime + n / sampleRate });
    }
    return true;
  }
}
ZtgSound.kStartFrames = 720;
ZtgSound.kMaxFrames = 9600;
registerProcessor("ztg-sound", ZtgSound);
