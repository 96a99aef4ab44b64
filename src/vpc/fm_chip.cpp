#include "vpc/fm_chip.h"

#include <algorithm>
#include <array>
#include <bit>

#include "vpc/fm_tables.h"

namespace vpc {
namespace {

constexpr uint32_t kPhaseMask = 0x7FFFF;
// The envelope counter has 18 bits and skips 0 when it wraps: after
// 2^18 - 1 it counts on from 1, a period of 2^18 - 1 moves.
constexpr uint64_t kEgCounterPeriod = (uint64_t{1} << 18) - 1;

// The slots' view of the chip's counters. The envelope counter, the
// tremolo and the vibrato step at fixed points of the slot sequence, and
// each slot reads them at its own stage: in samples from the sample a
// slot outputs to the one whose counter value it uses, by slot (channel
// x 2 + carrier). The envelope and the vibrato share the lead; the
// tremolo is read a sample later than both. Measured against the die.
constexpr int kEgLead[18] = {1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1};
constexpr auto kTremLead = [] {
  std::array<int, 18> t{};
  for (int i = 0; i < 18; ++i) t[i] = kEgLead[i] - 1;
  return t;
}();
constexpr const int (&kVibLead)[18] = kEgLead;
// A change of the tremolo or vibrato depth (BDh bits 7 and 6) reaches
// these slots a sample before the sample the write lands in: the
// modulators of channels 0 and 3-5 and the carrier of channel 2. Their
// phase step and their output of the sample before take the new depth.
constexpr uint32_t kDepthEarly = (1u << 0) | (1u << 5) | (1u << 6) | (1u << 8) | (1u << 10);
// A write to an operator's registers (20h-95h, E0h-F5h) reaches these
// slots a sample after the write: the carriers of channels 0-2 and both
// operators of 6-8. The others take it in the write's sample.
constexpr uint32_t kWriteLate = (1u << 1) | (1u << 3) | (1u << 5) | (0x3Fu << 12);

// The slots whose last output a depth change may make again: those of
// kDepthEarly and the carriers of channels 3-5; their index among them.
constexpr uint32_t kMadeSlots = kDepthEarly | (1u << 7) | (1u << 9) | (1u << 11);
static_assert(std::popcount(kMadeSlots) == 8);
constexpr int MadeIndex(int slot) {
  return kMadeSlots >> slot & 1 ? std::popcount(kMadeSlots & ((1u << slot) - 1)) : -1;
}
constexpr auto kMadeSlot = [] {
  std::array<int, 8> a{};
  for (int i = 0; i < 18; ++i)
    if (MadeIndex(i) >= 0) a[MadeIndex(i)] = i;
  return a;
}();

// The samples where some slot's tremolo or vibrato step falls: within
// the spread of the leads around each multiple of 64 and of 1024.
constexpr int kTremMin = *std::min_element(std::begin(kTremLead), std::end(kTremLead));
constexpr int kTremMax = *std::max_element(std::begin(kTremLead), std::end(kTremLead));
constexpr int kVibMin = *std::min_element(std::begin(kVibLead), std::end(kVibLead));
constexpr int kVibMax = *std::max_element(std::begin(kVibLead), std::end(kVibLead));
constexpr bool TremStepNear(uint64_t s) { return ((s + kTremMax) & 63) <= kTremMax - kTremMin; }
constexpr bool VibStepNear(uint64_t s) { return ((s + kVibMax) & 1023) <= kVibMax - kVibMin; }
// Samples from s to the next sample where a vibrato step falls.
constexpr uint64_t ToVibStep(uint64_t s) {
  uint64_t x = (s + kVibMax) & 1023;
  return x <= kVibMax - kVibMin ? 0 : 1024 - x;
}

// The envelope step of every rate for one sample, as a shift: 0 no step;
// otherwise decay and release add 2^(shift-1) and attack adds
// (~env) >> (4 - shift). The envelope counter advances every second
// sample; which rates step depends on whether it just moved, on its
// trailing zeros (rates below 48) and on its two low bits (48 and up).
//   Rates below 48 (r = rate / 4, lo = rate & 3) step by 1 when the
//   counter has just moved and r + its trailing zeros + 1 is 12, or 13
//   with lo bit 1 set, or 14 with lo bit 0 set: 1, 1.25, 1.5 or 1.75
//   steps per 2^(12 - r) moves for the four rates of a group.
//   Rates 48..63 step every sample, by (rate / 4 - 12) plus a pattern bit,
//   at most 3; where that gives 0 they step by 1 when the counter moved.
// A row per (trailing zeros + 1 or 0 when the counter did not move, low
// two bits of the counter); rows for the unmoved counter come first.
constexpr int kMaxSel = 37;
constexpr auto kShiftRows = [] {
  constexpr int kInc[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
  std::array<std::array<uint8_t, 64>, 4 + kMaxSel * 4> rows{};
  for (int moved = 0; moved < 2; ++moved) {
    for (int sel = 0; sel < (moved ? kMaxSel : 1); ++sel) {
      for (int c = 0; c < 4; ++c) {
        auto& row = rows[moved ? 4 + sel * 4 + c : c];
        for (int rate = 4; rate < 64; ++rate) {
          int r = rate >> 2, lo = rate & 3, shift = 0;
          if (rate < 48) {
            if (moved && sel > 0) {
              int hit = r + sel;  // the count plus one plus r
              shift = hit == 12 || (hit == 13 && (lo & 2)) || (hit == 14 && (lo & 1));
            }
          } else {
            shift = (r - 12) + kInc[lo][c];
            if (shift > 3) shift = 3;
            if (shift == 0) shift = moved;
          }
          row[rate] = static_cast<uint8_t>(shift);
        }
      }
    }
  }
  return rows;
}();

int64_t ClockAt(int64_t ns) {
  if (ns <= 0) return 0;
  unsigned __int128 c = static_cast<unsigned __int128>(ns) * FmChip::kMasterClockHz;
  return static_cast<int64_t>(c / 1000000000u);
}

}  // namespace

FmChip::FmChip() { Reset(); }

void FmChip::Reset() {
  const auto& t = fm::GetTables();
  for (auto& s : slot_) {
    s = Slot{};
    s.wave = t.wave[0];
  }
  for (int c = 0; c < 3; ++c) slot_[2 * c].sum_gate = 0;  // not additive
  for (auto& c : ch_) c = Channel{};
  timer_[0] = Timer{};
  timer_[1] = Timer{};
  timer_[0].clocks = 288;
  timer_[1].clocks = 1152;
  std::fill(std::begin(regs_), std::end(regs_), 0);
  index_ = 0;
  wse_ = csm_ = note_sel_ = am_deep_ = vib_deep_ = rhythm_ = false;
  sample_ = 0;
  csm_pulses_ = 0;
  csm_start_ = false;
  rendered_until_ns_ = 0;
  noise_ = 1;
  noise_before_ = 0;
  noise_sample_ = 0;
  word_acc_ = 0;
  full_last_ = false;
  for (auto& e : made_) e = Made{};
  made_at_ = ~uint64_t{0};
  hh_rx_ = hh_noise_ = 0;
  deferred_.clear();
  pending_.assign(kMaxPending, 0);
  pending_head_ = 0;
  pending_count_ = 0;
  for (int i = 0; i < 18; ++i) UpdateSlot(i);
}

uint64_t FmChip::SampleAtOrAfter(int64_t ns) {
  if (ns <= 0) return 0;
  constexpr unsigned __int128 kDen = 72ull * 1000000000ull;
  unsigned __int128 num = static_cast<unsigned __int128>(ns) * kMasterClockHz;
  return static_cast<uint64_t>((num + kDen - 1) / kDen);
}

int16_t FmChip::DacRound(int value) {
  value = std::clamp(value, -32768, 32767);
  int mag = value < 0 ? ~value : value;
  int shift = mag < 512 ? 0 : std::bit_width(static_cast<unsigned>(mag)) - 9;
  return static_cast<int16_t>((value >> shift) * (1 << shift));
}

// ---------------------------------------------------------------- ports

// Status reads come by the dozen as settle delay; most fall between two
// samples with the timers stopped, and then there is nothing to do.
uint8_t FmChip::ReadStatus(int64_t now_ns) {
  if (now_ns > rendered_until_ns_) RenderTo(SampleAtOrAfter(now_ns));
  if (timer_[0].running || timer_[1].running) AdvanceTimers(ClockAt(now_ns));
  uint8_t s = 0x06;
  if (timer_[0].flag) s |= 0x40;
  if (timer_[1].flag) s |= 0x20;
  if (s & 0x60) s |= 0x80;
  return s;
}

void FmChip::WriteIndex(uint8_t reg, int64_t now_ns) { index_ = reg; }

void FmChip::WriteData(uint8_t value, int64_t now_ns) {
  if (now_ns > rendered_until_ns_) RenderTo(SampleAtOrAfter(now_ns));
  WriteReg(index_, value, ClockAt(now_ns));
}

size_t FmChip::Pull(int16_t* out, size_t max, int64_t now_ns) {
  if (now_ns > rendered_until_ns_) RenderTo(SampleAtOrAfter(now_ns));
  size_t n = std::min(max, pending_count_);
  for (size_t i = 0; i < n; ++i) {
    out[i] = pending_[pending_head_];
    pending_head_ = (pending_head_ + 1) % kMaxPending;
  }
  pending_count_ -= n;
  return n;
}

void FmChip::RenderTo(uint64_t target) {
  int16_t block[1024];
  if (discard_ && sample_ < target) {
    sample_ = target;
    word_acc_ = 0;
    full_last_ = false;
  }
  while (sample_ < target) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(target - sample_, std::size(block)));
    Render(block, nullptr, n);
    for (size_t i = 0; i < n; ++i) {
      size_t tail = (pending_head_ + pending_count_) % kMaxPending;
      pending_[tail] = block[i];
      if (pending_count_ == kMaxPending)
        pending_head_ = (pending_head_ + 1) % kMaxPending;  // drop the oldest
      else
        ++pending_count_;
    }
  }
  // Until the due time of the next sample, every time asks for no more.
  unsigned __int128 due = static_cast<unsigned __int128>(sample_) * (72ull * 1000000000ull);
  rendered_until_ns_ = static_cast<int64_t>(due / kMasterClockHz);
}

