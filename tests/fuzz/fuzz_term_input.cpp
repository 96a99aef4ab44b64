// The terminal's input parser: the bytes fed whole and fed in pieces (as
// reads split them) give the same events.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/term/input.h"

namespace {

bool Same(const host::term::InputEvent& a, const host::term::InputEvent& b) {
  return a.kind == b.kind && a.action == b.action && a.key == b.key && a.mods == b.mods && a.cp437 == b.cp437 &&
         a.col == b.col && a.row == b.row && a.button == b.button && a.down == b.down && a.flags == b.flags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool releases = data[0] & 1;
  const size_t piece = 1 + (data[0] >> 1) % 7;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  host::term::InputParser whole, pieces;
  whole.SetReleasesReported(releases);
  pieces.SetReleasesReported(releases);
  std::vector<host::term::InputEvent> a, b;
  whole.Feed(bytes, a);
  for (size_t at = 0; at < bytes.size(); at += piece) pieces.Feed(bytes.substr(at, piece), b);
  // A kitty reply may switch release reporting on in the parser itself.
  if (whole.releases_reported() == pieces.releases_reported()) {
    if (a.size() != b.size()) std::abort();
    for (size_t i = 0; i < a.size(); ++i)
      if (!Same(a[i], b[i])) std::abort();
  }
  whole.Flush(a);
  for (const auto& e : a) {
    if (e.kind == host::term::InputEvent::kMouse && (e.button < -1 || e.button > 2)) std::abort();
  }
  return 0;
}
