// The sound device's end of the page: 48 kHz stereo frames from the
// virtual PC, queued and played a render quantum at a time. It starts
// once a little is queued, and again after running dry.
class ZtgSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];   // { frames: Float32Array interleaved left and right, mixed: Date.now() of the mix }
    this.offset = 0;    // frames of chunks[0] already played
    this.queued = 0;    // frames waiting
    this.played = 0;
    this.underruns = 0;
    this.started = false;
    this.pausing = false;  // told that the sound is silent: running dry is expected
    this.quanta = 0;
    // Since the last "reset-worst": the most frames held as a push came in,
    // and the longest a chunk's last frame waited from its mix to being
    // played here (by the wall clock, to the millisecond).
    this.worstQueued = 0;
    this.worstMs = 0;
    this.port.onmessage = (m) => {
      if (m.data === "reset-worst") {
        this.worstQueued = this.worstMs = 0;
        return;
      }
      if (m.data === "pause") {
        this.pausing = true;
        return;
      }
      this.pausing = false;
      this.chunks.push(m.data);
      this.queued += m.data.frames.length / 2;
      if (this.queued > this.worstQueued) this.worstQueued = this.queued;
      // A queue this long means the sound was not taken for a while (a
      // hidden tab): keep only the newest so the delay stays short.
      while (this.queued > ZtgSound.kMaxFrames && this.chunks.length > 1) {
        this.queued -= this.chunks[0].frames.length / 2 - this.offset;
        this.chunks.shift();
        this.offset = 0;
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    const n = left.length;
    if (!this.started && this.queued >= (this.played > 0 ? ZtgSound.kStartFrames : ZtgSound.kFirstFrames))
      this.started = true;
    let i = 0;
    if (this.started) {
      while (i < n && this.chunks.length) {
        const c = this.chunks[0].frames;
        const frames = c.length / 2;
        while (i < n && this.offset < frames) {
          left[i] = c[this.offset * 2];
          right[i] = c[this.offset * 2 + 1];
          ++i;
          ++this.offset;
        }
        if (this.offset >= frames) {
          const waited = Date.now() - this.chunks[0].mixed;
          if (waited > this.worstMs) this.worstMs = waited;
          this.chunks.shift();
          this.offset = 0;
        }
      }
      this.queued -= i;
      this.played += i;
      if (i < n) {
        if (!this.pausing) ++this.underruns;  // a pause in a silence is no underrun
        this.started = false;
      }
    }
    for (; i < n; ++i) left[i] = right[i] = 0;
    if (++this.quanta % 4 === 0) {
      // The moment the count is true of, on the context's clock (the page
      // may read the message much later).
      this.port.postMessage({ queued: this.queued, played: this.played, underruns: this.underruns,
                              worstQueued: this.worstQueued, worstMs: this.worstMs, time: currentTime + n / sampleRate });
    }
    return true;
  }
}
// The first start waits for 40 ms of sound, so that the program's busy
// first moments do not run it dry (the page's pacing then brings the queue
// down to its level within a few retraces); after running dry it plays on
// from the next push, under a retrace's worth (686 frames).
ZtgSound.kFirstFrames = 1920;
ZtgSound.kStartFrames = 512;
ZtgSound.kMaxFrames = 9600;
registerProcessor("ztg-sound", ZtgSound);