// ---------------------------------------------------------------- timers

bool FmChip::AdvanceTimers(int64_t clock) {
  bool t1_overflow = false;
  for (int i = 0; i < 2; ++i) {
    Timer& t = timer_[i];
    int64_t now_tick = clock / t.clocks;
    int64_t elapsed = now_tick - t.tick;
    if (elapsed <= 0) continue;
    t.tick = now_tick;
    if (!t.running) continue;
    int64_t remaining = 256 - t.counter;
    if (elapsed < remaining) {
      t.counter = static_cast<uint8_t>(t.counter + elapsed);
      continue;
    }
    elapsed -= remaining;
    int64_t period = 256 - t.preset;
    t.counter = static_cast<uint8_t>(t.preset + elapsed % period);
    if (!t.masked) t.flag = true;
    if (i == 0) t1_overflow = true;
  }
  return t1_overflow;
}

// Whether timer 1 overflows on the tick at the start of sample s, the
// sample after the last one counted; the timers are left as they are.
bool FmChip::Timer1OverflowsAt(uint64_t s) const {
  const Timer& t = timer_[0];
  if (!t.running || s % 4 != 0) return false;
  const int64_t tick = static_cast<int64_t>(s) * kClocksPerSample / t.clocks;
  const int64_t elapsed = tick - t.tick;
  return elapsed > 0 && elapsed >= 256 - t.counter;
}

void FmChip::WriteTimerControl(uint8_t v, int64_t clock) {
  AdvanceTimers(clock);
  if (v & 0x80) {  // IRQ reset: clears the flags, the other bits do nothing
    timer_[0].flag = timer_[1].flag = false;
    return;
  }
  timer_[0].masked = v & 0x40;
  timer_[1].masked = v & 0x20;
  for (int i = 0; i < 2; ++i) {
    Timer& t = timer_[i];
    bool start = v & (1 << i);
    if (start && !t.running) {
      t.counter = t.preset;
      t.tick = clock / t.clocks;
      if (i == 0 && csm_) StartCsmPulse();
    }
    t.running = start;
  }
}

