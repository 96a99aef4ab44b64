#include "vpc/adlib.h"

#include <memory>

#include "vpc/audio.h"
#include "vpc/clock.h"
#include "vpc/ports.h"

namespace vpc {
namespace {

std::unique_ptr<FmChip> g_chip;

}  // namespace

FmChip* AdlibChip() { return g_chip.get(); }

void ResetAdlib(bool present) {
  g_chip.reset();
  if (!present) return;
  g_chip = std::make_unique<FmChip>();
  MapPorts(0x388, 0x389,
           {[](uint16_t port) { return port == 0x388 ? g_chip->ReadStatus(Now()) : static_cast<uint8_t>(0xFF); },
            [](uint16_t port, uint8_t v) {
              if (port == 0x388) {
                g_chip->WriteIndex(v, Now());
              } else {
                g_chip->WriteData(v, Now());
              }
            }});
  // The chip's output at its own rate, for the host's mix.
  AddAudioSource({"fm", FmChip::kSampleRate, 1,
                  [](int16_t* out, size_t max, int64_t now) { return g_chip ? g_chip->Pull(out, max, now) : 0; }});
}

}  // namespace vpc
