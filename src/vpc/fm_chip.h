// The YM3812 (OPL2) FM synthesis chip of an AdLib card: its registers, its
// two timers and status port, and its output computed sample by sample at
// the chip's own rate (3.579545 MHz / 72). Self-contained: virtual time
// comes in as nanoseconds since power-on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vpc {

class FmChip {
 public:
  static constexpr int64_t kMasterClockHz = 3579545;
  static constexpr int kClocksPerSample = 72;
  static constexpr double kSampleRate = 3579545.0 / 72.0;  // 49,715.9 Hz
  // Samples kept for Pull before the oldest are dropped (about 2.6 s).
  static constexpr size_t kMaxPending = 1 << 17;
  // The DAC word of a sample goes out with the sample after: it closes
  // only once that sample's writes have landed (see docs/FM_CHIP.md).
  static constexpr int kOutputDelay = 1;

  FmChip();
  // Power-on state: every register 0, all operators silent, timers stopped.
  void Reset();

  // --- Port face. Times are nanoseconds since power-on, never decreasing.
  uint8_t ReadStatus(int64_t now_ns);            // port 388h read
  void WriteIndex(uint8_t reg, int64_t now_ns);  // port 388h write
  void WriteData(uint8_t value, int64_t now_ns); // port 389h write
  // Moves up to max of the samples produced up to now into out; returns
  // how many. Samples not pulled wait (up to kMaxPending).
  size_t Pull(int16_t* out, size_t max, int64_t now_ns);

  // --- Sample face, for tools and tests.
  // Writes a register; it takes effect before the next generated sample.
  void WriteRegister(uint8_t reg, uint8_t value);
  // Generates n samples of DAC output into out (may be null); raw, when
  // given, receives the summed channel output before the DAC's rounding.
  // Each word comes kOutputDelay samples after the sample it belongs to.
  void Generate(int16_t* out, size_t n, int16_t* raw = nullptr);
  // Samples generated since power-on (both faces).
  uint64_t SampleCount() const { return sample_; }

  // Probes for tests: an operator's envelope attenuation (0 = loudest,
  // 511 = silent) and the register last written.
  int Envelope(int channel, bool carrier) const { return slot_[channel * 2 + carrier].env; }
  uint8_t Register(uint8_t reg) const { return regs_[reg]; }
  // For tests: renders silence through the full synthesis too, so the
  // shortcut for a silent chip can be compared with it.
  void ForceFullSynthesis(bool on) { force_full_ = on; }
  // For a machine whose sound nobody takes: registers and timers go on as
  // ever, the output is not computed and Pull hands over nothing.
  void DiscardOutput(bool on) { discard_ = on; }

  // The DAC's 10-bit mantissa / 3-bit exponent rounding of a 16-bit value.
  static int16_t DacRound(int value);
  // The first sample due at or after a time.
  static uint64_t SampleAtOrAfter(int64_t ns);

 private:
  enum State : uint8_t { kAttack, kDecay, kSustain, kRelease };
  enum KeyBit : uint8_t { kKeyChannel = 1, kKeyRhythm = 2, kKeyCsm = 4 };

  struct Slot {
    uint32_t phase = 0;  // 19-bit accumulator; the top 10 bits are the phase
    uint32_t inc = 0;    // per-sample increment, vibrato included
    int32_t out = 0;     // last output
    int32_t prev = 0;    // the output before that
    int32_t prev2 = 0;   // and the one before that (kDepthEarly modulators)
    int32_t env = 511;
    int32_t base_att = 0;  // 4 x TL + key scale level
    int32_t trem = 0;      // tremolo attenuation now, 0 without AM
    int32_t lvl = 511 << 3;  // env + base_att + trem, at most 511, x 8: the level table's row
    int32_t mask = 0;        // -1 while the operator is in the DAC's sum, 0 when silent
    // 0 on the modulators of channels 0-2 while their channel is not
    // additive: their masks keep them out of the sum; -1 elsewhere.
    int32_t sum_gate = -1;
    uint8_t vib_pos = 0;   // the vibrato step inc holds
    uint8_t state = kRelease;  // registered: a change takes effect a sample later
    bool key_seen = false;     // the key as the envelope saw it last sample
    bool restart = false;      // key on: the phase restarts at the next step
    bool event = true;         // the next envelope step takes the full path
    int32_t dac = 0;           // last output as the DAC sums it: 0 when silent
    // The envelope before the last step that moved it, and the sample of
    // that step; the phase before the last full-path step, and its sample:
    // what an output of the sample before was made of.
    uint64_t step_at = ~uint64_t{0}, event_at = ~uint64_t{0};
    int32_t env_before = 0;
    uint32_t phase_before = 0;
    uint8_t state_before = 0;
    uint8_t cur_rate = 0;  // rate[state]
    uint8_t rate[4] = {};  // effective rate in each envelope state
    uint8_t sl = 0;        // sustain level, compared with env >> 4
    uint8_t key = 0;       // KeyBit set
    const uint16_t* wave = nullptr;
    // register fields
    bool am = false, vib = false, egt = false, ksr = false;
    uint8_t mult = 0, ksl = 0, tl = 0, ar = 0, dr = 0, sl_reg = 0, rr = 0, wave_sel = 0;
  };
  struct Channel {
    uint16_t fnum = 0;
    uint8_t block = 0;
    uint8_t fb_shift = 0;  // 9 - FB, or 0 for no feedback
    bool additive = false;
  };
  struct Timer {
    uint8_t preset = 0;
    uint8_t counter = 0;
    bool running = false;
    bool masked = false;
    bool flag = false;
    int64_t tick = 0;  // index of the last tick counted
    int clocks = 0;    // master clocks per tick
  };