// ---------------------------------------------------------------- registers

void FmChip::WriteRegister(uint8_t reg, uint8_t value) {
  WriteReg(reg, value, static_cast<int64_t>(sample_) * kClocksPerSample);
}

// Operator number 0..17 (channel x 2 + carrier) of an operator register
// offset, or -1 for the gaps.
static int SlotOfOffset(int off) {
  if (off >= 0x16 || (off & 7) >= 6) return -1;
  int sub = off & 7;
  int ch = (off >> 3) * 3 + sub % 3;
  return ch * 2 + (sub >= 3);
}

// Whether a write can change what KeepLastOutputs keeps: an operator
// register of one of those slots, a channel register of their channels,
// or one that reaches every slot (08h, the CSM start in 04h, BDh).
static bool TouchesMade(uint8_t reg) {
  if (reg == 0x04 || reg == 0x08 || reg == 0xBD) return true;
  if (reg >= 0x20 && reg < 0xA0) {
    const int s = SlotOfOffset(reg & 0x1F);
    return s >= 0 && MadeIndex(s) >= 0;
  }
  if (reg >= 0xE0) {
    const int s = SlotOfOffset(reg - 0xE0);
    return s >= 0 && MadeIndex(s) >= 0;
  }
  if (reg >= 0xA0 && reg <= 0xC8) {
    const int c = reg & 0x0F;
    return c < 9 && (kMadeSlots >> (2 * c) & 3);
  }
  return false;
}

void FmChip::WriteReg(uint8_t reg, uint8_t v, int64_t clock) {
  // Before the first write of a sample changes anything they were made
  // of, what the early slots' last outputs were made of (a depth change
  // in this sample may make them again).
  if (full_last_ && made_at_ != sample_ && TouchesMade(reg)) KeepLastOutputs();
  if (reg >= 0xE0) {
    int s = SlotOfOffset(reg - 0xE0);
    if (s < 0 || !wse_) return;  // ignored unless waveform select is on
    regs_[reg] = v;
    if (kWriteLate >> s & 1)
      deferred_.push_back({sample_, reg, v});
    else
      SetOperatorReg(s, reg, v);
    return;
  }
  regs_[reg] = v;
  if (reg >= 0x20 && reg < 0xA0) {
    int s = SlotOfOffset(reg & 0x1F);
    if (s < 0) return;
    if (kWriteLate >> s & 1)
      deferred_.push_back({sample_, reg, v});
    else
      SetOperatorReg(s, reg, v);
    return;
  }
  if (reg >= 0xA0 && reg <= 0xA8) {
    ch_[reg - 0xA0].fnum = static_cast<uint16_t>((ch_[reg - 0xA0].fnum & 0x300) | v);
    UpdateChannel(reg - 0xA0);
    return;
  }
  if (reg >= 0xB0 && reg <= 0xB8) {
    int c = reg - 0xB0;
    ch_[c].fnum = static_cast<uint16_t>((ch_[c].fnum & 0xFF) | ((v & 3) << 8));
    ch_[c].block = (v >> 2) & 7;
    UpdateChannel(c);
    SetKey(c * 2, kKeyChannel, v & 0x20);
    SetKey(c * 2 + 1, kKeyChannel, v & 0x20);
    return;
  }
  if (reg >= 0xC0 && reg <= 0xC8) {
    int fb = (v >> 1) & 7;
    ch_[reg - 0xC0].fb_shift = static_cast<uint8_t>(fb ? 9 - fb : 0);
    ch_[reg - 0xC0].additive = v & 1;
    if (reg - 0xC0 < 3) {  // their modulators' masks carry the connection
      Slot& m = slot_[2 * (reg - 0xC0)];
      m.sum_gate = v & 1 ? -1 : 0;
      SetLevel(m);
    }
    return;
  }
  switch (reg) {
    case 0x01:
      wse_ = v & 0x20;  // gates the writes only
      break;
    case 0x02:
      AdvanceTimers(clock);
      timer_[0].preset = v;
      break;
    case 0x03:
      AdvanceTimers(clock);
      timer_[1].preset = v;
      break;
    case 0x04:
      WriteTimerControl(v, clock);
      break;
    case 0x08:
      csm_ = v & 0x80;
      note_sel_ = v & 0x40;
      for (int i = 0; i < 18; ++i) UpdateSlot(i);
      break;
    case 0xBD: {
      const bool am_changed = am_deep_ != static_cast<bool>(v & 0x80);
      am_deep_ = v & 0x80;
      if (am_changed) RedoEarlyTremolo();
      const bool depth_changed = vib_deep_ != static_cast<bool>(v & 0x40);
      uint32_t inc_before[18];
      for (int i = 0; i < 18; ++i) inc_before[i] = slot_[i].inc;
      vib_deep_ = v & 0x40;
      rhythm_ = v & 0x20;
      for (int i = 0; i < 18; ++i) UpdateSlot(i);
      // The step these slots took in the sample before already used the
      // new depth.
      if (depth_changed)
        for (int i = 0; i < 18; ++i)
          if (kDepthEarly >> i & 1) slot_[i].phase = (slot_[i].phase + slot_[i].inc - inc_before[i]) & kPhaseMask;
      bool r = rhythm_;
      SetKey(12, kKeyRhythm, r && (v & 0x10));  // bass drum: both operators
      SetKey(13, kKeyRhythm, r && (v & 0x10));
      SetKey(15, kKeyRhythm, r && (v & 0x08));  // snare
      SetKey(16, kKeyRhythm, r && (v & 0x04));  // tom-tom
      SetKey(17, kKeyRhythm, r && (v & 0x02));  // cymbal
      SetKey(14, kKeyRhythm, r && (v & 0x01));  // hi-hat
      break;
    }
    default:
      break;
  }
}

