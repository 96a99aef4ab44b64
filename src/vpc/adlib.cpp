#include "vpc/adlib.h"

#include <memory>

#include "vpc/audio.h"
#include "vpc/clock.h"
#include "vpc/machine_state.h"
#include "vpc/ports.h"

namespace vpc {
namespace {

AdlibState& Adlib() { return CurrentMachine().adlib; }

}  // namespace

FmChip* AdlibChip() { return Adlib().chip.get(); }

void PowerOnAdlib(bool present) {
  if (!present) return;
  Adlib().chip = std::make_unique<FmChip>();
  if (const HostLink* link = CurrentHostLink(); link && !link->TakesSound()) Adlib().chip->DiscardOutput(true);
  MapPorts(0x388, 0x389,
           {[](uint16_t port) { return port == 0x388 ? Adlib().chip->ReadStatus(Now()) : static_cast<uint8_t>(0xFF); },
            [](uint16_t port, uint8_t v) {
              if (port == 0x388) {
                Adlib().chip->WriteIndex(v, Now());
              } else {
                Adlib().chip->WriteData(v, Now());
              }
            }});
  // A status read only counts the timers up to the time (and renders up to
  // it, which the next write or pull would do all the same).
  SetPortShortcuts(0x388, 0x388, {nullptr, true});
  // The chip's output at its own rate, for the host's mix.
  AddAudioSource({"fm", FmChip::kSampleRate, 1,
                  [](int16_t* out, size_t max, int64_t now) { return Adlib().chip ? Adlib().chip->Pull(out, max, now) : 0; }});
}

}  // namespace vpc