  void RenderTo(uint64_t target);
  void Render(int16_t* out, int16_t* raw, size_t n);
  // kFloor: every operator in release at the floor (AllSilent), so no
  // envelope moves and every output is 0 or -1 by the sign of its wave.
  template <bool kRhythm, bool kFloor>
  void RenderRun(int16_t* out, int16_t* raw, size_t n);
  bool AllSilent() const;
  // The nine melodic channels at the floor, channel by channel over runs
  // between LFO steps.
  void RenderFloor(int16_t* out, int16_t* raw, size_t n);
  void FloorChannel(int ch, size_t n);
  void UpdateLfos();
  void CatchUpNoise();
  // Counts timer ticks up to a master-clock time; true when timer 1
  // overflowed on the way.
  bool AdvanceTimers(int64_t clock);
  bool Timer1OverflowsAt(uint64_t s) const;
  void WriteTimerControl(uint8_t v, int64_t clock);
  void WriteReg(uint8_t reg, uint8_t v, int64_t clock);
  void SetKey(int slot, uint8_t bit, bool on);
  void SetCsmKey(int slot, bool on);
  void StartCsmPulse();
  static void SetState(Slot& o, uint8_t state);
  static void SetLevel(Slot& o);
  void EgTick(Slot& s, const uint8_t* shifts);
  void EgEvent(Slot& s, const uint8_t* shifts);
  static bool EgPending(const Slot& s);
  void ApplyDeferred();
  // A change of the tremolo depth as the slots that take it a sample
  // early see it: their outputs of the sample before, made again.
  void RedoEarlyTremolo();
  void KeepLastOutputs();
  // An operator register write (20h-95h, E0h-F5h) as it lands.
  void SetOperatorReg(int slot, uint8_t reg, uint8_t v);
  void UpdateSlot(int slot);  // recompute derived values of one operator
  void UpdateChannel(int ch);
  int VibratoOffset(int fnum, int pos) const;
  int TremoloAt(int64_t sample) const;  // the tremolo of a sample
  int TremoloFor(int slot) const;
  int VibratoPosFor(int slot) const;

  Slot slot_[18];
  Channel ch_[9];
  Timer timer_[2];
  uint8_t regs_[256] = {};
  uint8_t index_ = 0;
  bool wse_ = false, csm_ = false, note_sel_ = false;
  bool am_deep_ = false, vib_deep_ = false, rhythm_ = false;
  bool force_full_ = false;
  bool discard_ = false;
  uint64_t sample_ = 0;     // samples generated since power-on
  // Timer 1 overflows in CSM mode: bit 0 at the next sample, bit 1 at
  // this one, bit 2 at the one before.
  uint8_t csm_pulses_ = 0;
  bool csm_start_ = false;
  int64_t rendered_until_ns_ = 0;  // times up to this need no rendering
  uint32_t noise_ = 1;      // 23-bit noise generator at the start of the sample
  uint32_t noise_before_ = 0;  // and at the start of the sample before
  // The sample noise_ belongs to: only rhythm mode reads the generator, so
  // the melodic paths leave it behind and rhythm mode catches up.
  uint64_t noise_sample_ = 0;
  // The word of the sample before, all but the slots that close it in
  // this sample (the modulators of channels 6-8, the hi-hat, the tom-tom).
  int32_t word_acc_ = 0;
  // The last sample went through the full synthesis, so the slots' last
  // outputs can be made again (RedoEarlyTremolo).
  bool full_last_ = false;
  // What the last outputs of the slots kDepthEarly names and of the
  // carriers of channels 3-5 were made of (KeepLastOutputs), as of the
  // sample made_at_ - 1: the phase with the feedback or the modulation of
  // channel 2 (without it on channels 3-5), envelope + TL/KSL, the
  // tremolo then, the DAC's mask, the wave, AM, the connection.
  struct Made {
    int32_t phase = 0, att = 0, trem = 0, mask = 0;
    const uint16_t* wave = nullptr;
    bool am = false, additive = false;
  };
  Made made_[8];
  uint64_t made_at_ = ~uint64_t{0};
  // The hi-hat's phase bit and noise bit for its next output.
  uint8_t hh_rx_ = 0, hh_noise_ = 0;
  // Operator register writes waiting to reach their slot (kWriteLate).
  struct Deferred {
    uint64_t sample;
    uint8_t reg, value;
  };
  std::vector<Deferred> deferred_;
  std::vector<int16_t> pending_;  // ring of samples produced for Pull
  size_t pending_head_ = 0;
  size_t pending_count_ = 0;
};

}  // namespace vpc