// Out of the attack an envelope at the floor stays there: rate 0.
void FmChip::SetState(Slot& o, uint8_t state) {
  o.state = state;
  o.cur_rate = state != kAttack && o.env == 0x1FF ? 0 : o.rate[state];
  SetLevel(o);
}

// The level row the operator's output reads, and whether the DAC sums it:
// an operator at or above 1F8h that is not attacking is out of the sum.
void FmChip::SetLevel(Slot& o) {
  const int a = o.env + o.base_att + o.trem;
  o.lvl = (a > 511 ? 511 : a) << 3;
  o.mask = o.env >= 0x1F8 && o.state != kAttack ? 0 : o.sum_gate;
}

// A key turning on starts the attack at once (the operator is back in the
// sum in this sample) and restarts the phase from this sample's step; the
// envelope sees a key turning off at its next step.
void FmChip::SetKey(int s, uint8_t bit, bool on) {
  Slot& o = slot_[s];
  uint8_t old = o.key;
  o.key = static_cast<uint8_t>(on ? old | bit : old & ~bit);
  o.event = true;
  if (!old && o.key) {
    SetState(o, kAttack);
    o.restart = true;
  }
}

void FmChip::SetCsmKey(int s, bool on) {
  if (static_cast<bool>(slot_[s].key & kKeyCsm) != on) SetKey(s, kKeyCsm, on);
}

void FmChip::ApplyDeferred() {
  size_t keep = 0;
  for (const Deferred& d : deferred_) {
    if (d.sample >= sample_)
      deferred_[keep++] = d;
    else
      SetOperatorReg(SlotOfOffset(d.reg & 0x1F), d.reg, d.value);
  }
  deferred_.resize(keep);
}

void FmChip::SetOperatorReg(int s, uint8_t reg, uint8_t v) {
  Slot& o = slot_[s];
  switch (reg & 0xE0) {
    case 0x20:
      o.am = v & 0x80;
      o.vib = v & 0x40;
      o.egt = v & 0x20;
      o.ksr = v & 0x10;
      o.mult = v & 0x0F;
      break;
    case 0x40:
      o.ksl = v >> 6;
      o.tl = v & 0x3F;
      break;
    case 0x60:
      o.ar = v >> 4;
      o.dr = v & 0x0F;
      break;
    case 0x80:
      o.sl_reg = v >> 4;
      o.rr = v & 0x0F;
      break;
    default:  // E0h-F5h
      o.wave_sel = v & 3;
      o.wave = fm::GetTables().wave[o.wave_sel];
      return;
  }
  UpdateSlot(s);
}

int FmChip::VibratoOffset(int fnum, int pos) const {
  int d = (fnum >> 7) & 7;
  int v;
  if ((pos & 3) == 0)
    v = 0;
  else if (pos & 1)
    v = d >> 1;
  else
    v = d;
  if (!vib_deep_) v >>= 1;
  return (pos & 4) ? -v : v;
}

// The LFOs as a slot sees them: the tremolo and vibrato steps of the
// sample its lead names.
int FmChip::TremoloAt(int64_t at) const {
  if (at < 0) at = 0;
  int tp = static_cast<int>((static_cast<uint64_t>(at) >> 6) % 210);
  int tri = tp <= 105 ? tp : 210 - tp;
  return am_deep_ ? tri >> 2 : tri >> 4;
}

int FmChip::TremoloFor(int s) const { return TremoloAt(static_cast<int64_t>(sample_) + kTremLead[s]); }

int FmChip::VibratoPosFor(int s) const {
  uint64_t at = sample_ + kVibLead[s];
  if (static_cast<int64_t>(at) < 0) at = 0;
  return static_cast<int>((at >> 10) & 7);
}

void FmChip::UpdateSlot(int s) {
  Slot& o = slot_[s];
  const Channel& c = ch_[s >> 1];
  o.vib_pos = static_cast<uint8_t>(VibratoPosFor(s));
  int f = c.fnum + (o.vib ? VibratoOffset(c.fnum, o.vib_pos) : 0);
  o.inc = ((((static_cast<uint32_t>(f) << c.block) >> 1) * fm::kMult2[o.mult]) >> 1) & kPhaseMask;

  int ksl = 4 * fm::kKslBase[c.fnum >> 6] - 32 * (8 - c.block);
  if (ksl < 0 || o.ksl == 0) ksl = 0;
  static constexpr int kKslShift[4] = {0, 1, 2, 0};  // 00 off, 01 half, 10 quarter, 11 full
  o.base_att = (o.tl << 2) + (ksl >> kKslShift[o.ksl]);
  o.trem = o.am ? TremoloFor(s) : 0;

  int n = note_sel_ ? (c.fnum >> 8) & 1 : (c.fnum >> 9) & 1;
  int k = (c.block << 1) | n;
  if (!o.ksr) k >>= 2;
  auto rate = [k](int r) { return static_cast<uint8_t>(r ? std::min(63, 4 * r + k) : 0); };
  o.rate[kAttack] = rate(o.ar);
  o.rate[kDecay] = rate(o.dr);
  o.rate[kRelease] = rate(o.rr);
  o.rate[kSustain] = o.egt ? 0 : o.rate[kRelease];
  o.sl = o.sl_reg == 15 ? 31 : o.sl_reg;
  SetState(o, o.state);
  o.event = true;
}

void FmChip::UpdateChannel(int c) {
  UpdateSlot(c * 2);
  UpdateSlot(c * 2 + 1);
}

// Called on the samples next to a multiple of 64, where the steps fall.
void FmChip::UpdateLfos() {
  // The slots read the tremolo at a few leads only.
  int trem[kTremMax - kTremMin + 1];
  for (int l = kTremMin; l <= kTremMax; ++l) trem[l - kTremMin] = TremoloAt(static_cast<int64_t>(sample_) + l);
  for (int i = 0; i < 18; ++i) {
    Slot& o = slot_[i];
    if (o.am) {
      o.trem = trem[kTremLead[i] - kTremMin];
      SetLevel(o);
    }
    if (o.vib && VibratoPosFor(i) != o.vib_pos) UpdateSlot(i);
  }
}

