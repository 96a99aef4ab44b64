// Plays a register log through the FM chip, block by block.
#pragma once
#include <cstdint>
#include <functional>

#include "opl_log.h"

namespace oplrender {

// Samples to render by default: up to the last write plus two seconds.
uint64_t DefaultLength(const OplLog& log);

// Renders `length` samples from power-on, applying each write before its
// sample, and hands over each block: the DAC output, and (with want_raw;
// null otherwise) the summed channel output before the DAC's rounding.
using Sink = std::function<void(const int16_t* dac, const int16_t* raw, size_t n)>;
void Render(const OplLog& log, uint64_t length, const Sink& sink, bool want_raw = true);

}  // namespace oplrender
