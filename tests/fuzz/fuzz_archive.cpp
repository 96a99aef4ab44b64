// The magazine reading a damaged archive of its own, in the virtual PC: the
// main menu record, the archive's bytes and the keys pressed all come from
// the input. The menu runs on the keys (the viewer, search and forms behind
// its entries with them), then the text export walks the same tree. Every
// run must end (exit, a refusal, or the keys running out), never crash.
#include <algorithm>
#include <array>

#include "harness.h"
#include "mag/menu/menu.h"
#include "mag/shell/export.h"

namespace {

using namespace testing_reader;

constexpr std::array<uint16_t, 24> kKeys = {kEnter, kEsc,   kUp,    kDown,  kPgUp,  kPgDn,  kHome,  kEnd,
                                            kF1,    kKeyS,  kKeyN,  0x02,   0x03,   0x04,   0x05,   0x06,
                                            0x0A,   0xE04B, 0xE04D, 0x0F,   0x39,   0x1E,   0x30,   0x0E};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t keys = std::min<size_t>(data[0], size - 1);
  const uint8_t* key = data + 1;
  const uint8_t* rest = key + keys;
  size_t left = size - 1 - keys;
  std::vector<uint8_t> record(rest, rest + std::min<size_t>(left, mag::kMenuRecordSize));
  record.resize(mag::kMenuRecordSize, 0);
  rest += std::min<size_t>(left, mag::kMenuRecordSize);
  left -= std::min<size_t>(left, mag::kMenuRecordSize);
  const auto root = mag::DecodeMenuRecord(record);
  if (!root) return 0;
  Archive a;
  std::copy_n(rest, std::min<size_t>(left, a.bytes.size() - 16), a.bytes.begin() + 16);
  {
    Machine m(a);
    for (size_t i = 0; i < keys; ++i) m.Key(kKeys[key[i] % kKeys.size()]);
    m.Run([&] { mag::MenuLoop(mag::CheckedMenuRecord(*root)); }, 0.1 * double(keys) + 0.5);
  }
  {
    Machine m(a);
    m.Run([&] { mag::ExportTextFrom(mag::CheckedMenuRecord(*root)); }, 5);
  }
  return 0;
}