// ---------------------------------------------------------------- synthesis
//
// Each sample the chip steps through its 18 operator slots in a fixed
// order (channels 0-2's modulators, their carriers, then the same for
// 3-5 and 6-8). Register writes land at one point of that sequence, after
// the modulators of channels 0-2: those have already produced their
// output when a write comes, so their carriers modulate with the output
// of the sample before. The envelope counter steps at another point, so
// each slot sees the counter of its own sample, the one after or the one
// before (kEgLead). The accumulator that feeds the DAC closes a word after
// the modulators of channels 6-8 of the next sample, after that sample's
// writes, so a word goes out a sample late and an additive channel adds
// its modulator's previous output on channels 0-2, the present one on 3-5
// and the next one on 6-8. The noise generator steps
// once a slot, and the rhythm voices read it at their own slots.

namespace {

// One operator's output at a 10-bit phase: log-sine of the wave plus the
// attenuation, through the exponent table; one's complement for the
// negative half.
inline int OpOut(const auto& s, int phase, const int16_t* level) {
  return level[s.wave[phase & 1023] + s.lvl];
}

// OpOut at attenuation 511 (tremolo cannot lower it): every level from
// 511 x 8 up is 0, leaving the sign, -1 in the negative half. Only the
// sine has one, in the half where phase bit 9 is set.
inline int FloorOut(int phase, int sine) { return -((phase >> 9) & sine); }

// The noise generator steps once a slot; the hi-hat and the snare read
// its low bit at their own slots: steps from the start of the sample
// (negative: counted back from the end of the sample before).
constexpr int kHiHatNoiseStep = -2;
constexpr int kSnareNoiseStep = -17;

// 23-bit noise generator, n steps at once (n <= 9: step j feeds back bits
// j and 14 + j, none of them replaced yet).
inline uint32_t NoiseSteps(uint32_t x, int n) {
  uint32_t bits = (x ^ (x >> 14)) & ((1u << n) - 1);
  return (x >> n) | (bits << (23 - n));
}
inline uint32_t NoiseSample(uint32_t x) { return NoiseSteps(NoiseSteps(x, 9), 9); }

// The generator is linear over GF(2): j samples of steps at once as the
// images of the 23 state bits, for j up to 64.
struct NoiseJumps {
  uint32_t bit[65][23];
  NoiseJumps() {
    for (int i = 0; i < 23; ++i) {
      uint32_t x = 1u << i;
      bit[0][i] = x;
      for (int j = 1; j <= 64; ++j) bit[j][i] = x = NoiseSample(x);
    }
  }
  uint32_t Apply(uint32_t x, size_t j) const {
    uint32_t r = 0;
    for (; x; x &= x - 1) r ^= bit[j][std::countr_zero(x)];
    return r;
  }
};
const NoiseJumps kNoiseJumps;

// The envelope shifts of every rate at a sample.
inline const uint8_t* ShiftsAt(uint64_t s) {
  uint64_t counter = s >> 1;
  // Modulo 2^18 - 1 into 1..2^18 - 1, folding the 18-bit digits.
  while (counter > kEgCounterPeriod) counter = (counter & kEgCounterPeriod) + (counter >> 18);
  if (s & 1) return kShiftRows[4 + (counter ? std::countr_zero(counter) + 1 : 0) * 4 + (counter & 3)].data();
  return kShiftRows[counter & 3].data();
}

}  // namespace

// Starting timer 1 in CSM mode keys every operator on as an overflow
// does, from the sample the write lands in. The modulators of channels
// 0-2 see it a sample earlier, in the sample just made: their key-on step
// is taken again with the key on.
void FmChip::StartCsmPulse() {
  csm_start_ = true;
  for (int i = 0; i < 18; ++i) {
    if (kEgLead[i] != 1 || (slot_[i].key & kKeyCsm)) continue;
    SetKey(i, kKeyCsm, true);
    EgEvent(slot_[i], ShiftsAt(sample_));
  }
}

// What the early slots' outputs of the sample before were made of, and
// those of the carriers of channels 3-5, which their modulators feed:
// the state then, the step after it undone where it moved it.
void FmChip::KeepLastOutputs() {
  made_at_ = sample_;
  const uint64_t last = sample_ - 1;
  for (int j = 0; j < 8; ++j) {
    const int i = kMadeSlot[j];
    const Slot& o = slot_[i];
    const Channel& ch = ch_[i >> 1];
    const bool stepped = o.step_at == last;
    const int env = stepped ? o.env_before : o.env;
    const uint8_t state = o.event_at == last ? o.state_before : o.state;
    const uint32_t phase = o.event_at == last ? o.phase_before : (o.phase - o.inc) & kPhaseMask;
    Made& e = made_[j];
    e.phase = static_cast<int>(phase >> 9);
    if (!(i & 1))  // a modulator: its feedback
      e.phase += ch.fb_shift ? (o.prev + o.prev2) >> ch.fb_shift : 0;
    else if (i < 6 && !ch.additive)  // the carrier of channel 2: its modulation
      e.phase += slot_[i - 1].prev;
    e.att = env + o.base_att;
    e.trem = o.am ? TremoloAt(static_cast<int64_t>(last) + kTremLead[i]) : 0;
    e.mask = env >= 0x1F8 && state != kAttack ? 0 : o.sum_gate;
    e.wave = o.wave;
    e.am = o.am;
    e.additive = ch.additive;
  }
}

