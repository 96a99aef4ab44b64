/*
 * Plays a tracker module on the FM chip, one step per MusicTick. PlayTune turns the module's
 * header into offsets and instrument pointers and sets playing last. From then on MusicTick moves
 * a fade along, counts down to the next line, has NewLine decode that line through ChannelEntry,
 * and runs the slides in EveryTickEffects. Registers are not read back, so slides and volume
 * changes start from the channel shadows, which must be updated with each write. Calls such as
 * FadeMusic change the same state as the tick and therefore hold it off. Damage found while
 * playing stops the tune.
 */
#include "mag/sound/tracker.h"

#include "mag/shell/run.h"
#include "mag/sound/timer.h"
#include "vpc/interrupts.h"

namespace mag {

namespace {

TrackerState& Tr() { return Run().tracker; }

// Holds off the timer tick while the main flow writes to the chip, so that
// no tick falls between the index and data halves of a write.
class TickHold {
 public:
  // Remembers whether interrupts were on, so that a nested hold, as when PlayTune calls StopMusic,
  // does not turn them back on while the outer one still needs them off.
  TickHold() : enabled_(vpc::InterruptsEnabled()) { vpc::Cli(); }
  ~TickHold() {
    if (enabled_) vpc::Sti();
  }
  TickHold(const TickHold&) = delete;
  TickHold& operator=(const TickHold&) = delete;

