#include "vpc/adlib.h"

#include <memory>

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
}

}  // namespace vpc