// The sample before has been made with the old depth; the word it
// belongs to is still open (word_acc_), and so are the outputs that the
// next sample feeds back or modulates with: the early slots' outputs are
// made again from what KeepLastOutputs kept, with the new depth.
void FmChip::RedoEarlyTremolo() {
  if (!full_last_ || sample_ == 0) return;
  if (made_at_ != sample_) KeepLastOutputs();
  const int16_t* level = fm::GetTables().level;
  const uint64_t last = sample_ - 1;
  auto out_of = [&](const Made& e, int trem, int modin) {
    const int a = e.att + trem;
    return static_cast<int>(level[e.wave[(e.phase + modin) & 1023] + ((a > 511 ? 511 : a) << 3)]);
  };
  for (int i = 0; i < 18; ++i) {
    if (!(kDepthEarly >> i & 1) || !made_[MadeIndex(i)].am) continue;
    Slot& o = slot_[i];
    const Made& e = made_[MadeIndex(i)];
    const int out = out_of(e, TremoloAt(static_cast<int64_t>(last) + kTremLead[i]), 0);
    const int dac = out & e.mask;
    const int c = i >> 1;
    if (i & 1) {  // the carrier of channel 2: its output is in the open word
      word_acc_ += dac - o.dac;
    } else if (c >= 3) {
      // A modulator of channels 3-5: in the word itself, or through the
      // carrier it modulated in that sample (which took the old depth).
      if (e.additive) {
        word_acc_ += dac - o.dac;
      } else {
        Slot& k = slot_[i + 1];
        const Made& ke = made_[MadeIndex(i + 1)];
        const int kout = out_of(ke, ke.trem, out);
        const int kdac = kout & ke.mask;
        word_acc_ += kdac - k.dac;
        k.out = kout;
        k.dac = kdac;
      }
    }
    // Channel 0's modulator is summed and modulates from the next sample.
    o.out = out;
    o.dac = dac;
  }
}

void FmChip::Generate(int16_t* out, size_t n, int16_t* raw) {
  int16_t block[1024];
  while (n > 0) {
    size_t k = std::min(n, std::size(block));
    Render(out ? out : block, raw, k);
    if (out) out += k;
    if (raw) raw += k;
    n -= k;
  }
}

void FmChip::Render(int16_t* out, int16_t* raw, size_t n) {
  // In CSM mode timer 1's overflows key every operator on for one
  // sample. Each slot sees the pulse at its own stage of the sequence, as
  // it sees the envelope counter (kEgLead): the modulators of channels
  // 0-2 a sample before the overflow, channels 6-8 a sample after. The
  // overflows fall on timer ticks, every 4 samples, so step sample by
  // sample.
  while (n > 0 && csm_ && timer_[0].running) {
    bool pulse = false;
    if (sample_ % 4 == 0) pulse = AdvanceTimers(static_cast<int64_t>(sample_) * kClocksPerSample);
    csm_pulses_ = static_cast<uint8_t>(((csm_pulses_ << 1) & 4) | (pulse ? 2 : 0) | (Timer1OverflowsAt(sample_ + 1) ? 1 : 0));
    if (csm_start_) csm_pulses_ |= 2;
    csm_start_ = false;
    for (int i = 0; i < 18; ++i) SetCsmKey(i, csm_pulses_ >> (1 - kEgLead[i]) & 1);
    if (rhythm_)
      RenderRun<true, false>(out, raw, 1);
    else
      RenderRun<false, false>(out, raw, 1);
    ++out;
    if (raw) ++raw;
    --n;
  }
  // Out of CSM mode (or with timer 1 stopped) no pulse is left pending.
  if (n > 0) {
    csm_start_ = false;
    if (csm_pulses_) {
      csm_pulses_ = 0;
      for (int i = 0; i < 18; ++i) SetCsmKey(i, false);
    }
  }
  // A write waiting to land and the envelopes it may start take the full
  // synthesis for a sample.
  while (n > 0 && !deferred_.empty()) {
    rhythm_ ? RenderRun<true, false>(out, raw, 1) : RenderRun<false, false>(out, raw, 1);
    ++out;
    if (raw) ++raw;
    --n;
  }
  if (n == 0) return;
  // Only a register write wakes a silent chip, and none comes within a run.
  bool floor = !force_full_ && AllSilent();
  if (rhythm_)
    floor ? RenderRun<true, true>(out, raw, n) : RenderRun<true, false>(out, raw, n);
  else if (floor)
    RenderFloor(out, raw, n);
  else
    RenderRun<false, false>(out, raw, n);
}

// In release at 511 with the key off an envelope step lands on 511 again
// and the state stays, so the operator can only change by a register
// write or a key.
bool FmChip::AllSilent() const {
  for (const Slot& s : slot_)
    if (s.env != 511 || s.state != kRelease || s.key || s.key_seen) return false;
  return true;
}

// Whether the envelope's next step has a state change or the floor to
// settle: then it takes the full path.
inline bool FmChip::EgPending(const Slot& s) {
  if (s.state == kAttack) return s.env == 0;
  return (s.env >= 0x1F8 && s.env < 0x1FF) || (s.state == kDecay && (s.env >> 4) == s.sl);
}

// One sample of an operator's envelope generator and phase accumulator.
// Most samples only step the level (or not even that); the rest go
// through EgEvent.
inline void FmChip::EgTick(Slot& s, const uint8_t* shifts) {
  if (s.event) {
    EgEvent(s, shifts);
    return;
  }
  s.phase = (s.phase + s.inc) & kPhaseMask;
  const int shift = shifts[s.cur_rate];
  if (shift == 0) return;
  int env = s.env;
  if (s.state != kAttack)
    env += 1 << (shift - 1);
  else if (s.cur_rate >= 60)
    return;  // only the key-on step attacks at 60-63
  else
    env += (~env) >> (4 - shift);
  s.env_before = s.env;  // the state stays: only EgEvent changes it
  s.step_at = sample_;
  s.env = env;
  SetLevel(s);
  s.event = EgPending(s);
}

