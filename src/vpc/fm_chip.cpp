#include "vpc/fm_chip.h"

#include <algorithm>
#include <array>
#include <bit>

#include "vpc/fm_tables.h"

namespace vpc {
namespace {

constexpr uint32_t kPhaseMask = 0x7FFFF;
constexpr uint64_t kEgCounterMask = (uint64_t{1} << 36) - 1;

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
  for (auto& c : ch_) c = Channel{};
  timer_[0] = Timer{};
  timer_[1] = Timer{};
  timer_[0].clocks = 288;
  timer_[1].clocks = 1152;
  std::fill(std::begin(regs_), std::end(regs_), 0);
  index_ = 0;
  wse_ = csm_ = note_sel_ = am_deep_ = vib_deep_ = rhythm_ = false;
  sample_ = 0;
  rendered_until_ns_ = 0;
  noise_ = 1;
  trem_ = 0;
  vib_pos_ = 0;
  trem_pos_ = 0;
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
  if (discard_ && sample_ < target) sample_ = target;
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

void FmChip::WriteReg(uint8_t reg, uint8_t v, int64_t clock) {
  if (reg >= 0xE0) {
    int s = SlotOfOffset(reg - 0xE0);
    if (s < 0 || !wse_) return;  // ignored unless waveform select is on
    regs_[reg] = v;
    slot_[s].wave_sel = v & 3;
    UpdateWaves();
    return;
  }
  regs_[reg] = v;
  if (reg >= 0x20 && reg < 0xA0) {
    int s = SlotOfOffset(reg & 0x1F);
    if (s < 0) return;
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
    }
    UpdateSlot(s);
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
    return;
  }
  switch (reg) {
    case 0x01:
      wse_ = v & 0x20;
      UpdateWaves();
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
      am_deep_ = v & 0x80;
      vib_deep_ = v & 0x40;
      rhythm_ = v & 0x20;
      int tri = trem_pos_ <= 105 ? trem_pos_ : 210 - trem_pos_;
      trem_ = am_deep_ ? tri >> 2 : tri >> 4;
      for (int i = 0; i < 18; ++i) UpdateSlot(i);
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

void FmChip::SetState(Slot& o, uint8_t state) {
  o.state = state;
  o.cur_rate = o.rate[state];
}

void FmChip::EnterDecay(Slot& o) { SetState(o, (o.env >> 4) == o.sl ? kSustain : kDecay); }

// The envelope only moves on its steps; what a step would also check
// (the end of the attack, the silence threshold) is checked here too when
// a key or a register puts the operator into a new state.
void FmChip::SetKey(int s, uint8_t bit, bool on) {
  Slot& o = slot_[s];
  uint8_t old = o.key;
  o.key = static_cast<uint8_t>(on ? old | bit : old & ~bit);
  if (!old && o.key) {
    SetState(o, kAttack);  // from the current level
    o.phase = 0;
    if (o.env == 0) EnterDecay(o);
  } else if (old && !o.key) {
    SetState(o, kRelease);
    if (o.env >= 0x1F8) o.env = 0x1FF;
  }
  o.att = o.env + o.base_att;
}

int FmChip::VibratoOffset(int fnum) const {
  int d = (fnum >> 7) & 7;
  int v;
  if ((vib_pos_ & 3) == 0)
    v = 0;
  else if (vib_pos_ & 1)
    v = d >> 1;
  else
    v = d;
  if (!vib_deep_) v >>= 1;
  return (vib_pos_ & 4) ? -v : v;
}

void FmChip::UpdateSlot(int s) {
  Slot& o = slot_[s];
  const Channel& c = ch_[s >> 1];
  int f = c.fnum + (o.vib ? VibratoOffset(c.fnum) : 0);
  o.inc = ((((static_cast<uint32_t>(f) << c.block) >> 1) * fm::kMult2[o.mult]) >> 1) & kPhaseMask;

  int ksl = 4 * fm::kKslBase[c.fnum >> 6] - 32 * (8 - c.block);
  if (ksl < 0 || o.ksl == 0) ksl = 0;
  static constexpr int kKslShift[4] = {0, 1, 2, 0};  // 00 off, 01 half, 10 quarter, 11 full
  o.base_att = (o.tl << 2) + (ksl >> kKslShift[o.ksl]);
  o.att = o.env + o.base_att;
  o.am_mask = o.am ? ~0 : 0;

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
  if (o.state == kDecay && (o.env >> 4) == o.sl) SetState(o, kSustain);
}

void FmChip::UpdateChannel(int c) {
  UpdateSlot(c * 2);
  UpdateSlot(c * 2 + 1);
}

void FmChip::UpdateWaves() {
  const auto& t = fm::GetTables();
  for (auto& o : slot_) o.wave = t.wave[wse_ ? o.wave_sel : 0];
}

void FmChip::UpdateLfos() {
  int tp = static_cast<int>((sample_ >> 6) % 210);
  if (tp != trem_pos_) {
    trem_pos_ = tp;
    int tri = tp <= 105 ? tp : 210 - tp;
    trem_ = am_deep_ ? tri >> 2 : tri >> 4;
  }
  int vp = static_cast<int>((sample_ >> 10) & 7);
  if (vp != vib_pos_) {
    vib_pos_ = vp;
    for (int i = 0; i < 18; ++i)
      if (slot_[i].vib) UpdateSlot(i);
  }
}

// ---------------------------------------------------------------- synthesis

namespace {

// One operator's output at a 10-bit phase: log-sine of the wave plus the
// attenuation, through the exponent table; one's complement for the
// negative half.
inline int OpOut(const auto& s, int phase, int trem, const int16_t* level) {
  int att = s.att + (trem & s.am_mask);
  if (att > 511) att = 511;
  uint16_t w = s.wave[phase & 1023];
  int m = level[(w & 0x1FFF) + (att << 3)];
  return m ^ -static_cast<int>(w >> 15);
}

// OpOut at attenuation 511 (tremolo cannot lower it): every level from
// 511 x 8 up is 0, leaving the sign, -1 in the negative half. Only the
// sine has one, in the half where phase bit 9 is set.
inline int FloorOut(int phase, int sine) { return -((phase >> 9) & sine); }

}  // namespace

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
  // In CSM mode timer 1's overflows key every operator on; overflows fall
  // on timer ticks, every 4 samples, so step sample by sample.
  while (n > 0 && csm_ && timer_[0].running) {
    bool pulse = false;
    if (sample_ % 4 == 0) pulse = AdvanceTimers(static_cast<int64_t>(sample_) * kClocksPerSample);
    if (pulse)
      for (int i = 0; i < 18; ++i) SetKey(i, kKeyCsm, true);
    if (rhythm_)
      RenderRun<true, false>(out, raw, 1);
    else
      RenderRun<false, false>(out, raw, 1);
    if (pulse)
      for (int i = 0; i < 18; ++i) SetKey(i, kKeyCsm, false);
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

// In release at 511 an envelope step lands on 511 again and the state
// stays, so the operator can only change by a register write or a key.
bool FmChip::AllSilent() const {
  for (const Slot& s : slot_)
    if (s.env != 511 || s.state != kRelease) return false;
  return true;
}

// One sample of an operator's envelope generator and phase accumulator.
inline void FmChip::EgTick(Slot& s, const uint8_t* shifts) {
  s.phase = (s.phase + s.inc) & kPhaseMask;
  int shift = shifts[s.cur_rate];
  if (shift == 0) return;  // rates 60+ always have a shift
  if (s.state == kAttack) {
    if (s.cur_rate >= 60)
      s.env = 0;
    else
      s.env += (~s.env) >> (4 - shift);
    if (s.env == 0) EnterDecay(s);
  } else {
    s.env += 1 << (shift - 1);
    if (s.env >= 0x1F8) s.env = 0x1FF;
    if (s.state == kDecay && (s.env >> 4) == s.sl) SetState(s, kSustain);
  }
  s.att = s.env + s.base_att;
}

template <bool kRhythm, bool kFloor>
void FmChip::RenderRun(int16_t* out, int16_t* raw, size_t n) {
  const int16_t* level = fm::GetTables().level;
  const uint16_t* sine = fm::GetTables().wave[0];
  constexpr int kMelodic = kRhythm ? 6 : 9;
  for (size_t i = 0; i < n; ++i) {
    if ((sample_ & 63) == 0) UpdateLfos();
    const int trem = trem_;
    const uint8_t* shifts = nullptr;
    if constexpr (!kFloor) {
      const uint64_t counter = (sample_ >> 1) & kEgCounterMask;
      if (sample_ & 1)
        shifts = kShiftRows[4 + (counter ? std::countr_zero(counter) + 1 : 0) * 4 + (counter & 3)].data();
      else
        shifts = kShiftRows[counter & 3].data();
    }
    // At the floor the envelopes stay put and only the phases turn.
    auto op = [&](const Slot& s, int phase) {
      if constexpr (kFloor)
        return FloorOut(phase, s.wave == sine);
      else
        return OpOut(s, phase, trem, level);
    };
    auto tick = [&](Slot& s) {
      if constexpr (kFloor)
        s.phase = (s.phase + s.inc) & kPhaseMask;
      else
        EgTick(s, shifts);
    };
    int acc = 0;
    // Modulators first, then carriers: nine independent chains each.
    int mod_now[9], mod_before[9];
    for (int c = 0; c < kMelodic; ++c) {
      Slot& m = slot_[2 * c];
      const Channel& ch = ch_[c];
      int fb = ch.fb_shift ? (m.out + m.prev) >> ch.fb_shift : 0;
      int mo = op(m, static_cast<int>(m.phase >> 9) + fb);
      mod_before[c] = m.out;
      mod_now[c] = mo;
      m.prev = m.out;
      m.out = mo;
      tick(m);
    }
    for (int c = 0; c < kMelodic; ++c) {
      Slot& k = slot_[2 * c + 1];
      const Channel& ch = ch_[c];
      // Channels 0-2: the carrier sees the modulator's previous output.
      int modin = ch.additive ? 0 : (c < 3 ? mod_before[c] : mod_now[c]);
      int co = op(k, static_cast<int>(k.phase >> 9) + modin);
      k.prev = k.out;
      k.out = co;
      acc += ch.additive ? mod_now[c] + co : co;
      tick(k);
    }
    if constexpr (kRhythm) {
      // Bass drum: channel 6 as a two-operator voice, output doubled.
      {
        Slot& m = slot_[12];
        Slot& k = slot_[13];
        const Channel& ch = ch_[6];
        int fb = ch.fb_shift ? (m.out + m.prev) >> ch.fb_shift : 0;
        int mo = op(m, static_cast<int>(m.phase >> 9) + fb);
        m.prev = m.out;
        m.out = mo;
        int co = op(k, static_cast<int>(k.phase >> 9) + (ch.additive ? 0 : mo));
        k.prev = k.out;
        k.out = co;
        acc += 2 * co;
      }
      // Hi-hat, snare and cymbal take their phases from bits of the
      // hi-hat's and cymbal's phase generators and the noise bit.
      uint32_t hh = slot_[14].phase >> 9, tc = slot_[17].phase >> 9;
      int rx = static_cast<int>((((hh >> 2) ^ (hh >> 7)) | ((hh >> 3) ^ (tc >> 5)) | ((tc >> 3) ^ (tc >> 5))) & 1);
      int nb = static_cast<int>(noise_ & 1);
      int hh_phase = (rx << 9) | ((rx ^ nb) ? 0xD0 : 0x34);
      int sd_bit = static_cast<int>((hh >> 8) & 1);
      int sd_phase = (sd_bit << 9) | ((sd_bit ^ nb) << 8);
      int tc_phase = (rx << 9) | 0x80;
      Slot& tom = slot_[16];
      int fb8 = ch_[8].fb_shift ? (tom.out + tom.prev) >> ch_[8].fb_shift : 0;
      int o_hh = op(slot_[14], hh_phase);
      int o_sd = op(slot_[15], sd_phase);
      int o_tom = op(tom, static_cast<int>(tom.phase >> 9) + fb8);
      int o_tc = op(slot_[17], tc_phase);
      const int outs[4] = {o_hh, o_sd, o_tom, o_tc};
      for (int j = 0; j < 4; ++j) {
        slot_[14 + j].prev = slot_[14 + j].out;
        slot_[14 + j].out = outs[j];
      }
      acc += 2 * (o_hh + o_sd + o_tom + o_tc);
      for (int j = 12; j < 18; ++j) tick(slot_[j]);
    }

    uint32_t bit = (noise_ ^ (noise_ >> 14)) & 1;
    noise_ = (noise_ >> 1) | (bit << 22);

    if constexpr (!kFloor) acc = std::clamp(acc, -32768, 32767);
    if (raw) raw[i] = static_cast<int16_t>(acc);
    // At the floor the sum is a few -1s, below the DAC's first rounding.
    out[i] = kFloor ? static_cast<int16_t>(acc) : DacRound(acc);
    ++sample_;
  }
}

template void FmChip::RenderRun<true, false>(int16_t*, int16_t*, size_t);
template void FmChip::RenderRun<false, false>(int16_t*, int16_t*, size_t);
template void FmChip::RenderRun<true, true>(int16_t*, int16_t*, size_t);

// RenderRun<false, true> channel by channel: the channels do not touch
// one another, and the increments change only at LFO steps, every 64
// samples at the most.
void FmChip::RenderFloor(int16_t* out, int16_t* raw, size_t n) {
  while (n > 0) {
    if ((sample_ & 63) == 0) UpdateLfos();
    size_t k = std::min<size_t>(n, 64 - (sample_ & 63));
    int acc[64] = {};
    for (int c = 0; c < 9; ++c) FloorChannel(c, acc, k);
    // The noise generator, up to 8 steps at once: step j feeds back bits
    // j and 14 + j, none of them yet replaced.
    for (size_t left = k; left > 0;) {
      int steps = static_cast<int>(std::min<size_t>(left, 8));
      uint32_t bits = (noise_ ^ (noise_ >> 14)) & ((1u << steps) - 1);
      noise_ = (noise_ >> steps) | (bits << (23 - steps));
      left -= static_cast<size_t>(steps);
    }
    for (size_t i = 0; i < k; ++i) out[i] = static_cast<int16_t>(acc[i]);
    if (raw)
      for (size_t i = 0; i < k; ++i) raw[i] = static_cast<int16_t>(acc[i]);
    sample_ += k;
    out += k;
    if (raw) raw += k;
    n -= k;
  }
}

// Outputs at the floor are 0 or -1, so the feedback (the last two outputs
// summed, shifted down) is 0 or -1 and changes the modulator's sign only
// where its phase is a multiple of 512; the other samples follow the
// phase alone, and the carrier depends on the modulator alone. The first
// two samples feed back outputs from before the run, so they take the
// general formula.
void FmChip::FloorChannel(int c, int* acc, size_t n) {
  Slot& m = slot_[2 * c];
  Slot& k = slot_[2 * c + 1];
  const uint16_t* sine = fm::GetTables().wave[0];
  const int m_sine = m.wave == sine, k_sine = k.wave == sine;
  const int fb_shift = ch_[c].fb_shift;
  const bool additive = ch_[c].additive;
  const uint32_t m_phase = m.phase, m_inc = m.inc, k_phase = k.phase, k_inc = k.inc;
  // Whole runs of 64 (the results past n go unused) vectorise.
  int p[64];
  int mo[66];  // mo[i + 2]: the modulator's output at sample i
  mo[0] = m.prev;
  mo[1] = m.out;
  for (uint32_t i = 0; i < 64; ++i) {
    p[i] = static_cast<int>(((m_phase + i * m_inc) & kPhaseMask) >> 9);
    mo[i + 2] = FloorOut(p[i], m_sine);
  }
  if (fb_shift) {
    auto feed_back = [&](size_t i) { mo[i + 2] = FloorOut(p[i] + ((mo[i] + mo[i + 1]) >> fb_shift), m_sine); };
    feed_back(0);
    if (n > 1) feed_back(1);
    for (size_t i = 2; i < n; ++i)
      if ((p[i] & 511) == 0) feed_back(i);
  }
  // Channels 0-2: the carrier sees the modulator's previous output.
  const int* modin = c < 3 ? mo + 1 : mo + 2;
  int co[64];
  const int mod_mask = additive ? 0 : ~0, sum_mask = additive ? ~0 : 0;
  for (uint32_t i = 0; i < 64; ++i) {
    int kp = static_cast<int>(((k_phase + i * k_inc) & kPhaseMask) >> 9);
    co[i] = FloorOut(kp + (modin[i] & mod_mask), k_sine);
    acc[i] += (mo[i + 2] & sum_mask) + co[i];
  }
  uint32_t steps = static_cast<uint32_t>(n);
  m.phase = (m_phase + steps * m_inc) & kPhaseMask;
  k.phase = (k_phase + steps * k_inc) & kPhaseMask;
  m.prev = mo[n];
  m.out = mo[n + 1];
  k.prev = n >= 2 ? co[n - 2] : k.out;
  k.out = co[n - 1];
}

}  // namespace vpc
