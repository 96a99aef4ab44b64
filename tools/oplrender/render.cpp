/*
 * Feeds a time-ordered register log to an emulated chip and hands the output to a sink in blocks
 * of at most 4096 samples, each cut short at the next write so that the write lands on its exact
 * sample.
 */
#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vpc/fm_chip.h"

namespace oplrender {

uint64_t DefaultLength(const OplLog& log) {
  uint64_t last = log.writes.empty() ? 0 : log.writes.back().sample;
  uint64_t tail = static_cast<uint64_t>(std::llround(2 * vpc::FmChip::kSampleRate));
  return last > UINT64_MAX - tail ? UINT64_MAX : last + tail;  // saturates: too long to render anyway
}

void Render(const OplLog& log, uint64_t length, const Sink& sink, bool want_raw) {
  vpc::FmChip chip;
  constexpr size_t kBlock = 4096;
  int16_t dac[kBlock], raw[kBlock];
  size_t next = 0;
  uint64_t done = 0;
  while (done < length) {
    while (next < log.writes.size() && log.writes[next].sample <= done) {
      chip.WriteRegister(log.writes[next].reg, log.writes[next].value);
      ++next;
    }
    uint64_t until = length;
    if (next < log.writes.size()) until = std::min(until, log.writes[next].sample);
    // At least 1, since writes due by done are already applied. Writes at 0 and 5000 with length
    // 6000 give blocks of 4096, 904 and 1000.
    size_t n = static_cast<size_t>(std::min<uint64_t>(until - done, kBlock));
    chip.Generate(dac, n, want_raw ? raw : nullptr);
    sink(dac, want_raw ? raw : nullptr, n);
    done += n;
  }
}

}  // namespace oplrender