// The state is a register: what this step decides (a key edge, the end
// of the attack or of the decay) takes effect at the next step, which
// also settles a level that reached the floor. A key turning on has
// already set the attack (SetKey); its first step comes a sample later.
void FmChip::EgEvent(Slot& s, const uint8_t* shifts) {
  s.phase_before = s.phase;
  s.env_before = s.env;
  s.state_before = s.state;
  s.step_at = s.event_at = sample_;
  s.phase = ((s.restart ? 0 : s.phase) + s.inc) & kPhaseMask;
  const bool keyed_now = s.restart;
  s.restart = false;
  const bool key = s.key != 0;
  const uint8_t st = s.state;
  uint8_t next = st;
  bool hold = false;  // a decay at its sustain level does not step again
  if (!key && s.key_seen) {
    next = kRelease;
  } else if (st == kAttack && s.env == 0) {
    next = kDecay;
  } else if (st == kDecay && (s.env >> 4) == s.sl) {
    next = kSustain;
    hold = true;
  }
  s.key_seen = key;
  int env = s.env;
  if (hold) {
    // no step
  } else if (st != kAttack && env >= 0x1F8) {
    env = 0x1FF;
  } else if (int shift = shifts[s.cur_rate]; shift != 0 && !(keyed_now && s.cur_rate < 60)) {
    if (st != kAttack)
      env += 1 << (shift - 1);
    else if (s.cur_rate >= 60) {
      // Rates 60-63 jump to 0 at key-on and never step otherwise: an
      // attack whose rate reaches 60 later stays where it is.
      if (keyed_now) env = 0;
    } else if (env != 0)
      env += (~env) >> (4 - shift);
  }
  s.env = env;
  SetState(s, next);
  s.event = EgPending(s);
}

template <bool kRhythm, bool kFloor>
void FmChip::RenderRun(int16_t* out, int16_t* raw, size_t n) {
  const int16_t* level = fm::GetTables().level;
  const uint16_t* sine = fm::GetTables().wave[0];
  constexpr int kMelodic = kRhythm ? 6 : 9;
  // The envelope shifts of the sample before, this one and the next.
  const uint8_t* shifts[3] = {nullptr, ShiftsAt(sample_ ? sample_ - 1 : 0), ShiftsAt(sample_)};
  if constexpr (kRhythm) CatchUpNoise();
  for (size_t i = 0; i < n; ++i) {
    if constexpr (!kFloor)
      if (!deferred_.empty()) ApplyDeferred();
    if (TremStepNear(sample_) || VibStepNear(sample_)) UpdateLfos();
    if constexpr (!kFloor) {
      shifts[0] = shifts[1];
      shifts[1] = shifts[2];
      shifts[2] = ShiftsAt(sample_ + 1);
    }
    // At the floor the envelopes stay put and only the phases turn.
    auto op = [&](const Slot& s, int phase) {
      if constexpr (kFloor)
        return FloorOut(phase, s.wave == sine);
      else
        return OpOut(s, phase, level);
    };
    auto tick = [&](int slot) {
      Slot& s = slot_[slot];
      if constexpr (kFloor)
        s.phase = (s.phase + s.inc) & kPhaseMask;
      else
        EgTick(s, shifts[1 + kEgLead[slot]]);
    };
    // The output of a slot; what the DAC sums of it.
    auto emit = [&](Slot& s, int o) {
      s.prev = s.out;
      s.out = o;
      s.dac = kFloor ? 0 : o & s.mask;
    };
    // The word of the sample before closes here, after this sample's writes
    // have landed: with the modulators of channels 6-8 it sums.
    int acc = word_acc_;
    // Modulators first, then carriers: nine independent chains each. The
    // order within a channel is the die's; across channels it does not
    // matter.
    int mod_dac_before[9];
#pragma GCC unroll 9
    for (int c = 0; c < kMelodic; ++c) {
      Slot& m = slot_[2 * c];
      const Channel& ch = ch_[c];
      mod_dac_before[c] = m.dac;
      if (kDepthEarly >> (2 * c) & 1) m.prev2 = m.prev;
      emit(m, op(m, static_cast<int>(m.phase >> 9) + (ch.fb_shift ? (m.out + m.prev) >> ch.fb_shift : 0)));
      // Channels 0-2 decide whether their modulator is summed when it
      // computes, before this sample's writes land: a change of the
      // connection reaches their sum a sample later (their masks carry
      // it, Slot::sum_gate).
      tick(2 * c);
    }
    if constexpr (!kFloor)
      for (int c = 6; c < kMelodic; ++c)
        if (ch_[c].additive) acc += slot_[2 * c].dac;
    if constexpr (kRhythm) {
      // Hi-hat and tom-tom, the modulators of channels 7 and 8, close the
      // word too. The tom-tom has no feedback.
      emit(slot_[14], op(slot_[14], (hh_rx_ << 9) | ((hh_rx_ ^ hh_noise_) ? 0xD0 : 0x34)));
      emit(slot_[16], op(slot_[16], static_cast<int>(slot_[16].phase >> 9)));
      acc += 2 * (slot_[14].dac + slot_[16].dac);
    }
    acc = std::clamp(acc, -32768, 32767);
    if (raw) raw[i] = static_cast<int16_t>(acc);
    out[i] = DacRound(acc);
    acc = 0;
#pragma GCC unroll 9
    for (int c = 0; c < kMelodic; ++c) {
      const Slot& m = slot_[2 * c];
      Slot& k = slot_[2 * c + 1];
      const Channel& ch = ch_[c];
      // Channels 0-2: the modulator's output of the sample before.
      const int modin = ch.additive ? 0 : (c < 3 ? m.prev : m.out);
      emit(k, op(k, static_cast<int>(k.phase >> 9) + modin));
      acc += k.dac;
      if (c < 3)
        acc += mod_dac_before[c];  // 0 unless additive when it computed
      else if (c < 6 && ch.additive)
        acc += m.dac;
      tick(2 * c + 1);
    }
    if constexpr (kRhythm) {
      // Bass drum: channel 6 as a two-operator voice, output doubled.
      {
        Slot& m = slot_[12];
        Slot& k = slot_[13];
        const Channel& ch = ch_[6];
        emit(m, op(m, static_cast<int>(m.phase >> 9) + (ch.fb_shift ? (m.out + m.prev) >> ch.fb_shift : 0)));
        emit(k, op(k, static_cast<int>(k.phase >> 9) + (ch.additive ? 0 : m.out)));
        acc += 2 * k.dac;
      }
      // Snare and cymbal take their phases from bits of the hi-hat's and
      // the cymbal's phase generators and from the noise generator.
      auto rx_of = [](uint32_t hh, uint32_t tc) {
        return static_cast<int>((((hh >> 2) ^ (hh >> 7)) | ((hh >> 3) ^ (tc >> 5)) | ((tc >> 3) ^ (tc >> 5))) & 1);
      };
      auto noise_bit = [&](int step) {
        return static_cast<int>((step >= 0 ? noise_ >> step : noise_before_ >> (18 + step)) & 1);
      };
      {
        const int rx = rx_of(slot_[14].phase >> 9, slot_[17].phase >> 9);
        const int sd_bit = static_cast<int>((slot_[14].phase >> 17) & 1);
        emit(slot_[15], op(slot_[15], (sd_bit << 9) | ((sd_bit ^ noise_bit(kSnareNoiseStep)) << 8)));
        emit(slot_[17], op(slot_[17], (rx << 9) | 0x100));
        acc += 2 * (slot_[15].dac + slot_[17].dac);
      }
      const uint32_t tc_before = slot_[17].phase >> 9;
      hh_noise_ = static_cast<uint8_t>(noise_bit(kHiHatNoiseStep));
      for (int j = 12; j < 18; ++j) tick(j);
      noise_before_ = noise_;
      noise_ = NoiseSample(noise_);
      // The hi-hat's phase bits for the next sample: its own stepped phase
      // and the cymbal's before the step.
      hh_rx_ = static_cast<uint8_t>(rx_of(slot_[14].phase >> 9, tc_before));
    }
    word_acc_ = acc;
    ++sample_;
  }
  full_last_ = !kFloor;
  if constexpr (kRhythm) noise_sample_ = sample_;
}