 private:
  bool enabled_;
};

// Module reads, checked against the module's size. A read outside it means
// damaged data: the tune stops.
bool Byte(uint32_t at, uint8_t& out) {
  if (Tr().base == nullptr || at >= Tr().size) return false;
  out = Tr().base[at];
  return true;
}

bool Word(uint32_t at, uint16_t& out) {
  uint8_t lo, hi;
  if (!Byte(at, lo) || !Byte(at + 1, hi)) return false;
  out = static_cast<uint16_t>(lo | hi << 8);
  return true;
}

void DamagedModule() { StopMusic(); }

// Puts octave and F-number on one linear scale, so slides can cross octaves by plain addition.
// Note 12 (686) in octave 3 gives 3 x 344 + 344 = 1376, the same value as F-number 342 in octave
// 4.
int FrequencyValue(const TrackerChannel& ch) {
  const int octave = (ch.b0 >> 2) & 7;
  const int fnumber = (ch.b0 & 3) << 8 | ch.a0;
  return octave * kOctaveSpan + fnumber - kFNumberBase;
}

void SetFrequencyValue(int c, int value) {
  // A slide past either end of the chip's range stays at that end.
  if (value < 0) value = 0;
  if (value > kMaxFrequencyValue) value = kMaxFrequencyValue;
  const int octave = value / kOctaveSpan;
  const int fnumber = value % kOctaveSpan + kFNumberBase;
  TrackerChannel& ch = Tr().channel[c];
  // Keeps the top three bits, among them key-on (20h), so a sliding note goes on sounding. Value
  // 1376 splits into octave 4 and F-number 342, giving low bits 11h here and 56h for a0.
  ch.b0 = static_cast<uint8_t>((ch.b0 & 0xE0) | octave << 2 | fnumber >> 8);
  WriteFmRegister(static_cast<uint8_t>(0xB0 + c), ch.b0);
  ch.a0 = static_cast<uint8_t>(fnumber & 0xFF);
  WriteFmRegister(static_cast<uint8_t>(0xA0 + c), ch.a0);
}

void ApplyMasterVolume() {
  for (int c = kFmChannels - 1; c >= 0; --c) ReapplyChannelVolume(c);
}

// n must be 1..31. A slot that no tune has filled leaves the channel's current sound in place.
void LoadInstrument(int c, int n) {
  const uint8_t* b = Tr().instrument[n - 1];
  if (b == nullptr) return;
  TrackerChannel& ch = Tr().channel[c];
  // The level shadows take the instrument's own levels, unscaled; the note code calls
  // ReapplyChannelVolume afterwards to bring in the master volume.
  ch.carrier40 = b[2];
  ch.modulator40 = b[3];
  ch.c0 = b[8];
  const uint8_t m = kOperatorOffset[c];
  constexpr struct {
    uint8_t reg;
    uint8_t byte;
  } kOrder[] = {{0x20, 1}, {0x23, 0}, {0x40, 3}, {0x43, 2}, {0x60, 5},
                {0x63, 4}, {0x80, 7}, {0x83, 6}, {0xE0, 10}, {0xE3, 9}};
  for (const auto& w : kOrder) WriteFmRegister(static_cast<uint8_t>(w.reg + m), b[w.byte]);
  WriteFmRegister(static_cast<uint8_t>(0xC0 + c), b[8]);
}

// The pattern's first byte for pattern number p, or -1 when the module does
// not hold it.
int32_t PatternStart(uint8_t p) {
  uint16_t offset;
  if (p >= kPatternSlots || !Word(Tr().patternTable + 2u * p, offset)) return -1;
  // A table word of 17 means the flags byte itself. The word 0 of an absent pattern falls below 17
  // and is refused here too.
  if (offset < kPatternOrigin || static_cast<size_t>(offset - kPatternOrigin) >= Tr().size) return -1;
  return offset - kPatternOrigin;
}

// Moves to the next order entry; false when the order list is damaged (and
// the tune has been stopped).
bool AdvanceOrder() {
  bool looped = false;
  if (++Tr().orderPosition >= Tr().orderLength) {
    Tr().orderPosition = 0;
    looped = true;
  }
  uint8_t entry;
  if (!Byte(Tr().orders + Tr().orderPosition, entry)) return DamagedModule(), false;
  // A jump marker: 82h continues at entry 2. If that entry is a marker as well, its value of 80h
  // or more fails in PatternStart and the tune stops, so markers cannot chain endlessly.
  if (entry & 0x80) {
    const uint8_t to = entry & 0x7F;
    if (to >= Tr().orderLength || !Byte(Tr().orders + to, entry)) return DamagedModule(), false;
    Tr().orderPosition = to;
    looped = true;
  }
  Tr().patternPosition = PatternStart(entry);
  if (Tr().patternPosition < 0) return DamagedModule(), false;
  // Called last, when the new order position and pattern are already in place.
  if (looped && Tr().songEnded) Tr().songEnded();
  return true;
}

enum class EntryResult { kDone, kLineJump, kDamaged };

// One channel entry at position pos; pos moves past it.
EntryResult ChannelEntry(uint32_t& pos, bool& last, uint8_t& jump_line) {
  uint8_t cb, nb, ie, p = 0;
  if (!Byte(pos, cb) || !Byte(pos + 1, nb) || !Byte(pos + 2, ie)) return EntryResult::kDamaged;
  pos += 3;
  const int effect = ie & 0x0F;
  if (effect != 0) {
    if (!Byte(pos, p)) return EntryResult::kDamaged;
    ++pos;
  }
  last = (cb & 0x80) != 0;
  const int c = cb & 0x0F;
  if (c >= kFmChannels) return EntryResult::kDamaged;
  TrackerChannel& ch = Tr().channel[c];
  const int note = nb & 0x0F;
  const int octave = (nb >> 4) & 7;
  const int instrument = (nb >> 7) << 4 | ie >> 4;

  if (nb != 0) {
    // With effect 3 the note is only a target to glide to: nothing is keyed or loaded, and
    // EveryTickEffects does the moving. A parameter of 0 keeps the channel's earlier speed.
    if (effect == 3) {
      if (note < 1 || note > 12) return EntryResult::kDone;
      ch.portaTarget = octave * kOctaveSpan + kNoteFNumber[note - 1] - kFNumberBase;
      ch.portaActive = true;
      if (p != 0) ch.portaSpeed = static_cast<int8_t>(p);
      return EntryResult::kDone;
    }
    // The key goes off first so that setting it again below restarts the envelope. Note 15 stops
    // here and is a plain key-off.
    ch.b0 &= static_cast<uint8_t>(~0x20);
    WriteFmRegister(static_cast<uint8_t>(0xB0 + c), ch.b0);
    if (instrument != 0) LoadInstrument(c, instrument);
    if (note != 15) {
      if (note < 1 || note > 12) return EntryResult::kDamaged;
      ReapplyChannelVolume(c);
      const uint16_t f = kNoteFNumber[note - 1];
      ch.a0 = static_cast<uint8_t>(f & 0xFF);
      WriteFmRegister(static_cast<uint8_t>(0xA0 + c), ch.a0);
      ch.b0 = static_cast<uint8_t>(0x20 | octave << 2 | f >> 8);
      WriteFmRegister(static_cast<uint8_t>(0xB0 + c), ch.b0);
    }
  }

  switch (effect) {
    case 1: ch.slide = static_cast<int8_t>(p); break;
    case 2: ch.slide = static_cast<int8_t>(-p); break;
    case 3:
      if (p != 0) ch.portaSpeed = static_cast<int8_t>(p);
      ch.portaActive = true;
      break;
    case 5:
      // Parameters from 50 up slide the other way: 4 lowers the volume by 4 a tick, while 53
      // becomes -3 and raises it by 3, because EveryTickEffects subtracts the slide.
      ch.volumeSlide = static_cast<int8_t>(p >= 50 ? -(p - 50) : p);
      ch.portaActive = true;
      break;
    case 10: ch.volumeSlide = static_cast<int8_t>(p >= 50 ? -(p - 50) : p); break;
    case 12: SetChannelVolume(c, p); break;
    case 13:
      // The jump returns at once, so later entries of this line are not played. Line numbers above
      // 63 do not exist and are ignored.
      if (p <= 63) {
        jump_line = p;
        return EntryResult::kLineJump;
      }
      break;
    case 15: Tr().speed = p; break;
    default: break;
  }
  return EntryResult::kDone;
}

// A new line; false when the tune stopped on damaged data.
bool NewLine() {
  // Slides last for one line; a line that wants to continue one must name the effect again.
  // portaTarget and portaSpeed survive for that purpose.
  for (TrackerChannel& ch : Tr().channel) {
    ch.slide = 0;
    ch.volumeSlide = 0;
    ch.portaActive = false;
  }
  uint8_t lb;
  if (Tr().patternPosition >= 0) {
    if (!Byte(static_cast<uint32_t>(Tr().patternPosition), lb)) return DamagedModule(), false;
    // Only lines with content are stored, each with its number. When the next stored line is for a
    // later number, this line passes without new entries.
    if ((lb & 0x7F) == Tr().line) {
      const bool last_line = (lb & 0x80) != 0;
      uint32_t pos = static_cast<uint32_t>(Tr().patternPosition) + 1;
      for (;;) {
        bool last_entry = false;
        uint8_t to = 0;
        const EntryResult r = ChannelEntry(pos, last_entry, to);
        if (r == EntryResult::kDamaged) return DamagedModule(), false;
        if (r == EntryResult::kLineJump) {
          Tr().countdown = Tr().speed;
          Tr().line = to;
          // The jump goes to line "to" of the next order entry's pattern, not of the current one.
          if (!AdvanceOrder()) return false;
          // Forward to the first stored line numbered to or more.
          for (;;) {
            if (!Byte(static_cast<uint32_t>(Tr().patternPosition), lb)) return DamagedModule(), false;
            if ((lb & 0x7F) >= to) break;
            if (lb & 0x80) {
              // The pattern stores nothing from that line on, so the remaining lines up to 63 pass
              // empty.
              Tr().patternPosition = -1;
              break;
            }
            uint32_t skip = static_cast<uint32_t>(Tr().patternPosition) + 1;
            for (bool end = false; !end;) {
              uint8_t cb, ie;
              if (!Byte(skip, cb) || !Byte(skip + 2, ie)) return DamagedModule(), false;
              // Steps over an entry without playing it; this must match the entry length that
              // ChannelEntry reads.
              skip += (ie & 0x0F) ? 4 : 3;
              end = (cb & 0x80) != 0;
            }
            Tr().patternPosition = static_cast<int32_t>(skip);
          }
          return true;
        }
        if (last_entry) break;
      }
      Tr().patternPosition = last_line ? -1 : static_cast<int32_t>(pos);
    }
  }
  // The current tick belongs to the line too. At speed 6 the count starts at 5, five ticks bring
  // it to 0 and the sixth reads the next line.
  Tr().countdown = static_cast<uint8_t>(Tr().speed - 1);
  if (++Tr().line >= 64) {
    Tr().line = 0;
    if (!AdvanceOrder()) return false;
  }
  return true;
}

// Runs on a line's first tick as well as on the later ones, after NewLine has set the effects.
void EveryTickEffects() {
  for (int c = 0; c < kFmChannels; ++c) {
    TrackerChannel& ch = Tr().channel[c];
    if (ch.slide != 0) SetFrequencyValue(c, FrequencyValue(ch) + ch.slide);
    if (ch.volumeSlide != 0) {
      int v = 63 - (ch.carrier40 & 0x3F) - ch.volumeSlide;
      if (v < 0) v = 0;
      if (v > 63) v = 63;
      SetChannelVolume(c, static_cast<unsigned>(v));
    }
    if (ch.portaActive) {
      int value = FrequencyValue(ch);
      bool done = value == ch.portaTarget;
      if (!done && value > ch.portaTarget) {
        value -= ch.portaSpeed;
        done = value <= ch.portaTarget;
      } else if (!done) {
        value += ch.portaSpeed;
        done = value >= ch.portaTarget;
      }
      // A step that would pass the target lands on it instead, and the glide ends. From 1395 at
      // speed 5 towards 1397, 1400 is cut back to 1397.
      if (done) {
        value = ch.portaTarget;
        ch.portaActive = false;
      }
      SetFrequencyValue(c, value);
    }
  }
}

}  // namespace

// The chip's level is an attenuation, hence the 63 minus. Volume 48 at master volume 32 gives 32 x
// 48 / 64 = 24, so level 39. The upper two bits of each level register are key scaling and stay as
// the instrument set them.
void SetChannelVolume(int c, unsigned v) {
  TrackerChannel& ch = Tr().channel[c];
  unsigned scaled = Tr().masterVolume * v / 64;
  if (scaled > 63) scaled = 63;
  const auto level = static_cast<uint8_t>(63 - scaled);
  const uint8_t m = kOperatorOffset[c];
  ch.carrier40 = static_cast<uint8_t>((ch.carrier40 & 0xC0) | level);
  WriteFmRegister(static_cast<uint8_t>(0x43 + m), ch.carrier40);
  // Bit 0 of C0h makes both operators sound directly, so both need the volume. Otherwise the
  // modulator's level shapes the tone and must be left alone.
  if (ch.c0 & 1) {
    ch.modulator40 = static_cast<uint8_t>((ch.modulator40 & 0xC0) | level);
    WriteFmRegister(static_cast<uint8_t>(0x40 + m), ch.modulator40);
  }
}

void ReapplyChannelVolume(int c) { SetChannelVolume(c, 63u - (Tr().channel[c].carrier40 & 0x3F)); }

// Keeps pointers into the module, so its bytes must stay in place while it plays, and longer if a
// later tune relies on an instrument slot it filled. A malformed header also returns kTuneStarted,
// but with the music stopped; IsMusicPlaying tells the difference.
int PlayTune(std::span<const uint8_t> module) {
  if (!Run().timer.FmChipPresent) return kNoFmChip;
  if (!MusicTimerInstalled()) return kNoMusicTimer;
  TickHold hold;
  StopMusic();
  // Allows the waveform registers (E0h up) that LoadInstrument writes. Clearing BDh below turns
  // rhythm mode off, which leaves all nine channels for melody.
  WriteFmRegister(0x01, 0x20);
  WriteFmRegister(0x08, 0x00);
  WriteFmRegister(0xBD, 0x00);
  Tr().base = module.data();
  Tr().size = module.size() < kMaxModuleSize ? module.size() : kMaxModuleSize;
  uint8_t flags;
  if (!Byte(0, flags)) return kTuneStarted;  // nothing to play
  Tr().speed = flags & 0x1F;
  Run().timer.StepEveryInterrupt = (flags & 0x40) == 0;
  uint32_t pos = 1;
  if (flags & 0x80) {
    uint8_t b;
    do {
      if (!Byte(pos++, b)) return kTuneStarted;
    } while (b != 0);
  }
  for (;;) {
    uint8_t n;
    if (!Byte(pos, n)) return kTuneStarted;
    ++pos;
    if (n == 0) break;
    if (n > kInstrumentSlots || pos + kInstrumentBytes > Tr().size) return kTuneStarted;
    Tr().instrument[n - 1] = Tr().base + pos;
    pos += kInstrumentBytes;
  }
  uint8_t first;
  if (!Byte(pos, Tr().orderLength) || Tr().orderLength == 0 || !Byte(pos + 1, first)) return kTuneStarted;
  Tr().orders = pos + 1;
  Tr().patternTable = Tr().orders + Tr().orderLength;
  if (Tr().patternTable + 2 * kPatternSlots > Tr().size) return kTuneStarted;
  // The first order entry must be a pattern; a jump marker is accepted only later in the list.
  Tr().patternPosition = (first & 0x80) ? -1 : PatternStart(first);
  if (Tr().patternPosition < 0) return kTuneStarted;
  Tr().orderPosition = 0;
  Tr().line = 0;
  // A countdown of 0 makes the next MusicTick read the first line.
  Tr().countdown = 0;
  Tr().playing = true;
  return kTuneStarted;
}

// Leaves the master volume and a running fade as they are.
void StopMusic() {
  TickHold hold;
  Tr().playing = false;
  ResetFmChip();
}

bool IsMusicPlaying() { return Tr().playing; }

void SetMasterVolume(unsigned v) {
  if (v > 64) return;
  TickHold hold;
  // Cancels a running fade, which would otherwise move the volume away again on the next tick.
  Tr().fadeStep = 0;
  Tr().masterVolume = static_cast<uint8_t>(v);
  ApplyMasterVolume();
}

void FadeMusic(unsigned target, int ticks) {
  TickHold hold;
  // A fade that cannot run, including one whose target is already the current volume, stops the
  // music instead.
  if (Tr().playing && ticks > 0 && Tr().masterVolume != target && target <= 64) {
    Tr().fadeFraction = 0;
    // A positive step lowers the volume. From 64 to 0 in 100 ticks it is 16384 / 100 = 163, or
    // 163/256 of a unit a tick.
    Tr().fadeStep = static_cast<int16_t>((static_cast<int>(Tr().masterVolume) - static_cast<int>(target)) * 256 / ticks);
    Tr().fadeTarget = static_cast<uint8_t>(target);
  } else {
    StopMusic();
  }
}

void MusicTick() {
  if (Tr().fadeStep != 0) {
    bool ended;
    if (Tr().fadeStep > 0) {
      // Whole units leave through the high byte and the rest is carried over. With step 163 the
      // first tick lowers nothing, and the second reaches 326, lowers by 1 and keeps 70.
      const int sum = Tr().fadeFraction + Tr().fadeStep;
      Tr().fadeFraction = static_cast<uint8_t>(sum & 0xFF);
      const int v = Tr().masterVolume - (sum >> 8);
      // The fade ends on passing the target, not on reaching it. Towards 0 that is v = -1, which
      // the assignment below after the end check replaces with the target.
      ended = v < 0 || v < Tr().fadeTarget;
      Tr().masterVolume = static_cast<uint8_t>(v);
    } else {
      const int sum = Tr().fadeFraction - Tr().fadeStep;
      Tr().fadeFraction = static_cast<uint8_t>(sum & 0xFF);
      const int v = Tr().masterVolume + (sum >> 8);
      ended = v > 255 || v > Tr().fadeTarget;
      Tr().masterVolume = static_cast<uint8_t>(v);
    }
    if (ended) {
      Tr().masterVolume = Tr().fadeTarget;
      Tr().fadeStep = 0;
      if (RotationPending() && Tr().nextTune) {
        Tr().nextTune();
        // The hook may have replaced the tune, so nothing more of this tick is applied.
        return;
      }
    }
    ApplyMasterVolume();
  }
  if (!Tr().playing) return;
  if (Tr().countdown != 0) {
    --Tr().countdown;
  } else if (!NewLine()) {
    return;
  }
  EveryTickEffects();
}

}  // namespace mag
