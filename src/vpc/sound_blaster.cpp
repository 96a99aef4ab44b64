/*
 * Emulates the card lazily: samples are computed when someone asks. Port accesses, the mixer's
 * Pull, the block event and the DMA hook first call Sync, which produces the frames due by then
 * from the state as it was, so a change to that state has to come after Sync. Frames draw bytes
 * from the DMA channel, count the block down, raise the interrupt at its end and queue in pending
 * for Pull. Reschedule keeps one event on the block's last frame, so the interrupt comes on time
 * even if nothing else touches the card.
 */
#include "vpc/sound_blaster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "vpc/audio.h"
#include "vpc/clock.h"
#include "vpc/dma.h"
#include "vpc/interrupts.h"
#include "vpc/machine_state.h"
#include "vpc/ports.h"

namespace vpc {
namespace {

SoundBlaster& Card() { return CurrentMachine().sound_blaster; }

// Frames kept for the host before the oldest are dropped (about 6 s).
constexpr size_t kMaxPending = 1 << 16;

bool HasMixer(const SoundBlaster& sb) { return sb.settings.version >= 0x0300; }
bool CanAutoInit(const SoundBlaster& sb) { return sb.settings.version > 0x0200; }

// The next frame's sample; advances the DMA transfer and the block.
int16_t ProduceFrame(SoundBlaster& sb) {
  // Stopped or paused, the card repeats its last level. A missing DMA byte does the same, yet
  // still uses up one sample of the block.
  if (sb.playing && !sb.paused) {
    uint8_t b = 128;
    if (DmaReadByte(sb.settings.dma, b)) sb.dac = b;
    if (--sb.remaining == 0) {
      ++sb.blocks_done;
      // One interrupt stays outstanding until the program reads base + 0Eh; blocks that end
      // meanwhile are counted but raise nothing.
      if (!sb.irq_pending) {
        sb.irq_pending = true;
        RaiseIrq(BlasterIrqLine(sb.settings.irq));
      }
      if (sb.auto_init && !sb.exit_auto) {
        sb.remaining = sb.block_length;
      } else {
        sb.playing = false;
        sb.auto_init = sb.exit_auto = false;
      }
    }
  }
  ++sb.next_frame;
  // Unsigned bytes centred on 128 become signed: 0 gives -32768, 128 gives 0, 255 gives 32512.
  // With the speaker off the output is 0 though the transfer runs on.
  return sb.speaker ? static_cast<int16_t>((sb.dac - 128) * 256) : int16_t{0};
}

// Produces every frame due at or before now, queued a chunk at a time;
// only the newest kMaxPending are kept.
void Sync(SoundBlaster& sb, int64_t now) {
  // Frame n is due at n * period, so at 180000 with a period of 90000 frames 0, 1 and 2 are due
  // and target is 3.
  const int64_t target = now / sb.period_ns + 1;
  int16_t chunk[256];
  while (sb.next_frame < target) {
    size_t n = 0;
    while (n < std::size(chunk) && sb.next_frame < target) {
      if (!sb.playing || sb.paused || sb.remaining <= 1) {
        chunk[n++] = ProduceFrame(sb);
        continue;
      }
      // Frames inside the block, short of its last: bytes from the
      // channel in one go, no block end to handle.
      const size_t k = std::min({std::size(chunk) - n, static_cast<size_t>(target - sb.next_frame),
                                 static_cast<size_t>(sb.remaining - 1)});
      uint8_t bytes[std::size(chunk)];
      const size_t got = DmaReadBytes(sb.settings.dma, bytes, k);
      for (size_t i = 0; i < k; ++i) {
        if (i < got) sb.dac = bytes[i];
        chunk[n++] = sb.speaker ? static_cast<int16_t>((sb.dac - 128) * 256) : int16_t{0};
      }
      // k is at most remaining - 1, so at least one sample is left and ProduceFrame handles the
      // block's end.
      sb.remaining -= static_cast<uint32_t>(k);
      sb.next_frame += static_cast<int64_t>(k);
    }
    sb.pending.insert(sb.pending.end(), chunk, chunk + n);
    if (sb.pending.size() > kMaxPending) {
      sb.pending.erase(sb.pending.begin(), sb.pending.begin() + static_cast<std::ptrdiff_t>(sb.pending.size() - kMaxPending));
    }
  }
}

void SyncNow() {
  if (Card().present) Sync(Card(), Now());
}

void BlockEnd();

// The event at the frame that ends the current block.
void Reschedule(SoundBlaster& sb) {
  if (sb.block_event) CancelEvent(sb.block_event);
  sb.block_event = 0;
  if (!sb.playing || sb.paused) return;
  // With next_frame 100 and 50 samples left, the block ends on frame 149.
  const int64_t t = (sb.next_frame + static_cast<int64_t>(sb.remaining) - 1) * sb.period_ns;
  sb.block_event = ScheduleEvent(t, BlockEnd);
}

void BlockEnd() {
  SoundBlaster& sb = Card();
  // The event has fired, so its id is dropped before Reschedule could cancel it.
  sb.block_event = 0;
  Sync(sb, Now());
  Reschedule(sb);
}

size_t Pull(int16_t* out, size_t max, int64_t now) {
  if (!Card().present) return 0;
  SoundBlaster& sb = Card();
  Sync(sb, now);
  const size_t n = std::min(max, sb.pending.size());
  const auto end = sb.pending.begin() + static_cast<std::ptrdiff_t>(n);
  std::copy(sb.pending.begin(), end, out);
  sb.pending.erase(sb.pending.begin(), end);
  return n;
}

void AddSource(SoundBlaster& sb) {
  AudioSource src;
  src.name = "sb";
  src.rate = 1e9 / static_cast<double>(sb.period_ns);
  src.channels = 1;
  src.pull = Pull;
  src.start_frame = sb.next_frame;
  sb.source_id = AddAudioSource(std::move(src));
}

// A constant of 166 gives (256 - 166) * 1000 = 90000 ns; even 255 leaves 1000, so the period is
// never zero. The block's remaining samples are kept and its end is rescheduled at the new rate.
void SetTimeConstant(SoundBlaster& sb, uint8_t tc) {
  sb.time_constant = tc;
  const int64_t period = static_cast<int64_t>(256 - tc) * 1000;
  if (period == sb.period_ns) return;
  // The frames of the old rate go with its source; the new rate's source
  // numbers its frames from power-on.
  RemoveAudioSource(sb.source_id);
  sb.pending.clear();
  sb.period_ns = period;
  sb.next_frame = Now() / period + 1;
  AddSource(sb);
  Reschedule(sb);
}

void ApplyLevels(const SoundBlaster& sb) {
  if (!HasMixer(sb)) return;
  const float master = MixerGain(sb.mixer[0x22]);
  SetAudioLevel("sb", MixerGain(sb.mixer[0x04]) * master);
  SetAudioLevel("fm", MixerGain(sb.mixer[0x26]) * master);
}

void ResetMixer(SoundBlaster& sb) {
  // Every level at full until the program sets one.
  for (auto& r : sb.mixer) r = 0;
  sb.mixer[0x04] = 0xFF;
  sb.mixer[0x22] = 0xFF;
  sb.mixer[0x26] = 0xFF;
  ApplyLevels(sb);
}

void StopDma(SoundBlaster& sb) {
  sb.playing = sb.auto_init = sb.paused = sb.exit_auto = false;
  sb.remaining = 0;
  Reschedule(sb);
}

void Reply(SoundBlaster& sb, uint8_t v) { sb.read_queue.push_back(v); }

// Two at most, the size of args. A command not listed takes none and is executed as soon as it is
// written.
int ArgCount(const SoundBlaster& sb, uint8_t cmd) {
  switch (cmd) {
    case 0x10: case 0x40: case 0xE0: return 1;
    case 0x14: case 0x48: return 2;
    default: return 0;
  }
}

void Execute(SoundBlaster& sb) {
  const uint8_t* a = sb.args;
  switch (sb.command) {
    case 0x10: sb.dac = a[0]; break;
    case 0x14:
      sb.playing = true;
      sb.auto_init = sb.paused = sb.exit_auto = false;
      // Lengths come low byte first and one less than meant: FFh, 07h is 07FFh + 1 = 2048 samples.
      sb.remaining = (a[0] | (a[1] << 8)) + 1u;
      Reschedule(sb);
      break;
    case 0x1C:
      if (!CanAutoInit(sb)) break;  // no auto-init before DSP 2.01
      sb.playing = sb.auto_init = true;
      sb.paused = sb.exit_auto = false;
      sb.remaining = sb.block_length;
      Reschedule(sb);
      break;
    case 0x40: SetTimeConstant(sb, a[0]); break;
    case 0x48: sb.block_length = (a[0] | (a[1] << 8)) + 1u; break;
    // The count of samples left is kept, so D4h carries on where the block stopped.
    case 0xD0:
      sb.paused = true;
      Reschedule(sb);
      break;
    case 0xD4:
      sb.paused = false;
      Reschedule(sb);
      break;
    case 0xD1: sb.speaker = true; break;
    case 0xD3: sb.speaker = false; break;
    case 0xD8: Reply(sb, sb.speaker ? 0xFF : 0x00); break;
    // The current block still plays to its end; ProduceFrame stops there instead of reloading.
    case 0xDA: if (sb.auto_init) sb.exit_auto = true; break;
    case 0xE0: Reply(sb, static_cast<uint8_t>(~a[0])); break;
    case 0xE1:
      Reply(sb, static_cast<uint8_t>(sb.settings.version >> 8));
      Reply(sb, static_cast<uint8_t>(sb.settings.version));
      break;
    case 0xF2:
      if (!sb.irq_pending) {
        sb.irq_pending = true;
        RaiseIrq(BlasterIrqLine(sb.settings.irq));
      }
      break;
    default: break;  // commands this card does not know are ignored
  }
}

void WriteDspByte(SoundBlaster& sb, uint8_t v) {
  if (sb.args_needed < 0) {
    sb.command = v;
    sb.args_needed = ArgCount(sb, v);
    sb.args_have = 0;
  } else {
    sb.args[sb.args_have++] = v;
  }
  // Also true at once for a command without arguments, as 0 == 0. The count returns to -1 first,
  // so the next byte is taken as a command.
  if (sb.args_have == sb.args_needed) {
    sb.args_needed = -1;
    Execute(sb);
  }
}

// Time constant, mixer and a pending interrupt are left as they are. The queue is emptied before
// AAh goes in, so that is the first byte the program reads.
void DspReset(SoundBlaster& sb) {
  StopDma(sb);
  sb.read_queue.clear();
  sb.args_needed = -1;
  sb.speaker = false;
  sb.dac = 128;
  sb.block_length = 2048;
  sb.read_queue.push_back(0xAA);
}

uint8_t In(uint16_t port) {
  SoundBlaster& sb = Card();
  Sync(sb, Now());
  switch (port - sb.settings.port) {
    case 0x04: return HasMixer(sb) ? sb.mixer_index : 0xFF;
    case 0x05: return HasMixer(sb) ? sb.mixer[sb.mixer_index] : 0xFF;
    case 0x0A:
      if (!sb.read_queue.empty()) {
        sb.last_read = sb.read_queue.front();
        sb.read_queue.pop_front();
      }
      return sb.last_read;
    case 0x0C: return 0x7F;  // always ready for the next byte
    case 0x0E:
      sb.irq_pending = false;  // acknowledges the 8-bit interrupt
      return sb.read_queue.empty() ? 0x7F : 0xFF;
    default: return 0xFF;
  }
}

void Out(uint16_t port, uint8_t v) {
  SoundBlaster& sb = Card();
  Sync(sb, Now());
  switch (port - sb.settings.port) {
    case 0x04:
      if (HasMixer(sb)) sb.mixer_index = v;
      break;
    case 0x05:
      if (!HasMixer(sb)) break;
      if (sb.mixer_index == 0x00) {
        ResetMixer(sb);
      } else {
        sb.mixer[sb.mixer_index] = v;
        ApplyLevels(sb);
      }
      break;
    case 0x06:
      // The reset happens when the line falls: 1, then 0. A 0 with no 1 before it does nothing,
      // and command bytes are dropped while the line is up.
      if (v & 1) {
        sb.reset_line = true;
      } else if (sb.reset_line) {
        sb.reset_line = false;
        DspReset(sb);
      }
      break;
    case 0x0C:
      if (!sb.reset_line) WriteDspByte(sb, v);
      break;
    default: break;
  }
}

}  // namespace

SoundBlaster* Blaster() { return Card().present ? &Card() : nullptr; }

int BlasterIrqLine(int irq) { return irq == 2 ? 9 : irq; }

// The two nibbles are averaged: FFh gives 1, F0h gives 0.5, and AAh gives 0.1, since five steps of
// 4 dB are 20 dB.
float MixerGain(uint8_t reg) {
  auto one = [](int level) {
    return level == 0 ? 0.0f : static_cast<float>(std::pow(10.0, -(15 - level) * 4.0 / 20.0));
  };
  return (one(reg >> 4) + one(reg & 15)) / 2;
}

void PowerOnSoundBlaster(bool present, const SoundBlasterSettings& settings) {
  if (!present) return;
  SoundBlaster& sb = Card();
  sb.present = true;
  // Settings first, because ResetMixer looks at the version to see if there is a mixer; period and
  // next frame before AddSource, which reads them.
  sb.settings = settings;
  sb.period_ns = static_cast<int64_t>(256 - sb.time_constant) * 1000;
  sb.next_frame = Now() / sb.period_ns + 1;
  ResetMixer(sb);
  MapPorts(settings.port, static_cast<uint16_t>(settings.port + 0x0F), {In, Out});
  SetDmaWriteHook(SyncNow);
  AddSource(sb);
}

}  // namespace vpc