// Steps the noise generator from the sample it was left at to this one.
void FmChip::CatchUpNoise() {
  if (noise_sample_ >= sample_) return;
  uint64_t lag = sample_ - noise_sample_;
  for (; lag > 64; lag -= 64) noise_ = kNoiseJumps.Apply(noise_, 64);
  noise_before_ = kNoiseJumps.Apply(noise_, static_cast<size_t>(lag - 1));
  noise_ = NoiseSample(noise_before_);
  noise_sample_ = sample_;
}

template void FmChip::RenderRun<true, false>(int16_t*, int16_t*, size_t);
template void FmChip::RenderRun<false, false>(int16_t*, int16_t*, size_t);
template void FmChip::RenderRun<true, true>(int16_t*, int16_t*, size_t);

// RenderRun<false, true> channel by channel: the channels do not touch
// one another, and the increments change only at LFO steps, every 64
// samples at the most. Every operator is out of the sum, so the output is
// 0; what is kept is the state the next notes start from.
void FmChip::RenderFloor(int16_t* out, int16_t* raw, size_t n) {
  while (n > 0) {
    // The samples where vibrato steps fall one at a time; the tremolo
    // does not reach the floor.
    size_t k;
    if (VibStepNear(sample_)) {
      UpdateLfos();
      k = 1;
    } else {
      k = static_cast<size_t>(std::min<uint64_t>({n, 64, ToVibStep(sample_)}));
    }
    for (int c = 0; c < 9; ++c) FloorChannel(c, k);
    std::fill(out, out + k, int16_t{0});
    if (raw) std::fill(raw, raw + k, int16_t{0});
    full_last_ = false;
    // The word left open by the full synthesis closes with nothing more.
    if (word_acc_) {
      const int acc = std::clamp(word_acc_, -32768, 32767);
      out[0] = DacRound(acc);
      if (raw) raw[0] = static_cast<int16_t>(acc);
      word_acc_ = 0;
    }
    sample_ += k;
    out += k;
    if (raw) raw += k;
    n -= k;
  }
  UpdateLfos();  // the tremolo as the next notes find it
}

// Outputs at the floor are 0 or -1, so the feedback (the last two outputs
// summed, shifted down) is 0 or -1 and changes the modulator's sign only
// where its phase is a multiple of 512; the other samples follow the
// phase alone. The first two samples feed back outputs from before the
// run, so they take the general formula.
void FmChip::FloorChannel(int c, size_t n) {
  Slot& m = slot_[2 * c];
  Slot& k = slot_[2 * c + 1];
  const uint16_t* sine = fm::GetTables().wave[0];
  const int m_sine = m.wave == sine, k_sine = k.wave == sine;
  const int fb_shift = ch_[c].fb_shift;
  const bool additive = ch_[c].additive;
  const uint32_t m_phase = m.phase, m_inc = m.inc, k_phase = k.phase, k_inc = k.inc;
  int mo[66];  // mo[i + 2]: the modulator's output at sample i
  mo[0] = m.prev;
  mo[1] = m.out;
  auto phase_at = [&](size_t i) { return static_cast<int>(((m_phase + static_cast<uint32_t>(i) * m_inc) & kPhaseMask) >> 9); };
  if (fb_shift) {
    for (size_t i = 0; i < n; ++i) {
      int p = phase_at(i);
      mo[i + 2] = FloorOut(i < 2 || (p & 511) == 0 ? p + ((mo[i] + mo[i + 1]) >> fb_shift) : p, m_sine);
    }
  } else {
    for (size_t i = n >= 2 ? n - 2 : 0; i < n; ++i) mo[i + 2] = FloorOut(phase_at(i), m_sine);
  }
  // The carrier's last two outputs; channels 0-2 modulate with the
  // modulator's output of the sample before.
  const int* modin = c < 3 ? mo + 1 : mo + 2;
  auto carrier_at = [&](size_t i) {
    int kp = static_cast<int>(((k_phase + static_cast<uint32_t>(i) * k_inc) & kPhaseMask) >> 9);
    return FloorOut(kp + (additive ? 0 : modin[i]), k_sine);
  };
  uint32_t steps = static_cast<uint32_t>(n);
  m.phase = (m_phase + steps * m_inc) & kPhaseMask;
  k.phase = (k_phase + steps * k_inc) & kPhaseMask;
  k.prev = n >= 2 ? carrier_at(n - 2) : k.out;
  k.out = carrier_at(n - 1);
  m.prev = mo[n];
  m.out = mo[n + 1];
  m.dac = k.dac = 0;
}

}  // namespace vpc
